// The preset file layout: pretty JSON with two spaces per level.
#include "kesmor/presets/preset.hpp"

namespace kesmor::plugin {
namespace {

constexpr std::string_view kIndent = "  ";

// Writes no line break before or after, so the caller must already be at the start of a line.
void write_key(std::string& out, int level, std::string_view key) {
    for (int i = 0; i < level; ++i) out += kIndent;
    out += json_quote(key);
    out += ": ";
}

}  // namespace

std::string write_preset_json(const Preset& preset) {
    std::string out = "{\n";
    // Always ends with a comma, which is valid JSON only because "params" follows as the last
    // member.
    const auto text_entry = [&](std::string_view key, std::string_view value) {
        write_key(out, 1, key);
        out += json_quote(value);
        out += ",\n";
    };
    text_entry("format", preset.format);
    write_key(out, 1, "format_version");
    out += std::to_string(preset.format_version);
    out += ",\n";
    text_entry("plugin", preset.plugin);
    text_entry("name", preset.name);
    text_entry("category", preset.category);
    text_entry("note", preset.note);
    write_key(out, 1, "params");
    if (preset.params.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        bool first = true;
        // The separator goes in front of every entry but the first, so no comma trails the last
        // one. An entry takes the form "id": { "key": value }, with the inner key at level three.
        for (const auto& [id, value] : preset.params) {
            if (!first) out += ",\n";
            first = false;
            // each value is an object of its own, over three lines
            write_key(out, 2, id);
            out += "{\n";
            write_key(out, 3, value.key());
            // Inserted without quoting, so value_json must return finished JSON text.
            out += value.value_json();
            out += "\n";
            out += kIndent;
            out += kIndent;
            out += "}";
        }
        out += "\n";
        out += kIndent;
        out += "}";
    }
    // The text ends at the closing brace, with no final line break.
    out += "\n}";
    return out;
}

}  // namespace kesmor::plugin
