/*
 * Writes filtered, single-line messages for the whole process from one shared Logger.
 * install_logger fills its settings once; log reads them on each call under the same mutex, so
 * lines from several threads do not interleave. Failures are swallowed, because both functions may
 * be called from code that cannot handle exceptions.
 */
#include "kesmor/framework/logger.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kesmor::framework {

namespace {

struct Logger {
    std::mutex lock;
    bool installed = false;
    LogLevel max_level = LogLevel::Info;
    std::vector<std::string> muted;
    std::string file;  // empty: standard error
};

Logger& logger() {
    static Logger instance;  // lives until the process ends, so late messages are safe
    return instance;
}

const char* level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "?";
}

}  // namespace

bool install_logger(LogLevel max_level, std::initializer_list<std::string_view> muted_modules) noexcept {
    try {
        Logger& l = logger();
        std::lock_guard guard(l.lock);
        // The first installation wins; a later call leaves level, muted modules and file
        // unchanged.
        if (l.installed) return false;
        l.max_level = max_level;
        l.muted.assign(muted_modules.begin(), muted_modules.end());
        const char* file = std::getenv(kLogFileVariable);
        l.file = (file != nullptr) ? file : "";
        // Set last, so an exception while copying the settings leaves the logger uninstalled and a
        // later call can try again.
        l.installed = true;
        return true;
    } catch (...) {
        return false;
    }
}

bool logger_installed() noexcept {
    Logger& l = logger();
    std::lock_guard guard(l.lock);
    return l.installed;
}

void log(LogLevel level, std::string_view module, std::string_view text) noexcept {
    try {
        Logger& l = logger();
        std::lock_guard guard(l.lock);
        // A larger number is more detailed: with Info (2) as the limit, Warn (1) passes and Debug
        // (3) is dropped.
        if (!l.installed || static_cast<int>(level) > static_cast<int>(l.max_level)) return;
        for (const std::string& m : l.muted)
            if (m == module) return;
        std::string line;
        line.reserve(text.size() + module.size() + 16);
        line.append("[").append(level_text(level)).append("] ").append(module).append(": ").append(text);
        line.push_back('\n');
        std::FILE* out = stderr;
        std::FILE* opened = nullptr;
        if (!l.file.empty()) {
            // Opened in append mode and closed again per message, so no file handle outlives the
            // call.
            opened = std::fopen(l.file.c_str(), "a");
            if (opened != nullptr) out = opened;  // an unopenable log file falls back to standard error
        }
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        if (opened != nullptr) std::fclose(opened);
    } catch (...) {
        // logging never fails its caller
    }
}

}  // namespace kesmor::framework
