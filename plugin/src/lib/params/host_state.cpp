/*
 * Turns the parameter set into JSON text and back, with HostState as the step between. Saving goes
 * through snapshot and to_json, loading through from_json and restore_into. The two loading steps
 * differ in strictness: from_json refuses the whole record at the first wrong shape and touches no
 * parameter, while restore_into skips single entries it can't use and applies the rest.
 */
#include "kesmor/params/host_state.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "json_tree.hpp"

namespace kesmor::plugin {

// ---- writing ---------------------------------------------------------------------------------

std::string json_quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte from 0x80 up is negative; without the cast it would
        // pass the test below 0x20 and be escaped instead of copied.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string json_f32_text(float value) {
    // JSON has no NaN or infinity. read_f32 takes the null back as NaN, which restore_into then
    // skips, so such a value never replaces a parameter.
    if (!std::isfinite(value)) return "null";
    // The shortest text of a float needs about 15 characters at most, as in -1.17549435e-38, so
    // the conversion can't run out of room and its error code is dropped.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
    (void)ec;
    return std::string(buffer, end);
}

std::string_view StoredParamValue::key() const noexcept {
    switch (kind()) {
        case StoredKind::F32: return "f32";
        case StoredKind::I32: return "i32";
        case StoredKind::Bool: return "bool";
        case StoredKind::String: return "string";
    }
    // Reached only when the kind is none of the four, as for a variant left without a value by an
    // exception.
    return "";
}

std::string StoredParamValue::value_json() const {
    switch (kind()) {
        case StoredKind::F32: return json_f32_text(as_f32());
        case StoredKind::I32: return std::to_string(as_i32());
        case StoredKind::Bool: return as_bool() ? "true" : "false";
        case StoredKind::String: return json_quote(as_string());
    }
    return "null";
}

std::string StoredParamValue::to_json() const {
    std::string out = "{";
    out += json_quote(key());
    out.push_back(':');
    out += value_json();
    out.push_back('}');
    return out;
}

StoredParamValue stored_value_of(const PluginParams& params, ParamId id) {
    const ParamDescriptor& d = descriptor(id);
    switch (d.kind) {
        case ParamKind::Float: return StoredParamValue::f32(params.get_f32(id));
        case ParamKind::Integer: return StoredParamValue::i32(params.get_i32(id));
        case ParamKind::OnOff: return StoredParamValue::boolean(params.get_bool(id));
        case ParamKind::Enumerated: break;
    }
    // Enumerated parameters are saved by option id, not by position. Caps at its default index 5
    // becomes {"string":"fe56001"}. The index must lie inside the option list, as it is used
    // unchecked.
    return StoredParamValue::text(std::string(d.options[params.get_index(id)].id));
}

HostState HostState::snapshot(const PluginParams& params) {
    HostState state;
    state.version = std::string(kHostStateVersion);
    // Walks the descriptor table, so a parameter added there is saved without a change here.
    for (const auto& d : kParamDescriptors) state.params.emplace(std::string(d.id), stored_value_of(params, d.param));
    state.fields = params.write_fields();
    return state;
}

std::string HostState::to_json() const {
    std::string out = "{\"version\":" + json_quote(version) + ",\"params\":{";
    bool first = true;
    for (const auto& [id, value] : params) {  // std::map orders std::string keys bytewise
        // The comma goes before every entry but the first, so an empty map gives a plain {}.
        if (!first) out.push_back(',');
        first = false;
        out += json_quote(id);
        out.push_back(':');
        out += value.to_json();
    }
    out += "},\"fields\":{";
    first = true;
    for (const auto& [name, text] : fields) {
        if (!first) out.push_back(',');
        first = false;
        out += json_quote(name);
        out.push_back(':');
        // A field's text is itself JSON but is stored as a string, so its quotes are escaped:
        // {"size":[1304,398]} is written as "{\"size\":[1304,398]}".
        out += json_quote(text);
    }
    out += "}}";
    return out;
}

// ---- reading ---------------------------------------------------------------------------------

namespace {

using json::Value;

// The one member with this key: none when absent, an error when repeated.
Result<const Value*> unique_member(const Value& object, std::string_view key) {
    const Value* found = nullptr;
    // Runs through all members even after a match, since only that finds a repeated key. The
    // returned pointer leads into the parsed document and is valid only as long as that lives.
    for (const auto& [k, v] : object.members) {
        if (k != key) continue;
        if (found) return fail("host state: duplicate key \"" + std::string(key) + "\"");
        found = &v;
    }
    if (!found) return fail("host state: missing \"" + std::string(key) + "\"");
    return found;
}

std::optional<float> read_f32(const Value& v) noexcept {
    switch (v.type) {
        case Value::Type::Null: return std::numeric_limits<float>::quiet_NaN();
        case Value::Type::Integer: return static_cast<float>(v.integer);
        case Value::Type::Unsigned: return static_cast<float>(v.unsigned_);
        case Value::Type::Float: {
            // read the number's own text as a float, not the double the parser made of it
            float value = 0.0f;
            const char* last = v.text.data() + v.text.size();
            auto [end, ec] = std::from_chars(v.text.data(), last, value);
            // Accepted only if the whole text was consumed. Going straight to float rounds once;
            // by way of the double it could round twice and end on a neighbouring float.
            if (ec == std::errc() && end == last) return value;
            return static_cast<float>(v.number);  // beyond the f32 range: infinity or zero
        }
        default: return std::nullopt;
    }
}

// The range is checked before the narrowing cast, so 2147483648 is refused rather than wrapped to
// a negative number. A value of type Float is refused even when it is whole.
std::optional<std::int32_t> read_i32(const Value& v) noexcept {
    if (v.type == Value::Type::Integer && v.integer >= std::numeric_limits<std::int32_t>::min() &&
        v.integer <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(v.integer);
    }
    if (v.type == Value::Type::Unsigned &&
        v.unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return static_cast<std::int32_t>(v.unsigned_);
    }
    return std::nullopt;
}

Result<StoredParamValue> read_stored_value(const std::string& id, const Value& v) {
    const std::string where = "host state: parameter \"" + id + "\": ";
    // Exactly one member is needed because the key names the type; with two there would be no
    // telling which one counts.
    if (v.type != Value::Type::Object || v.members.size() != 1) {
        return fail(where + "expected an object with one of the keys \"f32\", \"i32\", \"bool\", \"string\"");
    }
    const auto& [key, value] = v.members.front();
    if (key == "f32") {
        if (const auto f = read_f32(value)) return StoredParamValue::f32(*f);
        return fail(where + "\"f32\" needs a number");
    }
    if (key == "i32") {
        if (const auto n = read_i32(value)) return StoredParamValue::i32(*n);
        return fail(where + "\"i32\" needs a 32-bit integer");
    }
    if (key == "bool") {
        if (value.type == Value::Type::Bool) return StoredParamValue::boolean(value.boolean);
        return fail(where + "\"bool\" needs true or false");
    }
    if (key == "string") {
        if (value.type == Value::Type::String) return StoredParamValue::text(value.text);
        return fail(where + "\"string\" needs a string");
    }
    return fail(where + "unknown value kind \"" + key + "\"");
}

}  // namespace

Result<HostState> HostState::from_json(std::string_view text) {
    // Must outlive the reading below: version, params and fields are pointers into this tree.
    const auto document = json::parse(text);
    if (!document.ok()) return fail("host state: invalid JSON: " + document.error());
    const Value& root = document.value();
    if (root.type != Value::Type::Object) return fail("host state: expected a JSON object");

    // the version is ignored on restore: a record without one is read all the same
    const bool has_version = root.count("version") != 0;
    const auto version = unique_member(root, "version");
    // A missing version also makes unique_member fail, but that error is passed over. With
    // has_version set, the failure left is a repeated key.
    if (has_version && !version.ok()) return fail(version.error());
    const auto params = unique_member(root, "params");
    if (!params.ok()) return fail(params.error());
    const auto fields = unique_member(root, "fields");
    if (!fields.ok()) return fail(fields.error());

    HostState state;
    if (has_version) {
        if (version.value()->type != Value::Type::String) return fail("host state: \"version\" needs a string");
        state.version = version.value()->text;
    }

    if (params.value()->type != Value::Type::Object) return fail("host state: \"params\" needs an object");
    for (const auto& [id, value] : params.value()->members) {
        // The entry is checked before anyone asks whether its id is known, so a malformed value
        // under an unknown id still refuses the record.
        auto stored = read_stored_value(id, value);
        if (!stored.ok()) return fail(stored.error());
        state.params.insert_or_assign(id, std::move(stored).value());  // a repeated id: the later one wins
    }

    if (fields.value()->type != Value::Type::Object) return fail("host state: \"fields\" needs an object");
    for (const auto& [name, value] : fields.value()->members) {
        if (value.type != Value::Type::String) return fail("host state: field \"" + name + "\" needs a string");
        state.fields.insert_or_assign(name, value.text);
    }
    return state;
}

void HostState::restore_into(PluginParams& target) const {
    for (const auto& [id_text, stored] : params) {
        const auto id = param_from_id(id_text);
        if (!id) continue;
        // The parameter's own kind decides which stored kind is taken; nothing is converted
        // between float, integer and bool.
        switch (descriptor(*id).kind) {
            case ParamKind::Float:
                // a non-finite value would reach the audio path as a gain; keep the current one
                if (stored.kind() == StoredKind::F32 && std::isfinite(stored.as_f32()))
                    target.set_f32(*id, stored.as_f32());
                break;
            case ParamKind::Integer:
                if (stored.kind() == StoredKind::I32) target.set_i32(*id, stored.as_i32());
                break;
            case ParamKind::OnOff:
                if (stored.kind() == StoredKind::Bool) target.set_bool(*id, stored.as_bool());
                break;
            case ParamKind::Enumerated:
                if (stored.kind() == StoredKind::String) {
                    // An id that is not in the list gives no index, and the current option stays.
                    if (const auto index = option_index(*id, stored.as_string())) target.set_index(*id, *index);
                } else if (stored.kind() == StoredKind::I32) {
                    // Negative indexes become 0 before the cast. Without that, -1 would turn into
                    // 4294967295 and be clamped to the last option instead of the first.
                    target.set_index(*id, static_cast<std::uint32_t>(std::max(stored.as_i32(), 0)));
                }
                break;
        }
    }
    target.read_fields(fields);
}

}  // namespace kesmor::plugin
