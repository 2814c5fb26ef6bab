#pragma once
// Helpers for running loader scenarios: a loaded build is never unloaded and the loader's
// state is process-wide, so every scenario runs in a fresh child process.

#include <functional>
#include <string>

#include "kesmor/loader/build_level.hpp"

namespace kesmor::loader::test {

struct ChildOutcome {
    bool exited_normally = false;
    int exit_code = -1;
    std::string output;  // what the body returned
};

// Forks, runs `body` in the child and hands back the text it returned.
ChildOutcome run_in_child(const std::function<std::string()>& body);

// Clears every variable the loader reads, so a scenario sets exactly the ones it means.
void clear_loader_environment();

// In a child: gives up root, so permission bits apply as they do for a host's user.
// Returns false when that is not possible.
bool drop_root_in_child();

// A fresh folder under the system temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// A CPU of the given level as CPUID and XGETBV report it, installed as the loader's probe.
// Call in a child before the loader's first use.
void use_fake_cpu_of_level(Level level);

}  // namespace kesmor::loader::test
