// The factory preset "Init", merging a preset into a state snapshot, and applying the merged
// values to the parameters through the editor's gesture path.
#include <algorithm>
#include <cmath>
#include <optional>

#include "kesmor/presets/preset_library.hpp"

namespace kesmor::plugin {
namespace {

constexpr std::string_view kFactoryName = "Init";
constexpr std::string_view kFactoryCategory = "Init";
constexpr std::string_view kFactoryNote = "Factory setting.";
constexpr float kUnchangedTolerance = 1e-7f;  // normalized units

// Normalized target of a plain value; none when the value is not a number.
std::optional<float> normalized_target(const ParamDescriptor& d, float plain) {
    if (!std::isfinite(plain)) return std::nullopt;
    switch (d.kind) {
        case ParamKind::Float: return plain_to_normalized(d.param, plain);
        case ParamKind::Integer:
        case ParamKind::Enumerated:
            // values a step or more outside the range map past 0 or 1 and are clamped there anyway;
            // limiting them first keeps the truncation to an integer in range
            return plain_to_normalized(d.param, std::clamp(plain, d.min - 1.0f, d.max + 1.0f));
        case ParamKind::OnOff:
            // the value is taken as the normalized value itself, kept within 0 ... 1
            return std::clamp(plain, 0.0f, 1.0f);
    }
    return std::nullopt;
}

std::optional<float> target_of(const ParamDescriptor& d, const StoredParamValue& stored) {
    switch (stored.kind()) {
        case StoredKind::F32: return normalized_target(d, stored.as_f32());
        case StoredKind::I32: return normalized_target(d, static_cast<float>(stored.as_i32()));
        case StoredKind::Bool: return stored.as_bool() ? 1.0f : 0.0f;
        case StoredKind::String: {
            if (d.kind != ParamKind::Enumerated) return std::nullopt;
            const auto index = option_index(d.param, stored.as_string());
            if (!index) return std::nullopt;
            return normalized_target(d, static_cast<float>(*index));
        }
    }
    return std::nullopt;
}

void replace_present(std::map<std::string, StoredParamValue>& target,
                     const std::map<std::string, StoredParamValue>& source) {
    for (const auto& [id, value] : source) {
        if (is_excluded_from_presets(id)) continue;
        const auto it = target.find(id);
        if (it != target.end()) it->second = value;  // no entry is ever added
    }
}

}  // namespace

bool is_excluded_from_presets(std::string_view id) noexcept { return id == "os" || id == "ext" || id == "power"; }

std::map<std::string, StoredParamValue> PresetLibrary::default_values() {
    const PluginParams fresh;
    std::map<std::string, StoredParamValue> values;
    for (const auto& d : kParamDescriptors) values.emplace(std::string(d.id), stored_value_of(fresh, d.param));
    return values;
}

Preset PresetLibrary::factory_preset() {
    Preset preset;
    preset.format = kPresetFormat;
    preset.format_version = kPresetFormatVersion;
    preset.plugin = kPresetPluginId;
    preset.name = kFactoryName;
    preset.category = kFactoryCategory;
    preset.note = kFactoryNote;
    for (auto& [id, value] : default_values()) {
        if (!is_excluded_from_presets(id)) preset.params.emplace(id, std::move(value));
    }
    return preset;
}

std::vector<PresetEntry> PresetLibrary::factory_list() {
    PresetEntry entry;
    entry.preset = factory_preset();
    entry.name = entry.preset.name;
    entry.category = entry.preset.category;
    entry.path = std::nullopt;
    entry.user_flag = false;
    std::vector<PresetEntry> list;
    list.push_back(std::move(entry));
    return list;
}

HostState PresetLibrary::merge_into_state(const Preset& preset, const HostState& current) {
    HostState merged = current;
    // defaults first, so every parameter the preset lacks returns to its default
    replace_present(merged.params, factory_preset().params);
    replace_present(merged.params, preset.params);
    return merged;
}

void PresetLibrary::apply_values(const PluginParams& params, GuiParamSetter& setter,
                                 const std::map<std::string, StoredParamValue>& values) {
    for (const auto& d : kParamDescriptors) {
        const auto it = values.find(std::string(d.id));
        if (it == values.end()) continue;
        const auto target = target_of(d, it->second);
        if (!target) continue;
        const float current = params.normalized(d.param);
        if (std::fabs(current - *target) < kUnchangedTolerance) continue;
        setter.begin_gesture(d.param);
        setter.set_normalized(d.param, static_cast<double>(*target));
        setter.end_gesture(d.param);
    }
}

}  // namespace kesmor::plugin
