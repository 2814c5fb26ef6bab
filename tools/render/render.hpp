#pragma once
// The render tool's work: parse the command line, read the input, run both channels and the
// output stage block by block, write the output.

#include <cstdint>
#include <string>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/plugin/plugin_params.hpp"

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

// Parses `IN OUT [id=value ...] [--sidechain SC.wav] [--block N] [--at SECONDS id=value]`;
// every value must be accepted by its parameter's own text-to-value.
Result<RenderOptions> parse_arguments(const std::vector<std::string>& args);

// "id=value" → the parameter and its plain value.
Result<ParamSetting> parse_setting(const std::string& text);

struct RenderReport {
    std::uint64_t latency = 0;
    std::uint64_t frames = 0;
};

Result<RenderReport> render_file(const RenderOptions& options);

extern const char* const kUsage;

}  // namespace kesmor::render
