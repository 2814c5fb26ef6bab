/*
 * Checks the loader's entry from outside: what its calls return, which of them reach the loaded
 * build, and the exact text it logs. Nearly all scenarios run in a forked child that sets the
 * environment, the fake processor and the memory-file hook before the first init, then returns its
 * observations as one string. The parent compares that string and the log left in the temporary
 * folder. The expectations stay in the parent because a failure recorded in the child's memory
 * would not reach the parent's test result.
 */
#include "kesmor/loader/loader_entry.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "kesmor/loader/test_points.hpp"
#include "test_build.h"

namespace kesmor::loader {
namespace {

using test::ChildOutcome;
using test::run_in_child;
using test::TempDir;

// The test table holds, for levels 4, 3, 2, 1: a file that is not ELF, a shared object
// without clap_entry, a build whose init returns false, and a working build.

constexpr const char* kPluginPath = "/usr/lib/vst3/KES-MOR.vst3/Contents/x86_64-linux/KES-MOR.so";

// Asks the loaded build through the loader's own get_factory, so the query itself raises
// get_factory_calls by one. The result is null while no build is loaded. It points at the build's
// live counters, so later reads through the same pointer see later calls.
const kesmor_test_build_counters_t* build_counters() {
    return static_cast<const kesmor_test_build_counters_t*>(loader_entry.get_factory(KESMOR_TEST_COUNTERS_ID));
}

std::string yes_no(bool value) { return value ? "true" : "false"; }

// Fails the way a kernel without memfd_create does, which leaves the loader only its cache folder.
int no_memfd(const char*, unsigned int) {
    errno = ENOSYS;
    return -1;
}

// Creation succeeds, but writing to a read-only descriptor fails, so this reaches the "memfd
// write" failure instead of the "memfd_create" one.
int read_only_memfd(const char*, unsigned int) { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Raised in the child's copy of the process, so a body has to report it itself; the parent's value
// stays 0.
int g_memfd_calls = 0;
int counting_memfd(const char* name, unsigned int flags) {
    ++g_memfd_calls;
    return ::memfd_create(name, flags);
}

// A child with a fake CPU, its own cache folder and the log file in `temp`.
ChildOutcome run_scenario(const TempDir& temp, Level cpu, const std::function<std::string()>& body) {
    return run_in_child([&] {
        test::clear_loader_environment();
        ::setenv("VEK_SIMD_CACHE", (temp / "cache").c_str(), 1);
        ::setenv("VEK_SIMD_LOG", (temp / "simd.log").c_str(), 1);
        // The probe is in place before the body can call init. The body runs last, so its own
        // setenv and unsetenv calls override the defaults above.
        test::use_fake_cpu_of_level(cpu);
        return body();
    });
}

// Reads only static data of the entry, so it needs no child and no init.
TEST(LoaderEntry, DeclaresInterfaceVersion122) {
    EXPECT_EQ(loader_entry.clap_version.major, 1u);
    EXPECT_EQ(loader_entry.clap_version.minor, 2u);
    EXPECT_EQ(loader_entry.clap_version.revision, 2u);
}

// A refused init is not a load failure: the walk ends at v2, and the working v1 row is never
// tried.
TEST(LoaderEntry, WalksDownFromTheHighestLevelWithEachFailure) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 4, [] {
        std::string report = "init " + yes_no(loader_entry.init(kPluginPath));
        // The build whose init refused stays loaded: the next init goes to it again, unlogged.
        report += ", again " + yes_no(loader_entry.init(kPluginPath));
        const kesmor_test_build_counters_t* counters = build_counters();
        if (counters == nullptr) return report + ", no build";
        loader_entry.deinit();  // no successful init to undo
        report += ", build init " + std::to_string(counters->init_calls) + ", deinit " +
                  std::to_string(counters->deinit_calls);
        return report;
    });
    // Both inits reached the same build, hence 2. Neither succeeded, so the deinit was not passed
    // on.
    EXPECT_EQ(outcome.output, "init false, again false, build init 2, deinit 0");
    const std::string log = test::read_file(temp / "simd.log");
    // A failed row gives two reasons, first for the memory file, then for the cache copy.
    // Descriptor numbers vary, so they are matched as digits. The whole log must match, which also
    // proves that the second init added no line.
    const std::regex expected(
        "simd: procesor v4, použiteľné v4, "
        "v4 zlyhala: dlopen: /proc/self/fd/[0-9]+: invalid ELF header; dlopen: /proc/self/fd/[0-9]+: invalid ELF "
        "header, "
        "v3 zlyhala: verzia nemá clap_entry; verzia nemá clap_entry, "
        "verzia v2 \\(memfd\\)\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// The processor offers v3 and VEK_SIMD lowers that to v2, so the walk starts at v2 and the log
// holds no failure for the v3 row.
TEST(LoaderEntry, LogExampleLevel3LoweredToV2) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 3, [] {
        ::setenv("VEK_SIMD", "v2", 1);
        ::umask(0);
        // The log file is created during init, so the mask has to be cleared before it; a mask of
        // 022 would turn 0666 into 0644.
        return yes_no(loader_entry.init(kPluginPath));
    });
    EXPECT_EQ(outcome.output, "false");  // the v2 row of the test table refuses its init
    EXPECT_EQ(test::read_file(temp / "simd.log"), "simd: procesor v3, použiteľné v2, verzia v2 (memfd)\n");
    struct stat st {};
    ASSERT_EQ(::stat((temp / "simd.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);  // created readable and writable for all, before the mask
}

// At level 1 only the last row is eligible, and with both ways of materialising it blocked no
// build can be loaded.
TEST(LoaderEntry, LogExampleNoMemoryFileNoCacheFolder) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 1, [] {
        ::unsetenv("VEK_SIMD_CACHE");  // and neither XDG_CACHE_HOME nor HOME
        test_points::use_memfd_create(no_memfd);
        std::string report = yes_no(loader_entry.init(kPluginPath));
        report += " " + yes_no(loader_entry.get_factory("clap.plugin-factory") != nullptr);
        loader_entry.deinit();
        // With no build loaded, the next init walks the table again and logs again.
        report += " " + yes_no(loader_entry.init(kPluginPath));
        return report;
    });
    EXPECT_EQ(outcome.output, "false false false");
    const std::string line =
        "simd: procesor v1, použiteľné v1, v1 zlyhala: memfd_create; cache: nie je priečinok cache "
        "(LOCALAPPDATA / HOME), ŽIADNA verzia\n";
    // Two equal lines show that the log is appended to and that a failed walk is not remembered.
    EXPECT_EQ(test::read_file(temp / "simd.log"), line + line);
}

// Follows one build through repeated init and deinit, comparing what the loader returns with what
// the build counted.
TEST(LoaderEntry, ForwardsAndCountsInitAndDeinit) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 4, [] {
        ::setenv("VEK_SIMD", "v1", 1);
        test_points::use_memfd_create(counting_memfd);
        std::string report;
        report += "factory before init " + yes_no(loader_entry.get_factory("clap.plugin-factory") != nullptr);
        loader_entry.deinit();  // nothing loaded: nothing happens
        report += "\ninit " + yes_no(loader_entry.init(kPluginPath));
        const std::string log_after_first = test::read_file(::getenv("VEK_SIMD_LOG"));
        report += ", init " + yes_no(loader_entry.init(kPluginPath));
        report += ", log unchanged " + yes_no(test::read_file(::getenv("VEK_SIMD_LOG")) == log_after_first);
        // Two inits but one memory file: the second went to the build already loaded.
        report += ", memory files " + std::to_string(g_memfd_calls);
        const kesmor_test_build_counters_t* counters = build_counters();
        if (counters == nullptr) return report + ", no build";
        report += "\nbuild init " + std::to_string(counters->init_calls) + " with " + counters->last_plugin_path;
        report += "\nplug-in factory forwarded " +
                  yes_no(loader_entry.get_factory("clap.plugin-factory") == counters->plugin_factory);
        // The test build knows two ids only and answers null for this one.
        report += ", vst3/1 " + yes_no(loader_entry.get_factory("clap.plugin-factory-info-as-vst3/1") != nullptr);
        for (int i = 0; i < 3; ++i) loader_entry.deinit();  // the third has no init left to undo
        report += "\nbuild deinit " + std::to_string(counters->deinit_calls);
        // Earlier queries, including the one in build_counters, have already raised this count, so
        // only the difference isolates the single call that follows.
        const int asked = counters->get_factory_calls;
        report += ", factory after deinit " +
                  yes_no(loader_entry.get_factory("clap.plugin-factory") == counters->plugin_factory);
        report += ", forwarded " + std::to_string(counters->get_factory_calls - asked);
        // After the count is back at 0 a new init is counted again, still without reloading.
        report += "\ninit " + yes_no(loader_entry.init(kPluginPath));
        loader_entry.deinit();
        // Two inits and two deinits came before; this extra pair makes 3 and 3.
        report += ", build init " + std::to_string(counters->init_calls) + ", deinit " +
                  std::to_string(counters->deinit_calls);
        return report;
    });
    EXPECT_EQ(outcome.output, std::string("factory before init false\n"
                                          "init true, init true, log unchanged true, memory files 1\n"
                                          "build init 2 with ") +
                                  kPluginPath +
                                  "\nplug-in factory forwarded true, vst3/1 false\n"
                                  "build deinit 2, factory after deinit true, forwarded 1\n"
                                  "init true, build init 3, deinit 3");
    EXPECT_EQ(test::read_file(temp / "simd.log"), "simd: procesor v4, použiteľné v1, verzia v1 (memfd)\n");
}

// v3 fails twice, on the memory-file write and then because its cache copy has no clap_entry. The
// v2 cache copy loads, so its own write failure is not logged; init is still false because that
// build refuses.
TEST(LoaderEntry, FallsBackToTheCacheRowByRow) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 4, [] {
        ::setenv("VEK_SIMD", "v3", 1);
        test_points::use_memfd_create(read_only_memfd);
        return yes_no(loader_entry.init(kPluginPath));
    });
    EXPECT_EQ(outcome.output, "false");
    EXPECT_EQ(test::read_file(temp / "simd.log"),
              "simd: procesor v4, použiteľné v3, v3 zlyhala: memfd write; verzia nemá clap_entry, verzia v2 (cache)\n");
}

TEST(LoaderEntry, ConcurrentInitsLoadOnce) {
    TempDir temp;
    const ChildOutcome outcome = run_scenario(temp, 4, [] {
        ::setenv("VEK_SIMD", "1", 1);
        std::vector<std::thread> threads;
        std::atomic<int> succeeded{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] { succeeded += loader_entry.init(kPluginPath) ? 1 : 0; });
        }
        // The threads refer to the local counter, so all must finish before it is read or goes out
        // of scope.
        for (std::thread& t : threads) t.join();
        // With no build the report shows -1, which cannot be mistaken for a build that received 0
        // calls.
        const kesmor_test_build_counters_t* counters = build_counters();
        return std::to_string(succeeded.load()) + " " + std::to_string(counters ? counters->init_calls : -1);
    });
    // Each of the 8 inits succeeded and was passed on to the build; the single log line below
    // shows that the table was walked once.
    EXPECT_EQ(outcome.output, "8 8");
    EXPECT_EQ(test::read_file(temp / "simd.log"), "simd: procesor v4, použiteľné v1, verzia v1 (memfd)\n");
}

// Does not use run_scenario, which would place the cache and the log inside the folder whose
// content is checked here.
TEST(LoaderEntry, LogFileProblemsChangeNothing) {
    struct Case {
        const char* what;
        const char* log;  // relative to the scenario's folder; null = unset
    };
    const Case cases[] = {
        {"empty value", ""},
        {"a directory", "folder"},
        {"a path in a missing folder", "missing/simd.log"},
        {"unset", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        // A separate folder keeps cache files out of the listing of temp.
        TempDir cache;
        // Serves as the log path in the directory case, and is the one entry expected to remain in
        // every case.
        ASSERT_EQ(::mkdir((temp / "folder").c_str(), 0755), 0);
        const ChildOutcome outcome = run_in_child([&] {
            test::clear_loader_environment();
            ::setenv("VEK_SIMD_CACHE", cache.path().c_str(), 1);
            ::setenv("HOME", temp.path().c_str(), 1);
            ::setenv("VEK_SIMD", "v1", 1);
            // Null leaves the variable unset, as cleared above. The empty value is passed as it
            // is, because joining it to temp would name the folder itself.
            if (c.log != nullptr) {
                ::setenv("VEK_SIMD_LOG", c.log[0] == '\0' ? "" : (temp / c.log).c_str(), 1);
            }
            // A relative (empty) log path would land in the working folder.
            if (::chdir(temp.path().c_str()) != 0) return std::string("chdir failed");
            return yes_no(loader_entry.init(kPluginPath));
        });
        EXPECT_EQ(outcome.output, "true");
        std::vector<std::string> left;
        // HOME and the working folder are both temp, so a log file written to either by mistake
        // would show up in this listing.
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp.path())) {
            left.push_back(e.path().lexically_relative(temp.path()).string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"folder"});
    }
}

}  // namespace
}  // namespace kesmor::loader
