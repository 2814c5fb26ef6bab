// Loads one of the four real stored builds through the loader's entry, as the VST3 layer does,
// in a fresh process: checks the loader's log line for the level it chose and that the build
// answers the plug-in factory with the plug-in's descriptor.
//
//   loader_real_builds_smoke <expected level: 1 to 4, or "cpu" for the processor's own level>
//
// VEK_SIMD comes from the caller's environment; the log file is the program's own. Exit code 0
// on success, 77 when the processor cannot run the expected level, 1 on a failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "clap/factory/plugin-factory.h"
#include "kesmor/loader/build_level.hpp"
#include "kesmor/loader/loader_entry.hpp"

namespace {

constexpr int kSkipped = 77;

int fail(const std::string& message) {
    std::printf("FAILED: %s\n", message.c_str());
    return 1;
}

std::string label(kesmor::loader::Level level) { return std::string(kesmor::loader::level_label(level)); }

}  // namespace

int main(int argc, char** argv) {
    using kesmor::loader::loader_entry;
    if (argc != 2) return fail("usage: loader_real_builds_smoke <1-4|cpu>");
    const kesmor::loader::Level cpu = kesmor::loader::cpu_level();
    const bool want_cpu = std::strcmp(argv[1], "cpu") == 0;
    const int expected = want_cpu ? cpu : std::atoi(argv[1]);
    if (expected < 1 || expected > 4) return fail(std::string("bad level ") + argv[1]);
    if (expected > cpu) {
        std::printf("skipped: the processor is %s, build v%d cannot run here\n", label(cpu).c_str(), expected);
        return kSkipped;
    }

    char dir[] = "/tmp/kesmor-real-builds-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return fail("no temporary folder");
    const std::string log_path = std::string(dir) + "/simd.log";
    ::setenv("VEK_SIMD_LOG", log_path.c_str(), 1);

    const bool init_ok = loader_entry.init("/nonexistent/KES-MOR.vst3");
    std::ifstream log_file(log_path, std::ios::binary);
    std::stringstream log;
    log << log_file.rdbuf();
    ::unlink(log_path.c_str());
    ::rmdir(dir);
    const std::string line = log.str();
    std::printf("log: %s", line.c_str());
    if (!init_ok) return fail("init returned false");

    // One line; the chosen build is the expected level, materialised one way or the other.
    const std::string level = "v" + std::to_string(expected);
    const std::string head = "simd: procesor " + label(cpu) + ", použiteľné " + level + ", verzia " + level + " (";
    const bool way_ok = line == head + "memfd)\n" || line == head + "cache)\n";
    if (!way_ok) return fail("log line is not \"" + head + "memfd)\" or \"" + head + "cache)\"");

    const auto* factory = static_cast<const clap_plugin_factory_t*>(loader_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) return fail("no plug-in factory");
    const clap_plugin_descriptor_t* descriptor =
        factory->get_plugin_count(factory) == 1 ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    if (descriptor == nullptr || std::strcmp(descriptor->id, "com.vek-plugin.kes-mor") != 0)
        return fail("the factory does not describe the plug-in");
    loader_entry.deinit();
    std::printf("build %s loaded, plug-in factory yes\n", level.c_str());
    return 0;
}
