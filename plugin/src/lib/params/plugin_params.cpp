/*
 * Translates parameter values between plain numbers, normalized 0 to 1 positions and display text,
 * and stores the live values in atomics. Each parameter occupies one 32-bit word: float kinds keep
 * their bit pattern, the other kinds an integer, so a word must be read by the getter of the kind
 * that wrote it. A normalized change goes through normalized_to_plain and set_plain to the typed
 * setter for the kind, which limits and stores it; reading runs back through plain. The editor
 * size lives apart from these words, in its own 64-bit atomics, and is saved and restored as a
 * small JSON text.
 */
#include "kesmor/params/plugin_params.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "json_tree.hpp"

namespace kesmor::plugin {

// The audio thread reads these without a lock.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

namespace {

// ---- text helpers --------------------------------------------------------------------------

bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence of `len` bytes at `p`; an out-of-range sentinel for anything malformed.
char32_t decode_utf8(const unsigned char* p, std::size_t len) noexcept {
    // Lies above the last Unicode code point, so it can never match an entry in the white space
    // list and trimming stops at broken bytes.
    constexpr char32_t kInvalid = 0xFFFFFFFF;
    if (len == 1) return p[0] < 0x80 ? p[0] : kInvalid;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return kInvalid;
    }
    if (len == 2 && (p[0] & 0xE0) == 0xC0) return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    // Example: E3 80 80 gives 0x3 shifted left by 12 with nothing added, which is U+3000, the
    // ideographic space.
    if (len == 3 && (p[0] & 0xF0) == 0xE0)
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (len == 4 && (p[0] & 0xF8) == 0xF0)
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
    return kInvalid;
}

// Zero marks a byte that cannot start a sequence, such as a continuation byte. The forward trim
// tests for it; the backward trim compares with a length of at least 1, so zero never matches
// there.
std::size_t utf8_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Removes Unicode white space from both ends.
std::string_view trim_white_space(std::string_view text) noexcept {
    // A lambda rather than a stored pointer, because remove_prefix moves the start of the view and
    // the address has to be taken afresh.
    auto bytes = [&] { return reinterpret_cast<const unsigned char*>(text.data()); };
    while (!text.empty()) {
        const std::size_t len = utf8_length(bytes()[0]);
        // The length tests must come before decoding, which reads len bytes without knowing where
        // the text ends.
        if (len == 0 || len > text.size() || !is_unicode_white_space(decode_utf8(bytes(), len))) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Steps back over at most three continuation bytes to find the lead byte of the last
        // character. For "5" followed by C2 A0, it stops at C2 with a length of 2, which agrees
        // with the lead byte, and U+00A0 is removed.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (bytes()[start] & 0xC0) == 0x80) --start;
        const std::size_t len = text.size() - start;
        if (utf8_length(bytes()[start]) != len || !is_unicode_white_space(decode_utf8(bytes() + start, len))) break;
        text.remove_suffix(len);
    }
    return text;
}

// Changes only A to Z and ignores the process locale; bytes of multi-byte UTF-8 characters pass
// through untouched.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Reads the whole text as a decimal number (optional sign, digits, fraction, exponent).
// Magnitudes beyond the f32 range read as infinity, tiny ones as zero.
std::optional<float> parse_decimal(std::string_view text) noexcept {
    // The sign is taken off by hand because from_chars does not accept a leading plus. A second
    // sign, as in "+-5", then fails the digit check below.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf" and "nan"; only digits and a point may start a number
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    float value = 0.0f;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // This error code covers both too large and too small and leaves value unset, so a second
    // reading as double tells them apart: "1e39" is above 1 and becomes infinity, while "1e-50"
    // becomes zero.
    if (ec == std::errc::result_out_of_range) {
        double wide = 0.0;
        auto [wide_end, wide_ec] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wide_end != last) return std::nullopt;
        value = (wide_ec == std::errc::result_out_of_range || std::fabs(wide) > 1.0)
                    ? std::numeric_limits<float>::infinity()
                    : 0.0f;
        // The double reading has already consumed the whole text, so this lets the shared end
        // check below pass.
        end = last;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // Trailing characters refuse the whole text, so callers have to strip units and percent signs
    // first.
    if (end != last) return std::nullopt;
    return negative ? -value : value;
}

// The value written with exactly `decimals` decimals, independent of the process locale.
std::string fixed_text(float value, int decimals) {
    // Negative zero compares equal to zero, so this assignment replaces it. Callers round before
    // calling, so that small negative values arrive here as a zero.
    if (value == 0.0f) value = 0.0f;  // no minus sign on a zero
    char buffer[64];
    // The largest float has 39 digits before the point; with a sign, a point and the two decimals
    // that callers ask for at most, it fits the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    assert(ec == std::errc());
    (void)ec;
    return std::string(buffer, end);
}

// A NaN would pass through std::clamp unchanged, so callers have to rule it out first. Infinities
// end up at the nearer limit.
float clamp_to_range(const ParamDescriptor& d, float value) noexcept { return std::clamp(value, d.min, d.max); }

// Integer and enumerated plain value from any float: rounded (halves away from zero), clamped.
std::int32_t rounded_step(const ParamDescriptor& d, float plain) noexcept {
    // Clamping has to precede the cast, since converting a float outside the integer's range is
    // undefined. The same NaN precondition applies as for clamp_to_range.
    return static_cast<std::int32_t>(std::clamp(std::round(plain), d.min, d.max));
}

}  // namespace

// ---- descriptors and mappings --------------------------------------------------------------

std::optional<ParamId> param_from_id(std::string_view id) noexcept {
    for (const auto& d : kParamDescriptors) {
        if (d.id == id) return d.param;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> option_index(ParamId id, std::string_view option_id) noexcept {
    for (const auto& option : descriptor(id).options) {
        if (option.id == option_id) return option.index;
    }
    return std::nullopt;
}

float plain_to_normalized(ParamId id, float plain) noexcept {
    const ParamDescriptor& d = descriptor(id);
    if (std::isnan(plain)) return 0.0f;
    switch (d.kind) {
        case ParamKind::Float: return (clamp_to_range(d, plain) - d.min) / (d.max - d.min);
        case ParamKind::Integer:
        // Fractions are cut off here, while set_plain rounds them: with a range of 0 to 2, 1.7
        // gives the position of 1, which is 0.5. Stored values are whole, so for them the two
        // agree.
        case ParamKind::Enumerated: return std::clamp((std::trunc(plain) - d.min) / (d.max - d.min), 0.0f, 1.0f);
        case ParamKind::OnOff: return plain;
    }
    return 0.0f;
}

float normalized_to_plain(ParamId id, float normalized) noexcept {
    const ParamDescriptor& d = descriptor(id);
    if (std::isnan(normalized)) normalized = 0.0f;
    switch (d.kind) {
        case ParamKind::Float: return clamp_to_range(d, d.min + normalized * (d.max - d.min));
        case ParamKind::Integer:
        // Each step owns the positions nearest to it. With a range of 0 to 2, 0.24 maps to 0.48
        // and rounds to 0, while 0.25 maps to 0.5 and rounds up to 1.
        case ParamKind::Enumerated: return std::round(d.min + std::clamp(normalized, 0.0f, 1.0f) * (d.max - d.min));
        // Exactly 0.5 counts as off, the same threshold that set_plain and value_to_text use.
        case ParamKind::OnOff: return normalized > 0.5f ? 1.0f : 0.0f;
    }
    return d.min;
}

// ---- text forms ------------------------------------------------------------------------------

std::string value_to_text(ParamId id, float plain, bool with_unit) {
    const ParamDescriptor& d = descriptor(id);
    const std::string_view unit = with_unit ? d.unit : std::string_view{};
    if (std::isnan(plain)) plain = d.default_value;
    switch (d.kind) {
        case ParamKind::OnOff: return plain > 0.5f ? "On" : "Off";
        case ParamKind::Enumerated: {
            // The value serves as a position in the option list, while text_to_value returns the
            // option's index field. Names survive the round trip only if every option stands at
            // the position its index states, and d.max must be a valid position.
            const auto index = static_cast<std::size_t>(rounded_step(d, plain));
            return std::string(d.options[index].name);
        }
        case ParamKind::Integer:  // the oversampling factor
            if (plain <= 0.0f) return "OFF";
            if (plain >= 2.0f) return "4x";
            return "2x";
        case ParamKind::Float: break;
    }
    // The plain value is a fraction and the text a whole percentage: 0.256 shows as 26, so reading
    // the text back gives 0.26.
    if (id == ParamId::Mix) return fixed_text(std::round(plain * 100.0f), 0) + std::string(unit);
    // Rounding before formatting also settles the sign: -0.004 becomes -0.4, then negative zero,
    // and fixed_text writes 0.00 without a minus.
    if (id == ParamId::Trim) return fixed_text(std::round(plain * 100.0f) / 100.0f, 2) + std::string(unit);

    float value = plain;
    // Snaps to the nearest multiple of the step: with a step of 0.5, 3.3 becomes 3.5. The clamp
    // follows because the nearest multiple can lie just outside the range.
    if (d.step > 0.0f) value = clamp_to_range(d, std::round(value / d.step) * d.step);
    if (id == ParamId::Ref) return fixed_text(value, 1) + std::string(unit);  // 0.5 steps need one decimal
    return fixed_text(std::round(value * 10.0f) / 10.0f, 1) + std::string(unit);
}

std::optional<float> text_to_value(ParamId id, std::string_view text) {
    const ParamDescriptor& d = descriptor(id);
    text = trim_white_space(text);
    switch (d.kind) {
        case ParamKind::OnOff:
            // Other text, including an empty one, reads as off instead of being refused, unlike
            // the remaining kinds.
            return (equals_ignoring_ascii_case(text, "true") || equals_ignoring_ascii_case(text, "on")) ? 1.0f : 0.0f;
        case ParamKind::Enumerated:
            for (const auto& option : d.options) {
                if (option.name == text) return static_cast<float>(option.index);
            }
            return std::nullopt;
        case ParamKind::Integer: {
            // "off", "2x", "4x" in any case, or the factor 1, 2, 4 followed by any number of x
            const std::string lower = ascii_lower(text);
            // A view into lower, which therefore has to stay alive and unchanged through the loop.
            std::string_view bare = lower;
            while (!bare.empty() && bare.back() == 'x') bare.remove_suffix(1);
            // The position in this list is the step value, not the factor: "4x" leaves "4", found
            // at position 2, so the result is 2. "1" gives step 0, the same as "off".
            constexpr std::string_view kFactors[] = {"1", "2", "4"};
            for (int step = 0; step <= 2; ++step) {
                if (lower == ascii_lower(value_to_text(id, static_cast<float>(step))) || bare == kFactors[step]) {
                    return static_cast<float>(step);
                }
            }
            return std::nullopt;
        }
        case ParamKind::Float: break;
    }
    if (id == ParamId::Mix) {
        while (!text.empty() && (text.back() == '%' || text.back() == ' ')) text.remove_suffix(1);
        // A bare number is a percentage too: "25 %" and "25" both give 0.25, and "0.5" gives
        // 0.005.
        const auto percent = parse_decimal(text);
        if (!percent) return std::nullopt;
        return std::clamp(*percent / 100.0f, 0.0f, 1.0f);
    }
    // The unit must match exactly as value_to_text appends it, including case and any space it
    // contains.
    if (!d.unit.empty() && text.ends_with(d.unit)) text.remove_suffix(d.unit.size());
    const auto value = parse_decimal(text);
    if (!value) return std::nullopt;
    return clamp_to_range(d, *value);
}

// ---- editor size -----------------------------------------------------------------------------

namespace {

// Both dimensions share one word so that a single atomic load never pairs the width of one size
// with the height of another.
constexpr std::uint64_t pack(EditorDimensions size) noexcept { return (std::uint64_t{size.width} << 32) | size.height; }

constexpr EditorDimensions unpack(std::uint64_t bits) noexcept {
    return {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits & 0xFFFFFFFFu)};
}

// Takes whole numbers that fit 32 bits. A number written with a fraction or exponent, such as
// 800.0, arrives as Float and is refused.
std::optional<std::uint32_t> read_u32(const json::Value& value) noexcept {
    if (value.type == json::Value::Type::Unsigned && value.unsigned_ <= 0xFFFFFFFFu) {
        return static_cast<std::uint32_t>(value.unsigned_);
    }
    if (value.type == json::Value::Type::Integer && value.integer >= 0 && value.integer <= 0xFFFFFFFF) {
        return static_cast<std::uint32_t>(value.integer);
    }
    return std::nullopt;
}

std::optional<EditorDimensions> read_dimensions(const json::Value& value) noexcept {
    if (value.type != json::Value::Type::Array || value.items.size() != 2) return std::nullopt;
    const auto width = read_u32(value.items[0]);
    const auto height = read_u32(value.items[1]);
    if (!width || !height) return std::nullopt;
    return EditorDimensions{*width, *height};
}

}  // namespace

EditorSize::EditorSize() noexcept : EditorSize(kDefault) {}

EditorSize::EditorSize(EditorDimensions size) noexcept : size_(pack(size)), requested_(pack(size)) {}

EditorDimensions EditorSize::size() const noexcept { return unpack(size_.load(std::memory_order_acquire)); }

void EditorSize::set_size(EditorDimensions size) noexcept { size_.store(pack(size), std::memory_order_release); }

void EditorSize::request_size(std::uint32_t width, std::uint32_t height) noexcept {
    // The dimensions must be stored before the flag: whoever sees the flag set then also sees
    // these dimensions or newer ones. Requests made before the next take overwrite each other, so
    // only the latest is delivered.
    requested_.store(pack({width, height}), std::memory_order_release);
    request_pending_.store(true, std::memory_order_release);
}

std::optional<EditorDimensions> EditorSize::take_requested_size() noexcept {
    // The exchange clears the flag before the dimensions are read. A request arriving in between
    // sets it again, so it may be returned twice but is not lost. Taking a request leaves size()
    // unchanged; set_size has to be called for that.
    if (!request_pending_.exchange(false, std::memory_order_acq_rel)) return std::nullopt;
    return unpack(requested_.load(std::memory_order_acquire));
}

std::string EditorSize::to_json() const {
    const EditorDimensions s = size();
    return "{\"size\":[" + std::to_string(s.width) + "," + std::to_string(s.height) + "]}";
}

std::optional<EditorDimensions> EditorSize::parse(std::string_view text) {
    const auto document = json::parse(text);
    if (!document.ok()) return std::nullopt;
    const json::Value& root = document.value();
    if (root.type == json::Value::Type::Object) {
        // The parser keeps duplicate keys, so a repeated "size" is refused here rather than one of
        // the two being picked. Other keys are ignored.
        if (root.count("size") != 1) return std::nullopt;
        for (const auto& [key, value] : root.members) {
            if (key == "size") return read_dimensions(value);
        }
    }
    // Also accepts an array whose first element is the pair: [[800,600]] gives 800 by 600, whereas
    // a plain [800,600] fails because its first element is a number.
    if (root.type == json::Value::Type::Array && !root.items.empty()) return read_dimensions(root.items.front());
    return std::nullopt;
}

// ---- parameter set ---------------------------------------------------------------------------

PluginParams::PluginParams() : editor_state(std::make_shared<EditorSize>()) {
    for (const auto& d : kParamDescriptors) {
        std::uint32_t bits = 0;
        if (d.kind == ParamKind::Float) {
            bits = std::bit_cast<std::uint32_t>(d.default_value);
        } else {
            // Goes through the signed type because converting a negative float straight to
            // unsigned is undefined. -1 is stored as 0xFFFFFFFF, and get_i32 turns it back into
            // -1.
            bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(d.default_value));
        }
        values_[param_index(d.param)].store(bits, std::memory_order_relaxed);
    }
}

float PluginParams::get_f32(ParamId id) const noexcept {
    assert(descriptor(id).kind == ParamKind::Float);
    // Relaxed order suffices for a single value but ties no two parameters together: a reader may
    // see one already changed and another not yet.
    return std::bit_cast<float>(values_[param_index(id)].load(std::memory_order_relaxed));
}

std::int32_t PluginParams::get_i32(ParamId id) const noexcept {
    assert(descriptor(id).kind == ParamKind::Integer);
    return static_cast<std::int32_t>(values_[param_index(id)].load(std::memory_order_relaxed));
}

std::uint32_t PluginParams::get_index(ParamId id) const noexcept {
    assert(descriptor(id).kind == ParamKind::Enumerated);
    return values_[param_index(id)].load(std::memory_order_relaxed);
}

bool PluginParams::get_bool(ParamId id) const noexcept {
    assert(descriptor(id).kind == ParamKind::OnOff);
    return values_[param_index(id)].load(std::memory_order_relaxed) != 0;
}

void PluginParams::set_f32(ParamId id, float value) noexcept {
    assert(descriptor(id).kind == ParamKind::Float);
    // NaN and infinities leave the stored value as it was. Through set_plain, an infinity is thus
    // ignored for a Float, but moves an Integer or Enumerated parameter to its limit.
    if (!std::isfinite(value)) return;
    values_[param_index(id)].store(std::bit_cast<std::uint32_t>(clamp_to_range(descriptor(id), value)),
                                   std::memory_order_relaxed);
}

void PluginParams::set_i32(ParamId id, std::int32_t value) noexcept {
    const ParamDescriptor& d = descriptor(id);
    assert(d.kind == ParamKind::Integer);
    const auto clamped = std::clamp(value, static_cast<std::int32_t>(d.min), static_cast<std::int32_t>(d.max));
    values_[param_index(id)].store(static_cast<std::uint32_t>(clamped), std::memory_order_relaxed);
}

void PluginParams::set_index(ParamId id, std::uint32_t index) noexcept {
    const ParamDescriptor& d = descriptor(id);
    assert(d.kind == ParamKind::Enumerated);
    // Being unsigned, the index needs only an upper bound; a larger one selects the last option
    // instead of being ignored.
    values_[param_index(id)].store(std::min(index, static_cast<std::uint32_t>(d.max)), std::memory_order_relaxed);
}

void PluginParams::set_bool(ParamId id, bool on) noexcept {
    assert(descriptor(id).kind == ParamKind::OnOff);
    values_[param_index(id)].store(on ? 1u : 0u, std::memory_order_relaxed);
}

float PluginParams::plain(ParamId id) const noexcept {
    switch (descriptor(id).kind) {
        case ParamKind::Float: return get_f32(id);
        case ParamKind::Integer: return static_cast<float>(get_i32(id));
        case ParamKind::Enumerated: return static_cast<float>(get_index(id));
        case ParamKind::OnOff: return get_bool(id) ? 1.0f : 0.0f;
    }
    return 0.0f;
}

float PluginParams::normalized(ParamId id) const noexcept { return plain_to_normalized(id, plain(id)); }

float PluginParams::default_normalized(ParamId id) const noexcept {
    return plain_to_normalized(id, descriptor(id).default_value);
}

void PluginParams::set_plain(ParamId id, float value) noexcept {
    const ParamDescriptor& d = descriptor(id);
    if (std::isnan(value)) return;
    switch (d.kind) {
        case ParamKind::Float: set_f32(id, value); break;
        case ParamKind::Integer: set_i32(id, rounded_step(d, value)); break;
        case ParamKind::Enumerated: set_index(id, static_cast<std::uint32_t>(rounded_step(d, value))); break;
        case ParamKind::OnOff: set_bool(id, value > 0.5f); break;
    }
}

void PluginParams::set_normalized(ParamId id, float normalized) noexcept {
    // Has to be tested before the conversion, because normalized_to_plain reads NaN as 0 and would
    // move the parameter to its minimum.
    if (std::isnan(normalized)) return;
    set_plain(id, normalized_to_plain(id, normalized));
}

std::string PluginParams::text(ParamId id) const { return value_to_text(id, plain(id)); }

std::map<std::string, std::string> PluginParams::write_fields() const {
    // Only the editor size is written here; parameter values are not among these fields.
    return {{std::string(kEditorStateField), editor_state->to_json()}};
}

void PluginParams::read_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [name, text] : fields) {
        if (name != kEditorStateField) continue;
        // Text that does not parse keeps the current size. The size is set directly, without
        // raising a resize request.
        if (const auto size = EditorSize::parse(text)) editor_state->set_size(*size);
    }
}

}  // namespace kesmor::plugin
