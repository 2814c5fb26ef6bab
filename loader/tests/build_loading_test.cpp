#include "kesmor/loader/build_loading.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "kesmor/loader/build_image.hpp"
#include "kesmor/loader/test_points.hpp"

namespace kesmor::loader {
namespace {

using test::ChildOutcome;
using test::run_in_child;
using test::TempDir;

// Rows of the test table (see the loader's CMakeLists.txt).
const BuildImage& kNotElf = BUILD_IMAGES[0];
// These rows are picked by position, so reordering the test table changes which build each name
// stands for.
const BuildImage& kNoEntry = BUILD_IMAGES[1];
const BuildImage& kGood = BUILD_IMAGES[3];

// The descriptor number differs from run to run, so any digits are accepted; the rest of the
// message must match in full.
const std::regex kDlopenNotElf("dlopen: /proc/self/fd/[0-9]+: invalid ELF header");

// The size is passed along because a binary image contains zero bytes, at which a plain C string
// would end.
std::string image_text(const BuildImage& row) {
    return std::string(reinterpret_cast<const char*>(row.image), row.size);
}

// The file name comes from the digest alone, so a row with another digest gets another file.
std::string cache_name(const BuildImage& row) { return std::string(row.digest) + ".so"; }

// The count includes ".", ".." and the descriptor opendir itself uses. That surplus is the same
// each time, so only the difference between two counts means anything.
int open_descriptor_count() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

// Hidden names are kept, since the temporary files start with a dot and a leftover one has to show
// up. A folder that cannot be opened gives an empty set.
std::set<std::string> folder_listing(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Turns a result into one line that a child can report. A success without an entry gets its own
// wording, so it cannot pass for "loaded".
std::string describe(const CacheLoadResult& r) {
    switch (r.failure) {
        case CacheFailure::none: return r.entry != nullptr ? "loaded" : "loaded without entry";
        case CacheFailure::cache: return "cache error: " + r.message;
        case CacheFailure::load: return "load error: " + r.message;
    }
    // Reached only if failure holds a value outside the three above.
    return "?";
}

// The memory file cannot be had, so each row goes the cache way.
int no_memfd(const char*, unsigned int) {
    // ENOSYS is what a kernel without the call reports.
    errno = ENOSYS;
    return -1;
}

TEST(CacheDir, FromTheEnvironment) {
    const ChildOutcome outcome = run_in_child([] {
        struct Case {
            const char* cache;  // null = unset
            const char* xdg;
            const char* home;
        };
        const Case cases[] = {
            {"/c/x", "/xdg", "/home/u"},    {"", "/xdg", "/home/u"},     {"rel/dir/", nullptr, nullptr},
            {nullptr, "/xdg", "/home/u"},   {nullptr, "/xdg/", nullptr}, {nullptr, "", "/home/u"},
            {nullptr, nullptr, "/home/u/"}, {nullptr, nullptr, ""},      {nullptr, nullptr, "/"},
            {nullptr, "", nullptr},         {nullptr, nullptr, nullptr},
        };
        std::string report;
        for (const Case& c : cases) {
            test::clear_loader_environment();
            if (c.cache) ::setenv("VEK_SIMD_CACHE", c.cache, 1);
            if (c.xdg) ::setenv("XDG_CACHE_HOME", c.xdg, 1);
            if (c.home) ::setenv("HOME", c.home, 1);
            const Result<std::string> dir = cache_dir();
            report += (dir.ok() ? "[" + dir.value() + "]" : "error: " + dir.error()) + "\n";
        }
        return report;
    });
    // Worked out from the folder rules: VEK_SIMD_CACHE as it is, else XDG_CACHE_HOME/VEK/simd
    // when not empty, else HOME/.cache/VEK/simd, one "/" per join.
    EXPECT_EQ(outcome.output,
              "[/c/x]\n"
              "[]\n"
              "[rel/dir/]\n"
              "[/xdg/VEK/simd]\n"
              "[/xdg/VEK/simd]\n"
              "[/home/u/.cache/VEK/simd]\n"
              "[/home/u/.cache/VEK/simd]\n"
              "[.cache/VEK/simd]\n"
              "[/.cache/VEK/simd]\n"
              "error: nie je priečinok cache (LOCALAPPDATA / HOME)\n"
              "error: nie je priečinok cache (LOCALAPPDATA / HOME)\n");
}

TEST(LoadFromMemory, LoadsTheEntryOrReportsWhyNot) {
    const ChildOutcome outcome = run_in_child([] {
        std::string report;
        const EntryResult good = load_from_memory(kGood);
        report += good.ok() && good.value()->init != nullptr ? "good: entry\n" : "good: " + good.error() + "\n";
        const EntryResult no_entry = load_from_memory(kNoEntry);
        report += "no entry: " + (no_entry.ok() ? std::string("entry") : no_entry.error()) + "\n";

        // A memory file that the dynamic loader refuses is closed again.
        const int before = open_descriptor_count();
        const EntryResult not_elf = load_from_memory(kNotElf);
        report += std::regex_match(not_elf.ok() ? "" : not_elf.error(), kDlopenNotElf) ? "not elf: refused\n"
                                                                                       : "not elf: unexpected\n";
        report += open_descriptor_count() == before ? "descriptor closed\n" : "descriptor left open\n";
        return report;
    });
    EXPECT_EQ(outcome.output, "good: entry\nno entry: verzia nemá clap_entry\nnot elf: refused\ndescriptor closed\n");
}

// Filled in the child, so it has to be turned into text there; the parent's copy stays empty.
std::vector<unsigned int> g_memfd_flags;

// A kernel from before executable memory-file flags: it rejects MFD_EXEC.
int memfd_without_exec_flag(const char* name, unsigned int flags) {
    // Recorded before the check, so that refused attempts appear in the report as well.
    g_memfd_flags.push_back(flags);
    // 0x10 is MFD_EXEC. Any name other than "vek-simd" is refused as well, so the test also pins
    // the name.
    if (std::string(name) != "vek-simd" || (flags & 0x10U) != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::memfd_create(name, flags);
}

// A descriptor that cannot be written.
int read_only_memfd(const char*, unsigned int) { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Three failures in turn: a flag the kernel does not know, which must lead to a second attempt
// without it, no memory file at all, and one that cannot be written. The last two must give an
// error naming the step that failed.
TEST(LoadFromMemory, MemoryFileFailures) {
    const ChildOutcome outcome = run_in_child([] {
        std::string report;
        test_points::use_memfd_create(memfd_without_exec_flag);
        const EntryResult retried = load_from_memory(kGood);
        report += retried.ok() ? "loaded" : retried.error();
        for (unsigned int flags : g_memfd_flags) {
            report += ' ';
            report += std::to_string(flags);
        }

        test_points::use_memfd_create(no_memfd);
        const EntryResult none = load_from_memory(kGood);
        report += '\n';
        report += none.ok() ? std::string("loaded") : none.error();

        // Opening succeeds here and the first write fails, so this is the case where a descriptor
        // could be left behind.
        test_points::use_memfd_create(read_only_memfd);
        const int before = open_descriptor_count();
        const EntryResult unwritable = load_from_memory(kGood);
        report += '\n';
        report += unwritable.ok() ? std::string("loaded") : unwritable.error();
        report += open_descriptor_count() == before ? ", closed" : ", left open";
        return report;
    });
    // First MFD_CLOEXEC | MFD_EXEC (0x11), then MFD_CLOEXEC (0x1) alone.
    EXPECT_EQ(outcome.output, "loaded 17 1\nmemfd_create\nmemfd write, closed");
}

// A null handle makes the lookup report the pending dlerror text. With nothing pending the message
// is "?"; after a failed dlopen it is that call's text, made valid UTF-8.
TEST(FindClapEntry, NullHandleReportsTheLoadersMessage) {
    const ChildOutcome outcome = run_in_child([] {
        (void)::dlerror();  // nothing pending
        const EntryResult no_message = find_clap_entry(nullptr);
        // The message carries the path's bytes, which are not UTF-8 here.
        void* handle = ::dlopen("/nonexistent-kesmor/\xFF\xFE.so", RTLD_NOW);
        // Must directly follow the dlopen: dlerror hands out the latest message once, and another
        // dynamic loader call in between could replace or clear it.
        const EntryResult bad_bytes = find_clap_entry(handle);
        return no_message.error() + "\n" + bad_bytes.error();
    });
    // glibc's message for a missing file: "<path>: cannot open shared object file: <strerror>";
    // each invalid byte becomes U+FFFD.
    EXPECT_EQ(outcome.output,
              "dlopen: ?\n"
              "dlopen: /nonexistent-kesmor/\xEF\xBF\xBD\xEF\xBF\xBD.so: cannot open shared object file: "
              "No such file or directory");
}

// Runs `body` in a child whose cache folder is `cache` (VEK_SIMD_CACHE) and that has no memory file.
ChildOutcome run_with_cache(const std::string& cache, const std::function<std::string()>& body) {
    // Capturing by reference is enough, because the body has finished by the time the outcome is
    // returned.
    return run_in_child([&] {
        test::clear_loader_environment();
        ::setenv("VEK_SIMD_CACHE", cache.c_str(), 1);
        test_points::use_memfd_create(no_memfd);
        return body();
    });
}

TEST(LoadFromCache, ColdCacheCreatesTheFoldersAndAVerifiedCopy) {
    TempDir temp;
    const std::string cache = temp / "a/b/simd";
    const ChildOutcome outcome = run_with_cache(cache, [] {
        ::umask(0);  // the modes below are then exactly the ones asked for
        return describe(load_from_cache(kGood));
    });
    EXPECT_EQ(outcome.output, "loaded");
    EXPECT_EQ(test::read_file(cache + "/" + cache_name(kGood)), image_text(kGood));
    EXPECT_EQ(folder_listing(cache), std::set<std::string>{cache_name(kGood)});  // no temporary file left
    // Every created folder and the copy (the renamed temporary file) are the owner's alone.
    for (const std::string& made : {temp / "a", temp / "a/b", cache, cache + "/" + cache_name(kGood)}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

// A damaged copy under the right name must be noticed by its content, replaced, and then loaded in
// the same call.
TEST(LoadFromCache, CopyWithOneByteChangedIsRewrittenAndUsed) {
    TempDir temp;
    const std::string copy = temp / cache_name(kGood);
    std::string damaged = image_text(kGood);
    // Flips a single bit and keeps the length, so a comparison of sizes alone would not notice the
    // damage.
    damaged[damaged.size() / 2] ^= 0x01;
    test::write_file(copy, damaged);
    const ChildOutcome outcome = run_with_cache(temp.path(), [] { return describe(load_from_cache(kGood)); });
    EXPECT_EQ(outcome.output, "loaded");
    EXPECT_EQ(test::read_file(copy), image_text(kGood));
    EXPECT_EQ(folder_listing(temp.path()), std::set<std::string>{cache_name(kGood)});
}

// A cache folder in which nothing can be written: read-only bits, and, when the tests run as
// root (which ignores them), a child that has given up root.
ChildOutcome run_in_read_only_cache(const std::string& cache, const std::function<std::string()>& body) {
    ::chmod(cache.c_str(), 0555);
    // Root is given up inside the child, after the parent has prepared the folder. If that fails
    // the body does not run, and the text returned instead makes the caller's comparison fail with
    // the reason.
    return run_with_cache(cache, [&] { return test::drop_root_in_child() ? body() : "could not give up root"; });
}

TEST(LoadFromCache, CorrectCopyInReadOnlyFolderIsUsedWithoutAWrite) {
    TempDir temp;
    const std::string cache = temp / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
    const std::string copy = cache + "/" + cache_name(kGood);
    test::write_file(copy, image_text(kGood));
    ::chmod(copy.c_str(), 0444);
    struct stat before {};
    ASSERT_EQ(::stat(copy.c_str(), &before), 0);

    const ChildOutcome outcome = run_in_read_only_cache(cache, [] { return describe(load_from_cache(kGood)); });
    EXPECT_EQ(outcome.output, "loaded");
    struct stat after {};
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(folder_listing(cache), std::set<std::string>{cache_name(kGood)});
}

// The copy has to be replaced but cannot be, so the load must fail with the error from creating
// the temporary file and leave the wrong copy as it was.
TEST(LoadFromCache, WrongCopyInReadOnlyFolderFailsWithTheTemporaryFilesError) {
    TempDir temp;
    const std::string cache = temp / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
    const std::string copy = cache + "/" + cache_name(kGood);
    // Written before the folder becomes read-only.
    test::write_file(copy, "not the build");

    const ChildOutcome outcome = run_in_read_only_cache(cache, [] { return describe(load_from_cache(kGood)); });
    // Creating the hidden temporary file is refused (EACCES, errno 13).
    EXPECT_EQ(outcome.output, "cache error: Permission denied (os error 13)");
    EXPECT_EQ(test::read_file(copy), "not the build");
    EXPECT_EQ(folder_listing(cache), std::set<std::string>{cache_name(kGood)});
}

// An empty VEK_SIMD_CACHE is a relative path with nothing in it, so the copy goes straight into
// the current folder and not below the root.
TEST(LoadFromCache, EmptyCacheVariableMeansTheWorkingFolder) {
    TempDir temp;
    const ChildOutcome outcome = run_with_cache("", [&] {
        // Changes the folder in the child only. The explicit std::string gives both returns the
        // same type, which the lambda's deduced return type needs.
        if (::chdir(temp.path().c_str()) != 0) return std::string("chdir failed");
        return describe(load_from_cache(kGood));
    });
    EXPECT_EQ(outcome.output, "loaded");
    EXPECT_EQ(folder_listing(temp.path()), std::set<std::string>{cache_name(kGood)});
    EXPECT_EQ(test::read_file(temp / cache_name(kGood)), image_text(kGood));
}

// The slash at the end of XDG_CACHE_HOME must not be doubled in the joined path.
TEST(LoadFromCache, CacheHomeEndingInSlash) {
    TempDir temp;
    // run_with_cache does not fit here: it sets VEK_SIMD_CACHE, which would take precedence over
    // XDG_CACHE_HOME.
    const ChildOutcome outcome = run_in_child([&] {
        test::clear_loader_environment();
        ::setenv("XDG_CACHE_HOME", (temp.path() + "/").c_str(), 1);
        test_points::use_memfd_create(no_memfd);
        const Result<std::string> dir = cache_dir();
        return (dir.ok() ? dir.value() : dir.error()) + "\n" + describe(load_from_cache(kGood));
    });
    EXPECT_EQ(outcome.output, temp.path() + "/VEK/simd\nloaded");
    EXPECT_TRUE(test::file_exists(temp / ("VEK/simd/" + cache_name(kGood))));
}

// The link points to a file outside the cache. Writing through it would overwrite that file's
// "precious" with the build, so its content afterwards shows whether the link was followed.
TEST(LoadFromCache, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
    TempDir temp;
    const std::string cache = temp / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
    test::write_file(temp / "victim", "precious");
    const ChildOutcome outcome = run_with_cache(cache, [&] {
        // Built inside the child because the name contains the process number, and the loading
        // process is the child. The form is a dot, the copy's name, the number and ".tmp".
        const std::string temp_name = cache + "/." + cache_name(kGood) + "." + std::to_string(::getpid()) + ".tmp";
        if (::symlink((temp / "victim").c_str(), temp_name.c_str()) != 0) return std::string("symlink failed");
        return describe(load_from_cache(kGood));
    });
    EXPECT_EQ(outcome.output, "loaded");
    EXPECT_EQ(test::read_file(temp / "victim"), "precious");
    EXPECT_EQ(test::read_file(cache + "/" + cache_name(kGood)), image_text(kGood));
    // The link sat exactly at the hidden per-process name: it was replaced and renamed away.
    EXPECT_EQ(folder_listing(cache), std::set<std::string>{cache_name(kGood)});
}

// What may sit at the cached name besides a copy. Each is refused at once, without blocking
// and without reading more than the build's size, and the copy is then written as for a cold
// cache; only a folder cannot be replaced by the fresh copy.
TEST(LoadFromCache, WhatSitsAtTheCachedNameIsNotTrustedUnlessARegularFileOfTheBuildsSize) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, const std::string& temp)> plant;
        const char* outcome;  // of load_from_cache
    };
    const Case cases[] = {
        // No writer ever opens it: a blocking open would wait for ever.
        {"fifo without a writer",
         [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0600) == 0; }, "loaded"},
        // Followed, it would be read until memory runs out.
        {"link to /dev/zero",
         [](const std::string& path, const std::string&) { return ::symlink("/dev/zero", path.c_str()) == 0; },
         "loaded"},
        // A link is refused even when it leads to a correct copy: the name itself must be the copy.
        {"link to a correct copy",
         [](const std::string& path, const std::string& temp) {
             test::write_file(temp + "/elsewhere.so", image_text(kGood));
             return ::symlink((temp + "/elsewhere.so").c_str(), path.c_str()) == 0;
         },
         "loaded"},
        // 64 GiB of holes: reading it would take minutes and all memory.
        {"sparse file of 64 GiB",
         [](const std::string& path, const std::string&) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             const bool made = fd >= 0 && ::ftruncate(fd, off_t{64} << 30) == 0;
             if (fd >= 0) ::close(fd);
             return made;
         },
         "loaded"},
        {"copy with one byte more",
         [](const std::string& path, const std::string&) {
             test::write_file(path, image_text(kGood) + "x");
             return true;
         },
         "loaded"},
        // rename(2) does not put a file over a folder (EISDIR, errno 21).
        {"folder", [](const std::string& path, const std::string&) { return ::mkdir(path.c_str(), 0700) == 0; },
         "cache error: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const std::string cache = temp / "cache";
        ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
        const std::string path = cache + "/" + cache_name(kGood);
        ASSERT_TRUE(c.plant(path, temp.path())) << c.name;
        const ChildOutcome outcome = run_with_cache(cache, [&] {
            // A hang or a runaway read ends the child instead of the test run.
            ::alarm(20);
            const int before = open_descriptor_count();
            const int fd = open_verified_copy(path, kGood.digest, kGood.size);
            std::string report = fd < 0 ? "refused" : "accepted";
            report += open_descriptor_count() == before ? ", nothing left open\n" : ", descriptor left open\n";
            return report + describe(load_from_cache(kGood));
        });
        EXPECT_TRUE(outcome.exited_normally) << c.name << ": the child did not finish";
        EXPECT_EQ(outcome.output, std::string("refused, nothing left open\n") + c.outcome) << c.name;
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << c.name;
        if (std::string(c.outcome) == "loaded") {
            // The fresh copy took the name's place: a regular file, nothing was written through a link.
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kGood.size) << c.name;
            // read only when that can neither block nor take all memory
            if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == kGood.size) {
                EXPECT_EQ(test::read_file(path), image_text(kGood)) << c.name;
            }
        } else {
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        }
        EXPECT_EQ(folder_listing(cache), std::set<std::string>{cache_name(kGood)}) << c.name;
    }
}

TEST(LoadFromCache, Failures) {
    TempDir temp;
    test::write_file(temp / "plain-file", "x");
    // Same bytes as the good build, but a digest of something else: the fresh copy never verifies.
    BuildImage wrong_digest = kGood;
    wrong_digest.digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

    const ChildOutcome outcome = run_in_child([&] {
        test::clear_loader_environment();
        std::string report;
        ::setenv("VEK_SIMD_CACHE", (temp / "plain-file/simd").c_str(), 1);
        report += describe(load_from_cache(kGood)) + "\n";
        ::setenv("VEK_SIMD_CACHE", (temp / "cache").c_str(), 1);
        report += describe(load_from_cache(wrong_digest)) + "\n";
        // A verified copy that loads without clap_entry keeps its descriptor; one that the
        // dynamic loader refuses has it closed.
        int before = open_descriptor_count();
        report += describe(load_from_cache(kNoEntry));
        report += ", descriptors +" + std::to_string(open_descriptor_count() - before) + "\n";
        before = open_descriptor_count();
        const CacheLoadResult not_elf = load_from_cache(kNotElf);
        report += not_elf.failure == CacheFailure::load && std::regex_match(not_elf.message, kDlopenNotElf)
                      ? "load error: not elf"
                      : describe(not_elf);
        report += ", descriptors +" + std::to_string(open_descriptor_count() - before) + "\n";
        test::clear_loader_environment();
        report += describe(load_from_cache(kGood));
        return report;
    });
    EXPECT_EQ(outcome.output,
              "cache error: Not a directory (os error 20)\n"  // ENOTDIR: the folder would lie under a file
              "cache error: kópia v cache nesedí so SHA-256\n"
              "load error: verzia nemá clap_entry, descriptors +1\n"
              "load error: not elf, descriptors +0\n"
              "cache error: nie je priečinok cache (LOCALAPPDATA / HOME)");
    // The unverifiable copy stays in place under its name; the temporary files are gone.
    EXPECT_EQ(folder_listing(temp / "cache"), (std::set<std::string>{std::string(wrong_digest.digest) + ".so",
                                                                     cache_name(kNoEntry), cache_name(kNotElf)}));
}

}  // namespace
}  // namespace kesmor::loader
