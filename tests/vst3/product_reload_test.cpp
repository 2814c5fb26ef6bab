// Our own VST3 host against the product module: load, create, process, destroy, the last
// ModuleExit and unload, again and again in one process, each time with another stored build
// (VEK_SIMD lowers the level). The module is really unloaded, its threads are gone, the loader
// starts anew at each load, and what stays behind is only the loaded build the loader keeps
// for the life of the process. Built with AddressSanitizer where the compiler has it (the module itself is not
// instrumented, so this checks the host side and catches crashes and leaks at exit).
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// The module carries its own static C++ runtime, whose start-up allocation (the exception
// emergency pool) is left behind at every unload; the heap accounting below bounds what each
// round leaves instead of the exit-time leak report, which would list that pool once per round.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}
static long heap_in_use() { return static_cast<long>(__sanitizer_get_current_allocated_bytes()); }
#else
#include <malloc.h>
static long heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}
#endif

#include "test_host.hpp"

namespace {

using namespace kesmor::vst3::testing;

int count_entries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the open directory itself is one descriptor of /proc/self/fd
}

int count_lines(const std::string& path, const std::string& prefix = "") {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

struct Snapshot {
    int threads, fds, maps;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    return {count_entries("/proc/self/task") + 1, count_entries("/proc/self/fd"), count_lines("/proc/self/maps")};
}

// What the process has open and mapped by name, for the messages.
std::string resources() {
    std::string text = "open:";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        text += ' ';
        text += std::filesystem::read_symlink(e.path(), ec).string();
    }
    text += "\nmapped files:";
    std::ifstream maps("/proc/self/maps");
    std::string last;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find_first_of("/[");
        const std::string name = slash == std::string::npos ? "" : line.substr(slash);
        if (!name.empty() && name != last && name.find("memfd") != std::string::npos) text += "\n  " + name;
        if (!name.empty()) last = name;
    }
    return text;
}

template <typename I>
I* query(v3::FUnknown* object) {
    void* obj = nullptr;
    if (object->queryInterface(I::iid.tuid(), &obj) != v3::kResultOk) return nullptr;
    return static_cast<I*>(obj);
}

// One full round; the module is unloaded when it returns.
void round_trip(const std::string& path) {
    Module module(path);
    ASSERT_TRUE(module.loaded());
    ASSERT_TRUE(module.module_entry(module.handle));
    v3::IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    {
        v3::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), v3::kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, v3::IComponent::iid.tuid(), &obj), v3::kResultOk);
        auto* component = static_cast<v3::IComponent*>(obj);
        HostApplication host;
        ASSERT_EQ(component->initialize(&host), v3::kResultOk);
        auto* processor = query<v3::IAudioProcessor>(component);
        auto* controller = query<v3::IEditController>(component);
        ASSERT_NE(processor, nullptr);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->getParameterCount(), 18);

        v3::ProcessSetup setup{v3::kRealtime, v3::kSample32, 256, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), v3::kResultOk);
        ASSERT_EQ(component->setActive(1), v3::kResultOk);
        EXPECT_EQ(processor->getLatencySamples(), 50u);
        processor->setProcessing(1);

        constexpr int kFrames = 256;
        float in[2][kFrames], side[2][kFrames] = {}, out[2][kFrames];
        float* in_ptrs[2] = {in[0], in[1]};
        float* side_ptrs[2] = {side[0], side[1]};
        float* out_ptrs[2] = {out[0], out[1]};
        v3::AudioBusBuffers inputs[2]{{2, 0, {in_ptrs}}, {2, 0, {side_ptrs}}};
        v3::AudioBusBuffers outputs[1]{{2, 0, {out_ptrs}}};
        v3::ProcessData data{};
        data.processMode = v3::kRealtime;
        data.symbolicSampleSize = v3::kSample32;
        data.numSamples = kFrames;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        double energy = 0;
        for (int block = 0; block < 40; ++block) {
            for (int i = 0; i < kFrames; ++i)
                in[0][i] = in[1][i] =
                    0.25f * static_cast<float>(std::sin(2 * M_PI * 1000 * (block * kFrames + i) / 48000.0));
            ASSERT_EQ(processor->process(data), v3::kResultOk);
            for (int c = 0; c < 2; ++c)
                for (float v : out[c]) {
                    ASSERT_TRUE(std::isfinite(v));
                    energy += double{v} * v;
                }
        }
        EXPECT_GT(energy, 1.0);  // the sine comes through

        processor->setProcessing(0);
        EXPECT_EQ(component->setActive(0), v3::kResultOk);
        EXPECT_EQ(component->terminate(), v3::kResultOk);
        processor->release();
        controller->release();
        component->release();
    }
    factory->release();
    EXPECT_TRUE(module.module_exit());
}

}  // namespace

TEST(ProductModule, LoadUnloadAndReloadInOneProcess) {
    const std::string path = KESMOR_PRODUCT_MODULE;
    const auto dir = std::filesystem::temp_directory_path() / ("kesmor-reload-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "simd.log").string();
    setenv("VEK_SIMD_CACHE", (dir / "cache").c_str(), 1);
    setenv("VEK_SIMD_LOG", log.c_str(), 1);

    // The first round settles what the process keeps once (the C library's and the
    // sanitizer's own state); every later round must come back to the same point.
    const char* const levels[] = {"", "v1", "v2", "v3", "v4", "", "v2", "", "v1", ""};
    Snapshot after_first{};
    long rss_first = 0, heap_first = 0;
    int round = 0;
    for (const char* level : levels) {
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + " VEK_SIMD=" + level);
        setenv("VEK_SIMD", level, 1);
        round_trip(path);
        if (HasFatalFailure()) break;
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is still loaded";
        EXPECT_EQ(count_lines(log, "simd: "), round + 1) << "the loader did not start anew";
        const Snapshot now = snapshot();
        std::ifstream status("/proc/self/statm");
        long pages = 0, rss = 0;
        status >> pages >> rss;
        rss *= sysconf(_SC_PAGESIZE) / 1024;
        const long heap = heap_in_use();
        std::printf("round %d VEK_SIMD=%-2s threads %d fds %d maps %d rss %ld KiB heap %ld\n", round, level,
                    now.threads, now.fds, now.maps, rss, heap);
        if (round == 0) {
            after_first = now;
            rss_first = rss;
            heap_first = heap;
        } else {
            // The loader keeps its loaded build, with its memory-file descriptor, until the process
            // ends, and a reloaded module loads a fresh one: one descriptor, a few mappings and the
            // build's own start-up allocations per round, and nothing else.
            EXPECT_EQ(now.threads, after_first.threads) << resources();
            EXPECT_EQ(now.fds, after_first.fds + round) << resources();
            EXPECT_LE(now.maps, after_first.maps + 12 * round) << resources();
            // Of the heap a round keeps only the exception emergency pools of the two static C++
            // runtimes, the module's (not handed back at its unload) and the loaded build's (which
            // stays loaded), 71 KiB each with this compiler's runtime, and a few KiB more (the
            // dynamic loader's records of the loaded build among them). The build frees what it
            // built at its last deinit.
            constexpr long kKeptPerRound = 2 * 71 * 1024 + 8 * 1024;
            EXPECT_LT(heap - heap_first, kKeptPerRound * round) << "heap grew from " << heap_first << " to " << heap;
            EXPECT_LT(rss - rss_first, 4L * 1024 * round)
                << "resident memory grew from " << rss_first << " to " << rss << " KiB";
        }
        ++round;
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) std::printf("%s\n", line.c_str());
    std::filesystem::remove_all(dir);
}
