#pragma once
// The plug-in's parameter set: 18 host-automated parameters and the persisted editor size.
// Plain C++: the plug-in framework adapts it to the host, the audio side reads it once per
// block, the editor reads it for drawing and changes it only through GuiParamSetter.
//
// Every parameter has one "plain" value in a common float form: the float itself, the
// integer, the option index of an enumerated parameter, or 0/1 for on/off. The host-facing
// normalized form is 0 ... 1.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kesmor/compressor/photocell.hpp"
#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/supply_feed.hpp"

namespace kesmor::plugin {

// Table order; the value is also the host's parameter index and id.
enum class ParamId : std::uint32_t {
    Input = 0,
    Caps,
    Feed,
    Trim,
    MicGain,
    Thr,
    Ratio,
    Time,
    Gain,
    Mix,
    Opto,
    Ref,
    Fb,
    Ext,
    Os,
    Link,
    Lmem,
    Power,
};

inline constexpr std::size_t kParamCount = 18;

constexpr std::size_t param_index(ParamId id) noexcept { return static_cast<std::size_t>(id); }

enum class ParamKind : std::uint8_t {
    Float,       // f32, linear range
    Integer,     // i32
    Enumerated,  // option index into the parameter's option list
    OnOff,       // bool
};

struct ParamOption {
    std::uint32_t index;
    std::string_view id;    // stored in the host state and preset files
    std::string_view name;  // shown by the host; typed text must match it
};

// One option per capsule, per supply and per photocell of the DSP: the lists and the DSP tables
// have the same length by construction.
inline constexpr std::array<ParamOption, preamp::kCapsuleCount> kCapsuleOptions{{
    {0, "t1", "T1"},
    {1, "f1", "F1"},
    {2, "n387", "387 push-pull"},
    {3, "no16", "Inset No. 16"},
    {4, "no13c", "Inset No. 13C"},
    {5, "fe56001", "4 FE 560 01"},
    {6, "fe56007", "4 FE 560 07"},
    {7, "rla204", "RLA 204"},
    {8, "mk16", "MK-16"},
    {9, "mm2", "MM-2"},
}};

inline constexpr std::array<ParamOption, preamp::kSupplyCount> kFeedOptions{{
    {0, "v5", "5.1 V / 560 \xCE\xA9"},
    {1, "v20", "20.5 V / 513 \xCE\xA9"},
    {2, "i25", "25 mA constant current"},
    {3, "v50", "50 V / 30 mA"},
    {4, "v60", "60 V / 40 mA"},
    {5, "v2", "2.8 V / 56 mA"},
    {6, "v12", "12 V / 17.5 mA"},
}};

inline constexpr std::array<ParamOption, compressor::kPhotocellCount> kPhotocellOptions{{
    {0, "vtl5c3", "VTL5C3"},
    {1, "vtl5c1", "VTL5C1"},
    {2, "vtl5c2", "VTL5C2"},
    {3, "nsl32sr3", "NSL-32SR3"},
    {4, "wk16341", "3WK 163 41"},
    {5, "wk16343", "3WK 163 43"},
    {6, "wk16381", "3WK 163 81"},
    {7, "lt2001", "LT 2001"},
}};

// True when every option carries its own position as index and has an id and a name, so that a
// list with a missing entry (left empty by the array) does not compile.
constexpr bool options_complete(std::span<const ParamOption> options) noexcept {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].index != i || options[i].id.empty() || options[i].name.empty()) return false;
    }
    return true;
}
static_assert(options_complete(kCapsuleOptions) && options_complete(kFeedOptions) &&
              options_complete(kPhotocellOptions));

// The option range of an enumerated parameter: 0 to the last index of its list.
constexpr float last_option(std::span<const ParamOption> options) noexcept {
    return static_cast<float>(options.size() - 1);
}

struct ParamDescriptor {
    ParamId param;
    std::string_view id;    // host-state and preset key
    std::string_view name;  // display name
    ParamKind kind;
    float min;  // plain range (option index range for enumerated, 0 ... 1 for on/off)
    float max;
    float default_value;                   // plain form
    float step;                            // 0 when the parameter has no step; 1 for integer and enumerated
    std::string_view unit;                 // "" when none
    std::span<const ParamOption> options;  // empty unless enumerated
};

// Every parameter is automatable, visible, not the bypass and in the root group.
inline constexpr std::array<ParamDescriptor, kParamCount> kParamDescriptors{{
    {ParamId::Input, "input", "INPUT", ParamKind::Float, -24.0f, 24.0f, 4.0f, 0.1f, " dB", {}},
    {ParamId::Caps, "caps", "Capsule", ParamKind::Enumerated, 0.0f, last_option(kCapsuleOptions), 5.0f, 1.0f, "",
     kCapsuleOptions},
    {ParamId::Feed, "feed", "Feed", ParamKind::Enumerated, 0.0f, last_option(kFeedOptions), 4.0f, 1.0f, "",
     kFeedOptions},
    {ParamId::Trim, "trim", "TRIM", ParamKind::Float, 0.0f, 0.6f, 0.5f, 0.0f, "", {}},
    {ParamId::MicGain, "micgain", "MIC GAIN", ParamKind::Float, 0.0f, 40.0f, 15.0f, 0.1f, " dB", {}},
    {ParamId::Thr, "thr", "THRESHOLD", ParamKind::Float, 0.0f, 10.0f, 5.0f, 0.1f, "", {}},
    {ParamId::Ratio, "ratio", "RATIO", ParamKind::Float, 0.0f, 10.0f, 6.5f, 0.1f, "", {}},
    {ParamId::Time, "time", "RELEASE", ParamKind::Float, 0.0f, 10.0f, 3.0f, 0.1f, "", {}},
    {ParamId::Gain, "gain", "GAIN", ParamKind::Float, 0.0f, 10.0f, 2.0f, 0.1f, "", {}},
    {ParamId::Mix, "mix", "MIX", ParamKind::Float, 0.0f, 1.0f, 0.785f, 0.0f, " %", {}},
    {ParamId::Opto, "opto", "Opto", ParamKind::Enumerated, 0.0f, last_option(kPhotocellOptions), 0.0f, 1.0f, "",
     kPhotocellOptions},
    {ParamId::Ref, "ref", "Reference 0 dBFS", ParamKind::Float, 4.0f, 24.0f, 16.0f, 0.5f, " dBu", {}},
    {ParamId::Fb, "fb", "Feedback sidechain", ParamKind::OnOff, 0.0f, 1.0f, 1.0f, 0.0f, "", {}},
    {ParamId::Ext, "ext", "External sidechain", ParamKind::OnOff, 0.0f, 1.0f, 0.0f, 0.0f, "", {}},
    {ParamId::Os, "os", "Oversampling", ParamKind::Integer, 0.0f, 2.0f, 1.0f, 1.0f, "", {}},
    {ParamId::Link, "link", "Stereo link", ParamKind::OnOff, 0.0f, 1.0f, 1.0f, 0.0f, "", {}},
    {ParamId::Lmem, "lmem", "Light memory", ParamKind::OnOff, 0.0f, 1.0f, 1.0f, 0.0f, "", {}},
    {ParamId::Power, "power", "POWER", ParamKind::OnOff, 0.0f, 1.0f, 1.0f, 0.0f, "", {}},
}};

constexpr const ParamDescriptor& descriptor(ParamId id) noexcept { return kParamDescriptors[param_index(id)]; }

// Looks a parameter up by its id text ("input", "caps", ...); exact bytes.
std::optional<ParamId> param_from_id(std::string_view id) noexcept;

// Position of the option whose id equals `option_id` exactly; none for a non-enumerated parameter.
std::optional<std::uint32_t> option_index(ParamId id, std::string_view option_id) noexcept;

// Plain value -> normalized 0 ... 1. Float: clamped into the range, then mapped. Integer and
// enumerated: truncated toward zero, mapped, clamped to 0 ... 1. On/off: the value itself.
float plain_to_normalized(ParamId id, float plain) noexcept;

// Normalized -> plain value. Float: mapped and clamped into the range. Integer and enumerated:
// normalized clamped to 0 ... 1, mapped, rounded to the nearest integer (halves away from zero).
// On/off: 1 exactly when normalized > 0.5, else 0.
float normalized_to_plain(ParamId id, float normalized) noexcept;

// The text the host shows for a plain value; `with_unit` appends the unit where there is one.
std::string value_to_text(ParamId id, float plain, bool with_unit = true);

// Typed text -> plain value; none when the text is not accepted.
std::optional<float> text_to_value(ParamId id, std::string_view text);

// Width and height of the editor window, in points.
struct EditorDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const EditorDimensions&) const = default;
};

// The editor window's size, shared between the parameter set (which persists it), the editor
// (which asks for a new size) and the framework's editor adapter (which applies requests).
// Each size is read and written as a whole.
class EditorSize {
public:
    static constexpr EditorDimensions kDefault{1304, 398};

    EditorSize() noexcept;
    explicit EditorSize(EditorDimensions size) noexcept;
    EditorSize(const EditorSize&) = delete;
    EditorSize& operator=(const EditorSize&) = delete;

    // Current size: the one the window is opened at and the one that is persisted.
    EditorDimensions size() const noexcept;
    void set_size(EditorDimensions size) noexcept;

    // Records a size asked for by the editor; the adapter takes it and resizes the window
    // through the host, then calls set_size with the size it got.
    void request_size(std::uint32_t width, std::uint32_t height) noexcept;
    // The pending request, if any; taking it clears it.
    std::optional<EditorDimensions> take_requested_size() noexcept;

    // Persisted text of the current size: {"size":[width,height]}.
    std::string to_json() const;
    // Reads a persisted text: an object with the key "size" (other keys skipped, a second
    // "size" is an error) or an array whose first element is the size; the size is an array of
    // two unsigned 32-bit integers; only white space may follow.
    static std::optional<EditorDimensions> parse(std::string_view text);

private:
    // written by the main thread (restore) and the editor adapter, read by the editor and the main thread
    std::atomic<std::uint64_t> size_;
    // both written by the editor thread (request), taken by the editor adapter; the flag is
    // published after the size and cleared by the taker
    std::atomic<std::uint64_t> requested_;
    std::atomic<bool> request_pending_{false};
};

inline constexpr std::string_view kEditorStateField = "editor-state";

class PluginParams {
public:
    // All defaults and an editor size of 1304 x 398.
    PluginParams();
    PluginParams(const PluginParams&) = delete;
    PluginParams& operator=(const PluginParams&) = delete;

    // Typed reads of the current value (the audio side reads each once per block).
    float get_f32(ParamId id) const noexcept;            // float parameters
    std::int32_t get_i32(ParamId id) const noexcept;     // the integer parameter
    std::uint32_t get_index(ParamId id) const noexcept;  // enumerated parameters: option index
    bool get_bool(ParamId id) const noexcept;            // on/off parameters

    // Typed writes; values are clamped into the range.
    void set_f32(ParamId id, float value) noexcept;  // a non-finite value is ignored
    void set_i32(ParamId id, std::int32_t value) noexcept;
    void set_index(ParamId id, std::uint32_t index) noexcept;
    void set_bool(ParamId id, bool on) noexcept;

    // The current value in the common plain form, and its normalized form.
    float plain(ParamId id) const noexcept;
    float normalized(ParamId id) const noexcept;
    float default_normalized(ParamId id) const noexcept;
    // Plain set for any kind: floats clamped (non-finite ignored), integer and enumerated
    // rounded (halves away from zero) and clamped, on/off on when > 0.5.
    void set_plain(ParamId id, float plain) noexcept;
    void set_normalized(ParamId id, float normalized) noexcept;

    // Text of the current value (with the unit).
    std::string text(ParamId id) const;

    // Persisted fields: "editor-state" -> the editor size text.
    std::map<std::string, std::string> write_fields() const;
    // Sets the editor size from an "editor-state" entry that parses; other entries are ignored.
    void read_fields(const std::map<std::string, std::string>& fields);

    // The shared editor size; the editor and the adapter keep a copy of this handle.
    const std::shared_ptr<EditorSize> editor_state;

private:
    // Each value as raw 32 bits (f32 bits, i32, option index, 0/1), read and written whole.
    // Written by the main thread (host, restore) and by the framework applying gestures;
    // read by the audio thread once per block and by the editor thread for drawing.
    std::array<std::atomic<std::uint32_t>, kParamCount> values_;
};

}  // namespace kesmor::plugin
