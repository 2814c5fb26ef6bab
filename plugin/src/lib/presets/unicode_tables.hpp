#pragma once
// Tables generated at build time from the Unicode character database (see generator/).
#include <cstddef>
#include <cstdint>

namespace kesmor::plugin::unicode_tables {

struct CodePointRange {
    uint32_t first;  // inclusive
    uint32_t last;   // inclusive
};

// Full lower-case mapping of one code point that does not map to itself.
struct LowerMapping {
    uint32_t code;
    uint32_t length;  // 1 to 3
    uint32_t mapped[3];
};

// All sorted by code point, ranges disjoint.
extern const CodePointRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const CodePointRange kCased[];
extern const std::size_t kCasedCount;
extern const CodePointRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const LowerMapping kLowerMappings[];
extern const std::size_t kLowerMappingsCount;

}  // namespace kesmor::plugin::unicode_tables
