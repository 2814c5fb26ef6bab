// Fuzz target: the preset file reader. Any input must give a record or a message; a record that
// is read must be written and read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kesmor/presets/preset_library.hpp"
#include "kesmor/presets/unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesmor::plugin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto preset = PresetLibrary::parse(text);
    if (preset.ok()) {
        const auto again = PresetLibrary::parse(write_preset_json(preset.value()));
        if (!again.ok() || !(again.value() == preset.value())) std::abort();
    }
    // the text helpers the list and the save use on names
    if (!is_valid_utf8(PresetLibrary::sanitize_name(text))) std::abort();
    if (!is_valid_utf8(to_lower_full(text))) std::abort();
    return 0;
}
