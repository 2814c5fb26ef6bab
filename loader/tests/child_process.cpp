/*
 * Runs a scenario body in a forked child and carries the text it returns back to the parent
 * through a pipe, then collects the exit status. The other helpers prepare such a child
 * (environment, user, fake processor) or manage the temporary folders and files that parent and
 * child both look at. Environment, user and globals changed in the child vanish with it, while
 * files it writes stay for the parent to check.
 */
#include "child_process.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fake_cpu.hpp"
#include "kesmor/loader/test_points.hpp"

namespace kesmor::loader::test {

ChildOutcome run_in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it does not return into the test runner or run the exit
    // handlers it inherited.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string output;
        int code = 0;
        try {
            output = body();
        } catch (const std::exception& e) {
            output = std::string("exception: ") + e.what();
            code = 2;
        }
        std::string_view rest = output;
        while (!rest.empty()) {
            // A write may take only part of the text; the loop goes on with the remainder.
            const ssize_t n = ::write(pipe_fds[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(code);
    }
    ::close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    // End of file comes only when no write end is left open, hence the close above. Reading
    // precedes waitpid because a child with more output than the pipe holds would block in write
    // and never exit.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exited_normally = WIFEXITED(status);
    // A child ended by a signal has no exit code and reports -1.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

void clear_loader_environment() {
    for (const char* name : {"VEK_SIMD", "VEK_SIMD_LOG", "VEK_SIMD_CACHE", "XDG_CACHE_HOME", "HOME"}) {
        ::unsetenv(name);
    }
}

bool drop_root_in_child() {
    if (::geteuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    // Groups go first: once the user is no longer root, the process may not change them.
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) return false;
    // Changing the user makes the process undumpable, which would hide /proc/self/fd from it.
    ::prctl(PR_SET_DUMPABLE, 1);
    return ::geteuid() == kNobody;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kesmor-loader-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    // Readable by the unprivileged user that some scenarios switch to.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders made read-only by a scenario get their write bit back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The bits are added before the iterator advances, because advancing is what opens this
        // folder.
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

void use_fake_cpu_of_level(Level level) {
    g_fake_cpu = fake_cpu_of_level(level);
    test_points::use_cpu_probe(fake_cpu_probe());
}

}  // namespace kesmor::loader::test
