/*
 * Opens a web address by starting helper programs one after another until one exits with status 0.
 * open_url moves the work to a detached thread, which runs run_url_openers over the default list;
 * that checks the address, appends it to each opener's arguments and has run_program start the
 * program and wait for it. Failures are gathered into one message, which open_url hands to the log
 * hook on that same thread.
 */
#include "kesmor/window/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kesmor::window {

namespace {

const std::array<UrlOpener, 5> kDefaultOpeners = {{
    {"xdg-open"},
    {"gio", "open"},
    {"kde-open"},
    {"sensible-browser"},
    {"x-www-browser"},
}};

// Starts `argv` with a clean signal state and standard input from /dev/null; returns its exit
// status, 0 when it started but cannot be waited for (the host ignores SIGCHLD), or a message.
Result<int> run_program(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& a : argv) pointers.push_back(a.data());
    // posix_spawnp finds the end of the arguments by this null pointer. The others point into
    // argv's strings, which must stay unchanged until the spawn.
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);  // the host's blocked signals stay with the host
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(argv[0] + ": " + std::strerror(error));

    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) break;
        if (errno == EINTR) continue;
        return 0;  // ECHILD: someone else reaps it; it has started
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by a signal gives 128 plus the signal's number, as shells report it: SIGTERM
    // (15) gives 143.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::span<const UrlOpener> default_url_openers() noexcept { return kDefaultOpeners; }

bool is_openable_address(std::string_view address) noexcept {
    // The opener would read a leading '-' as an option.
    if (address.empty() || address.front() == '-') return false;
    for (const char c : address) {
        // Unsigned, so that a UTF-8 byte such as 0xC3 counts as 195 and passes; as a signed char
        // it would be negative and refused.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

Result<std::size_t> run_url_openers(std::string_view address, std::span<const UrlOpener> openers) {
    if (!is_openable_address(address)) return fail("not an address to open: \"" + std::string(address) + "\"");
    std::string failures;
    for (std::size_t i = 0; i < openers.size(); ++i) {
        if (openers[i].empty()) continue;
        std::vector<std::string> argv = openers[i];
        argv.emplace_back(address);
        Result<int> ran = run_program(std::move(argv));
        if (ran && ran.value() == 0) return i;
        if (!failures.empty()) failures += "; ";
        // Two failures read "xdg-open exited with status 3; gio: No such file or directory".
        failures += ran ? openers[i][0] + " exited with status " + std::to_string(ran.value()) : ran.error();
    }
    return fail("no opener could open " + std::string(address) + (failures.empty() ? "" : " (" + failures + ")"));
}

void open_url(std::string address, LogHook log) {
    try {
        // The thread holds its own address and hook, because open_url returns at once while
        // run_program waits as long as the opener runs.
        std::thread([address = std::move(address), log = std::move(log)] {
            Result<std::size_t> opened = run_url_openers(address, default_url_openers());
            if (!opened && log) log(LogLevel::Warn, opened.error());
        }).detach();
    } catch (const std::exception& e) {
        if (log) log(LogLevel::Warn, std::string("cannot start the web opener's thread: ") + e.what());
    }
}

}  // namespace kesmor::window
