#pragma once
// Reading the JSON value of a preset file into the record (no checks of its contents).

#include <string_view>

#include "kesmor/common/result.hpp"
#include "kesmor/presets/preset.hpp"

namespace kesmor::plugin {

// Accepts an object (any key order, unknown keys skipped, "category" and "note" optional, a
// repeated key an error) or an array of exactly the seven fields in record order. Only JSON
// white space may surround the value. The message describes the first error and where it is.
Result<Preset> read_preset_json(std::string_view text);

}  // namespace kesmor::plugin
