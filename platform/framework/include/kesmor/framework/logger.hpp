#pragma once
// The framework's logger: one line per message, "[LEVEL] module: text", to standard error or,
// when the environment variable VEK_PLUGIN_LOG names a file, appended to that file. Installed
// once per process by the build's `init`; messages before that, above the most detailed level,
// or from a muted module are dropped. Never call it on the audio thread.

#include <initializer_list>
#include <string_view>

namespace kesmor::framework {

enum class LogLevel : int { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

inline constexpr const char* kLogFileVariable = "VEK_PLUGIN_LOG";

// Installs the logger unless one is installed already; returns whether this call installed it.
// `max_level` is the most detailed level written; messages of the `muted_modules` (exact
// module names) are never written.
bool install_logger(LogLevel max_level, std::initializer_list<std::string_view> muted_modules) noexcept;

bool logger_installed() noexcept;

void log(LogLevel level, std::string_view module, std::string_view text) noexcept;

}  // namespace kesmor::framework
