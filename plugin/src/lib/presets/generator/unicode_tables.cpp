// Build-time generator of the Unicode tables that the preset library needs for lower-casing
// (full mapping with the final-sigma context) and for white-space trimming.
//
//   kesmor-unicode-tables UnicodeData.txt SpecialCasing.txt PropList.txt DerivedCoreProperties.txt out.cpp
//
// It reads the Unicode character database files and writes one C++ source file with sorted
// tables, so the plug-in carries the data itself and needs no library at run time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// Strips a trailing "# comment".
std::string data_part(const std::string& line) {
    const auto hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

bool parse_hex(const std::string& text, uint32_t& value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(t, &used, 16);
        if (used != t.size() || v > 0x10FFFF) return false;
        value = static_cast<uint32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<uint32_t> parse_hex_list(const std::string& text) {
    std::vector<uint32_t> values;
    std::istringstream stream(text);
    std::string item;
    while (stream >> item) {
        uint32_t v = 0;
        if (!parse_hex(item, v)) throw std::runtime_error("bad code point list: " + text);
        values.push_back(v);
    }
    return values;
}

// Reads the ranges of one binary property from a file in the PropList format.
Ranges read_property(const std::string& file, const std::string& property) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file);
    Ranges ranges;
    std::string line;
    while (std::getline(in, line)) {
        const std::string data = data_part(line);
        const auto fields = split(data, ';');
        if (fields.size() < 2 || trim(fields[1]) != property) continue;
        const std::string span = trim(fields[0]);
        const auto dots = span.find("..");
        uint32_t first = 0, last = 0;
        if (dots == std::string::npos) {
            if (!parse_hex(span, first)) throw std::runtime_error("bad range: " + span);
            last = first;
        } else if (!parse_hex(span.substr(0, dots), first) || !parse_hex(span.substr(dots + 2), last)) {
            throw std::runtime_error("bad range: " + span);
        }
        ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    // Adjacent ranges are merged so that the lookup has fewer entries.
    Ranges merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, r.second);
        } else {
            merged.push_back(r);
        }
    }
    if (merged.empty()) throw std::runtime_error("no ranges for " + property + " in " + file);
    return merged;
}

void write_ranges(std::ostream& out, const char* name, const Ranges& ranges) {
    out << "const CodePointRange " << name << "[] = {\n";
    for (const auto& [first, last] : ranges) {
        out << "    {0x" << std::hex << first << ", 0x" << last << std::dec << "},\n";
    }
    out << "};\nconst std::size_t " << name << "Count = " << ranges.size() << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: " << argv[0]
                  << " UnicodeData.txt SpecialCasing.txt PropList.txt DerivedCoreProperties.txt out.cpp\n";
        return 2;
    }
    try {
        // Full lower-case mapping: the unconditional entries of SpecialCasing.txt take precedence
        // over the simple mapping of UnicodeData.txt. Conditional entries (the final sigma, which
        // the run-time code handles by context, and the language-specific ones) are left out.
        std::map<uint32_t, std::vector<uint32_t>> lower;
        {
            std::ifstream in(argv[1]);
            if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
            std::string line;
            while (std::getline(in, line)) {
                const auto fields = split(line, ';');
                if (fields.size() < 14) continue;
                uint32_t code = 0, mapped = 0;
                if (!parse_hex(fields[0], code)) continue;
                if (parse_hex(fields[13], mapped) && mapped != code) lower[code] = {mapped};
            }
        }
        {
            std::ifstream in(argv[2]);
            if (!in) throw std::runtime_error(std::string("cannot open ") + argv[2]);
            std::string line;
            while (std::getline(in, line)) {
                const auto fields = split(data_part(line), ';');
                if (fields.size() < 4) continue;
                uint32_t code = 0;
                if (!parse_hex(fields[0], code)) continue;
                const bool conditional = fields.size() >= 5 && !trim(fields[4]).empty();
                if (conditional) continue;
                const auto mapped = parse_hex_list(fields[1]);
                if (mapped.empty() || mapped.size() > 3) throw std::runtime_error("unexpected mapping: " + line);
                if (mapped.size() == 1 && mapped[0] == code) {
                    lower.erase(code);
                } else {
                    lower[code] = mapped;
                }
            }
        }
        if (lower.size() < 1000) throw std::runtime_error("too few lower-case mappings");

        const Ranges white_space = read_property(argv[3], "White_Space");
        const Ranges cased = read_property(argv[4], "Cased");
        const Ranges case_ignorable = read_property(argv[4], "Case_Ignorable");

        std::ostringstream out;
        out << "// Generated at build time from the Unicode character database; do not edit.\n"
            << "#include \"unicode_tables.hpp\"\n\n"
            << "namespace kesmor::plugin::unicode_tables {\n\n";
        write_ranges(out, "kWhiteSpace", white_space);
        write_ranges(out, "kCased", cased);
        write_ranges(out, "kCaseIgnorable", case_ignorable);
        out << "const LowerMapping kLowerMappings[] = {\n";
        for (const auto& [code, mapped] : lower) {
            out << "    {0x" << std::hex << code << ", " << std::dec << mapped.size() << ", {";
            for (std::size_t i = 0; i < 3; ++i) {
                out << (i ? ", " : "") << "0x" << std::hex << (i < mapped.size() ? mapped[i] : 0) << std::dec;
            }
            out << "}},\n";
        }
        out << "};\nconst std::size_t kLowerMappingsCount = " << lower.size() << ";\n\n"
            << "}  // namespace kesmor::plugin::unicode_tables\n";

        std::ofstream file(argv[5], std::ios::binary | std::ios::trunc);
        file << out.str();
        file.close();
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[5]);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
