// Loads the best of the four real stored builds through the loader's entry, as the VST3
// layer does, and checks that the build answers the plug-in factory. Exit code 0 on success.
#include <cstdio>
#include <cstring>

#include "kesmor/loader/build_level.hpp"
#include "kesmor/loader/loader_entry.hpp"

int main(int argc, char** argv) {
    using kesmor::loader::loader_entry;
    const char* module_path = argc > 1 ? argv[1] : "/nonexistent/KES-MOR.vst3";
    if (!loader_entry.init(module_path)) {
        std::fprintf(stderr, "init failed\n");
        return 1;
    }
    const bool has_factory = loader_entry.get_factory("clap.plugin-factory") != nullptr;
    std::printf("cpu %s, allowed %s, plug-in factory %s\n",
                kesmor::loader::level_label(kesmor::loader::cpu_level()).data(),
                kesmor::loader::level_label(kesmor::loader::allowed_level()).data(), has_factory ? "yes" : "no");
    loader_entry.deinit();
    return has_factory ? 0 : 1;
}
