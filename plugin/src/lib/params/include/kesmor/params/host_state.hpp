#pragma once
// The record the framework writes into the host's project: version, every parameter value and
// the persisted fields, as compact JSON.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "kesmor/common/result.hpp"
#include "kesmor/params/plugin_params.hpp"
#include "kesmor/version.hpp"

namespace kesmor::plugin {

// The version text written into every host state record.
inline constexpr std::string_view kHostStateVersion = kesmor::kVersion;

enum class StoredKind : std::uint8_t { F32, I32, Bool, String };

// One parameter value as stored: a JSON object with exactly one key, "f32", "i32", "bool" or
// "string" (the option id of an enumerated parameter).
struct StoredParamValue {
    std::variant<float, std::int32_t, bool, std::string> value;

    static StoredParamValue f32(float v) { return {v}; }
    static StoredParamValue i32(std::int32_t v) { return {v}; }
    static StoredParamValue boolean(bool v) { return {v}; }
    static StoredParamValue text(std::string v) { return {std::move(v)}; }

    StoredKind kind() const noexcept { return static_cast<StoredKind>(value.index()); }
    float as_f32() const { return std::get<float>(value); }
    std::int32_t as_i32() const { return std::get<std::int32_t>(value); }
    bool as_bool() const { return std::get<bool>(value); }
    const std::string& as_string() const { return std::get<std::string>(value); }

    // "f32", "i32", "bool" or "string".
    std::string_view key() const noexcept;
    // JSON text of the value alone: shortest f32 text (null when not finite), the integer,
    // true/false, or the quoted string.
    std::string value_json() const;
    // Compact JSON of the whole object, e.g. {"f32":0.5}.
    std::string to_json() const;

    bool operator==(const StoredParamValue&) const = default;
};

// The current plain value of a parameter in its stored form: "f32" for floats, "i32" for the
// integer, "bool" for on/off, "string" with the option id for enumerated parameters.
StoredParamValue stored_value_of(const PluginParams& params, ParamId id);

struct HostState {
    std::string version;
    std::map<std::string, StoredParamValue> params;  // parameter id -> value, byte order of the id
    std::map<std::string, std::string> fields;       // field name -> JSON text

    // All 18 parameters and the persisted fields of `params`, with kHostStateVersion.
    static HostState snapshot(const PluginParams& params);

    // Compact JSON, keys "version", "params", "fields"; map keys in byte order.
    std::string to_json() const;
    // Reads a record; one that is not JSON of this shape (nested deeper than the JSON reader's
    // bound included), or lacks "params" or "fields", is refused whole with a message. A
    // record without "version" is read with an empty version.
    static Result<HostState> from_json(std::string_view text);

    // Sets every known parameter whose stored kind matches its kind (an enumerated parameter
    // also takes "i32" as an option index); unknown ids, kind mismatches, unknown option ids
    // and non-finite floats are skipped; absent parameters keep their values. Then reads the
    // fields. The version is not looked at.
    void restore_into(PluginParams& params) const;

    bool operator==(const HostState&) const = default;
};

// JSON string literal of `text` (quotes and the usual escapes; non-ASCII bytes as they are).
std::string json_quote(std::string_view text);

// Shortest decimal text that reads back as the same 32-bit float; "null" when not finite.
std::string json_f32_text(float value);

}  // namespace kesmor::plugin
