// kesmor-render IN.wav OUT.wav [id=value ...] [--sidechain SC.wav] [--block N] [--at SECONDS id=value]

#include <cstdio>
#include <string>
#include <vector>

#include "render.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = kesmor::render::parse_arguments(args);
    if (!options) {
        std::fprintf(stderr, "kesmor-render: %s\n%s", options.error().c_str(), kesmor::render::kUsage);
        return 2;
    }
    // A file that cannot be read or written ends with 1; one the tool does not render, like a
    // bad argument, with 2.
    const auto input = kesmor::render::read_input(options.value());
    if (!input) {
        std::fprintf(stderr, "kesmor-render: %s\n", input.error().c_str());
        return 1;
    }
    if (const auto checked = kesmor::render::check_input(options.value(), input.value()); !checked) {
        std::fprintf(stderr, "kesmor-render: %s\n", checked.error().c_str());
        return 2;
    }
    const auto report = kesmor::render::render_input(options.value(), input.value());
    if (!report) {
        std::fprintf(stderr, "kesmor-render: %s\n", report.error().c_str());
        return 1;
    }
    std::printf("latency: %llu samples\n", static_cast<unsigned long long>(report.value().latency));
    return 0;
}
