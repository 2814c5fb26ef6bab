#pragma once
// Opens a web address with the desktop's opener, without making the caller wait. The address is
// passed as one argument to the opener's program (never through a shell).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/window/window_shell.hpp"

namespace kesmor::window {

// One opener: the program (looked up on PATH) and the arguments that come before the address.
using UrlOpener = std::vector<std::string>;

// "xdg-open" first, then the openers of particular desktops and the distribution's browser.
std::span<const UrlOpener> default_url_openers() noexcept;

// Whether `address` may be handed to an opener: not empty, not starting with '-' (it would be
// read as an option), no control characters.
bool is_openable_address(std::string_view address) noexcept;

// Runs the openers in turn until one starts and exits with status 0 (or cannot be waited for,
// which counts as started); returns the index of that opener. Blocks while an opener runs.
Result<std::size_t> run_url_openers(std::string_view address, std::span<const UrlOpener> openers);

// Runs the default openers on a short-lived thread of its own and returns at once. Failures go
// to `log` (which must stay valid on its own, see LogHook).
void open_url(std::string address, LogHook log);

}  // namespace kesmor::window
