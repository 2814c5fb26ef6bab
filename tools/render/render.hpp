#pragma once
// The render tool's work: parse the command line, read the input, run both channels and the
// output stage block by block, write the output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::render {

struct ParamSetting {
    plugin::ParamId id;
    float plain;
};

// A parameter change at a time in the file (seconds from the start).
struct TimedSetting {
    double seconds;
    ParamSetting setting;
};

struct RenderOptions {
    std::string input_path;
    std::string output_path;
    std::string sidechain_path;  // empty: none
    std::uint32_t block = 512;
    std::vector<ParamSetting> settings;
    std::vector<TimedSetting> timed;
};

// The sample rates the tool renders at (Hz): the span of rates audio is kept at. The capsule
// voicings bound it from both sides: they are set to unity gain at 1 kHz and hold their
// sections below 0.45 of the preamp's rate, which at OFF in the low class is the file's
// rate, so below about 2.2 kHz the unity-gain point itself lies beyond that limit; and each
// design measures a quarter second of the preamp's rate, so a header claiming 2147483647 Hz
// would spend minutes before the first block.
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 768000;

// Parses `IN OUT [id=value ...] [--sidechain SC.wav] [--block N] [--at SECONDS id=value]`;
// every value must be accepted by its parameter's own text-to-value, and an on/off value
// must be one of kOnOffTexts.
Result<RenderOptions> parse_arguments(const std::vector<std::string>& args);

// "id=value" → the parameter and its plain value.
Result<ParamSetting> parse_setting(const std::string& text);

// What an on/off parameter takes on the command line, in any letter case. Stricter than the
// host's text-to-value, which reads every other text as off: here a typo is an error.
inline constexpr const char* kOnOffTexts = "on, off, true, false, 1, 0";

// One WAV file as read, samples interleaved.
struct Audio {
    std::vector<float> samples;
    int channels = 0;
    int rate = 0;
    std::uint64_t frames = 0;
};

struct RenderInput {
    Audio main;
    std::optional<Audio> sidechain;  // when --sidechain was given
};

// Reads the input and the sidechain file; fails when a file cannot be read.
Result<RenderInput> read_input(const RenderOptions& options);

// Refuses what the tool does not render: an input of other than one or two channels or at a
// rate outside kMinSampleRate ... kMaxSampleRate, a sidechain of other than one or two
// channels or at another rate than the input.
Result<void> check_input(const RenderOptions& options, const RenderInput& input);

struct RenderReport {
    std::uint64_t latency = 0;
    std::uint64_t frames = 0;
};

// Renders a checked input and writes the output file; fails when it cannot be written.
Result<RenderReport> render_input(const RenderOptions& options, const RenderInput& input);

extern const char* const kUsage;

}  // namespace kesmor::render
