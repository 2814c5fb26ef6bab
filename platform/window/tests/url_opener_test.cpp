// The web opener with fake openers on PATH that record the arguments they get.

#include "kesmor/window/url_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kesmor::window {
namespace {

namespace fs = std::filesystem;

// Points PATH at a private directory of small shell scripts, so that opener names resolve to
// fakes. Each fake writes its arguments to a file that recorded() reads back, which shows what was
// started and with which arguments. PATH belongs to the whole process, so SetUp saves it and
// TearDown restores it before deleting the directory.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; leftovers under the
        // same name are cleared first.
        dir_ = fs::temp_directory_path() / ("kesmor-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        const char* path = std::getenv("PATH");
        // Copied into a string, because the pointer from getenv may become invalid once setenv
        // changes PATH.
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);  // only the fake openers (and /bin/sh for them)
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // An opener that writes its arguments, one per line, to <name>.argv and exits with `status`.
    void fake_opener(const std::string& name, int status) {
        const fs::path script = dir_ / "bin" / name;
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is run.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (dir_ / (name + ".argv")).string() << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    std::string recorded(const std::string& name) {
        // A file that does not exist reads as an empty string, so an opener that has not run yet
        // gives "".
        std::ifstream in(dir_ / (name + ".argv"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::string saved_path_;
};

TEST_F(UrlOpenerTest, DefaultListStartsWithXdgOpen) {
    ASSERT_FALSE(default_url_openers().empty());
    EXPECT_EQ(default_url_openers()[0], UrlOpener{"xdg-open"});
}

TEST_F(UrlOpenerTest, AddressIsOneArgumentNeverShellText) {
    fake_opener("xdg-open", 0);
    // Spaces, a semicolon, quotes, a variable and a command substitution: a shell evaluating this
    // text would split or change it, and the recorded line would differ.
    const std::string address = "https://vek.example/a b;touch \"$HOME/pwned\" $(id)";
    Result<std::size_t> used = run_url_openers(address, default_url_openers());
    ASSERT_TRUE(used) << used.error();
    EXPECT_EQ(used.value(), 0u);
    EXPECT_EQ(recorded("xdg-open"), address + "\n");
}

TEST_F(UrlOpenerTest, FallsBackWhenAnOpenerIsMissingOrFails) {
    fake_opener("broken-open", 3);
    fake_opener("gio", 0);
    // The first name is not on PATH and the second exits with 3, so the third, index 2, is the one
    // reported. Its fixed argument "open" comes before the address.
    const std::vector<UrlOpener> openers = {{"kesmor-no-such-opener"}, {"broken-open"}, {"gio", "open"}};
    Result<std::size_t> used = run_url_openers("https://vek.example/", openers);
    ASSERT_TRUE(used) << used.error();
    EXPECT_EQ(used.value(), 2u);
    EXPECT_EQ(recorded("broken-open"), "https://vek.example/\n");
    EXPECT_EQ(recorded("gio"), "open\nhttps://vek.example/\n");

    Result<std::size_t> none = run_url_openers("https://vek.example/", std::vector<UrlOpener>{{"broken-open"}});
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("broken-open exited with status 3"), std::string::npos) << none.error();
}

TEST_F(UrlOpenerTest, RefusesAddressesThatAreNotOne) {
    fake_opener("xdg-open", 0);
    // Refused are the empty string, anything that an opener could read as an option, and control
    // characters including 0x7f.
    for (const char* address : {"", "-x", "--help", "https://a\nb", "https://a\tb", "https://a\x7f"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(is_openable_address(address));
        EXPECT_FALSE(run_url_openers(address, default_url_openers()));
    }
    // The fake would have left this file, so its absence shows that refusal comes before any
    // opener is started.
    EXPECT_FALSE(fs::exists(dir_ / "xdg-open.argv"));
    EXPECT_TRUE(is_openable_address("https://vek.example/č?q=1&r=2"));
}

TEST_F(UrlOpenerTest, OpenUrlReturnsAtOnceAndRunsInTheBackground) {
    // an opener that takes its time: the caller must not wait for it
    const fs::path script = dir_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nsleep 0.3\nprintf '%s\\n' \"$@\" > '" << (dir_ / "xdg-open.argv").string()
                          << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);  // sleep
    const auto start = std::chrono::steady_clock::now();
    open_url("https://vek.example/about", {});
    // The script sleeps 300 ms, so a call that waited for it could not stay under 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Waits up to 400 × 10 ms = 4 s for content, not for the file: the shell creates it empty
    // before printf writes.
    for (int i = 0; i < 400 && recorded("xdg-open").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(recorded("xdg-open"), "https://vek.example/about\n");
}

}  // namespace
}  // namespace kesmor::window
