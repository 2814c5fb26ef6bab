/*
 * Converts between UTF-8 and code points, and lower-cases text with Unicode's full mappings.
 * Validation and decoding share one routine that consumes at least one byte per step, so both
 * loops always reach the end of the input. Ill-formed input does not stop decoding but turns into
 * U+FFFD, while validation rejects it. Character classes and case mappings come from binary
 * searches in the generated tables, which therefore have to be sorted. Lower-casing decodes the
 * whole text first, because a capital sigma depends on the characters around it.
 */
#include "kesmor/presets/unicode_text.hpp"

#include <algorithm>
#include <cstdint>

#include "unicode_tables.hpp"

namespace kesmor::plugin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(const unicode_tables::CodePointRange* ranges, std::size_t count, char32_t code) {
    const auto* end = ranges + count;
    // first range whose last code point is not below the code
    const auto* it = std::lower_bound(ranges, end, static_cast<uint32_t>(code),
                                      [](const unicode_tables::CodePointRange& r, uint32_t c) { return r.last < c; });
    // The search gives the only candidate, since the ranges are sorted and disjoint; a code in a
    // gap before it fails the test on first.
    return it != end && it->first <= code;
}

// Decodes one sequence at bytes[pos]; returns its length (at least 1) and the code point,
// or U+FFFD for an ill-formed sequence (which then covers its longest valid prefix, at least one byte).
std::size_t decode_one(std::string_view bytes, std::size_t pos, char32_t& code, bool& valid) {
    // The caller must pass a pos inside bytes, because the lead byte is read without a bounds
    // check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    valid = true;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Reached by a stray continuation byte 0x80 to 0xBF, by 0xC0 and 0xC1, and by 0xF5 and
        // above.
        valid = false;
        code = kReplacement;
        return 1;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        // Input that ends inside a sequence is handled like a wrong byte.
        if (pos + i >= bytes.size()) break;
        const unsigned char c = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) break;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x02 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (c & 0x3F);
    }
    if (i < length) {
        valid = false;
        code = kReplacement;
        // The byte that broke the sequence is not consumed, so it is decoded afresh: E2 82 41
        // gives one U+FFFD and then "A".
        return i;
    }
    code = value;
    return length;
}

void append_utf8(std::string& out, char32_t code) {
    // Surrogates and values beyond the Unicode range have no UTF-8 form, so the output stays
    // well-formed whatever the caller passes.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

const unicode_tables::LowerMapping* find_lower(char32_t code) {
    const auto* begin = unicode_tables::kLowerMappings;
    const auto* end = begin + unicode_tables::kLowerMappingsCount;
    const auto* it = std::lower_bound(begin, end, static_cast<uint32_t>(code),
                                      [](const unicode_tables::LowerMapping& m, uint32_t c) { return m.code < c; });
    // Null means the code point has no entry and lower-cases to itself.
    return it != end && it->code == code ? it : nullptr;
}

// Final_Sigma: a cased letter comes before the sigma (case-ignorable characters between are
// skipped) and no cased letter comes after it (skipping the same way).
template <typename It>
bool case_ignorable_then_cased(It begin, It end) {
    // Works with forward and reverse iterators, so one function looks both ways from the sigma. A
    // character that is both cased and case-ignorable is skipped.
    const It it = std::find_if_not(begin, end, [](char32_t c) { return is_case_ignorable(c); });
    return it != end && is_cased(*it);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t code = 0;
        bool valid = true;
        pos += decode_one(bytes, pos, code, valid);
        // Tests the flag rather than the code point, because a properly encoded U+FFFD in the
        // input is valid.
        if (!valid) return false;
    }
    return true;
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // An upper bound, as every code point uses at least one byte.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t code = 0;
        bool valid = true;
        pos += decode_one(bytes, pos, code, valid);
        out.push_back(code);
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // Exact for ASCII only; other characters make the string grow.
    out.reserve(text.size());
    for (const char32_t code : text) append_utf8(out, code);
    return out;
}

bool is_white_space(char32_t code) {
    return in_ranges(unicode_tables::kWhiteSpace, unicode_tables::kWhiteSpaceCount, code);
}

bool is_cased(char32_t code) { return in_ranges(unicode_tables::kCased, unicode_tables::kCasedCount, code); }

bool is_case_ignorable(char32_t code) {
    return in_ranges(unicode_tables::kCaseIgnorable, unicode_tables::kCaseIgnorableCount, code);
}

// Malformed bytes come out as U+FFFD, and the result can be longer than the input.
std::string to_lower_full(std::string_view utf8) {
    const std::u32string text = decode_utf8(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t code = text[i];
        if (code == kCapitalSigma) {
            // Advancing rbegin by size - i lands on index i - 1, the character just before the
            // sigma. In "ΟΔΟΣ" the sigma has i = 3, so the backward search starts at index 2,
            // finds a cased letter, and nothing follows: final form. At i = 0 the backward range
            // is empty, so a leading sigma gets the ordinary small form.
            const bool word_final =
                case_ignorable_then_cased(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - i), text.rend()) &&
                !case_ignorable_then_cased(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.end());
            append_utf8(out, word_final ? kFinalSigma : kSmallSigma);
            continue;
        }
        if (const auto* mapping = find_lower(code)) {
            // One code point may become several: U+0130 turns into "i" followed by U+0307.
            for (uint32_t k = 0; k < mapping->length; ++k) append_utf8(out, mapping->mapped[k]);
        } else {
            append_utf8(out, code);
        }
    }
    return out;
}

}  // namespace kesmor::plugin
