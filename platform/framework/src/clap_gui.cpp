/*
 * Adapts CLAP's window calls to a PluginEditor, accepting only X11 windows embedded in a host's
 * parent window. create opens a session by setting created_, and the calls that act for the host
 * on the editor fail until then; destroy removes the editor and closes the session. Showing and
 * hiding further need set_parent to have attached the editor. Sizes are held between the kMin and
 * kMaxSide bounds, either by clamping or by refusing.
 */
#include "kesmor/framework/clap_gui.hpp"

#include <algorithm>
#include <cstring>

namespace kesmor::framework {

namespace {

bool is_x11(const char* api) { return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

}  // namespace

ClapGui::ClapGui(const clap_host_t* host, PluginEditor& editor) noexcept : host_(host), editor_(editor) {}

ClapGui::~ClapGui() { destroy(); }

bool ClapGui::is_api_supported(const char* api, bool is_floating) const noexcept { return is_x11(api) && !is_floating; }

bool ClapGui::get_preferred_api(const char** api, bool* is_floating) const noexcept {
    if (api != nullptr) *api = CLAP_WINDOW_API_X11;
    if (is_floating != nullptr) *is_floating = false;
    return true;
}

bool ClapGui::create(const char* api, bool is_floating) noexcept {
    if (created_ || !is_api_supported(api, is_floating)) return false;
    host_gui_ = nullptr;
    if (host_ != nullptr && host_->get_extension != nullptr)
        host_gui_ = static_cast<const clap_host_gui_t*>(host_->get_extension(host_, CLAP_EXT_GUI));
    try {
        // Host and extension pointers are captured by value, so the callback does not depend on
        // this object. A host without the GUI extension makes each resize request return false.
        editor_.set_resize_request([host = host_, gui = host_gui_](std::uint32_t width, std::uint32_t height) {
            return gui != nullptr && gui->request_resize != nullptr && gui->request_resize(host, width, height);
        });
    } catch (...) {
        // created_ is still false here, so a failed create can simply be tried again.
        return false;
    }
    created_ = true;
    return true;
}

void ClapGui::destroy() noexcept {
    if (!created_) return;
    editor_.remove();
    created_ = false;
}

bool ClapGui::set_scale(double scale) noexcept { return created_ && editor_.set_scale(scale); }

bool ClapGui::get_size(std::uint32_t* width, std::uint32_t* height) const noexcept {
    if (!created_ || width == nullptr || height == nullptr) return false;
    const EditorPixels size = editor_.size();
    *width = size.width;
    *height = size.height;
    return true;
}

// Works without an open session, so a size restored from saved state is corrected before the
// window exists. A size already within bounds causes no set_size call.
void ClapGui::restore_size() noexcept {
    const EditorPixels size = editor_.size();
    const EditorPixels allowed{std::clamp(size.width, kMinWidth, kMaxSide),
                               std::clamp(size.height, kMinHeight, kMaxSide)};
    if (allowed.width == size.width && allowed.height == size.height) return;
    try {
        editor_.set_size(allowed);
    } catch (...) {}
}

bool ClapGui::can_resize() const noexcept { return created_; }

bool ClapGui::get_resize_hints(clap_gui_resize_hints_t* hints) const noexcept {
    if (!created_ || hints == nullptr) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = false;
    hints->aspect_ratio_width = 0;
    hints->aspect_ratio_height = 0;
    return true;
}

// Proposes the nearest allowed size and changes nothing in the editor. A width below kMinWidth
// comes back as kMinWidth, whereas set_size would refuse that same width.
bool ClapGui::adjust_size(std::uint32_t* width, std::uint32_t* height) const noexcept {
    if (!created_ || width == nullptr || height == nullptr) return false;
    *width = std::clamp(*width, kMinWidth, kMaxSide);
    *height = std::clamp(*height, kMinHeight, kMaxSide);
    return true;
}

bool ClapGui::set_size(std::uint32_t width, std::uint32_t height) noexcept {
    if (!created_ || width < kMinWidth || height < kMinHeight || width > kMaxSide || height > kMaxSide) return false;
    try {
        return editor_.set_size(EditorPixels{width, height});
    } catch (...) {
        return false;
    }
}

bool ClapGui::set_parent(const clap_window_t* window) noexcept {
    if (!created_ || window == nullptr || !is_x11(window->api) || window->x11 == 0) return false;
    try {
        return editor_.attach(window->x11);
    } catch (...) {
        return false;
    }
}

bool ClapGui::set_transient(const clap_window_t*) noexcept { return false; }  // embedded windows only

void ClapGui::suggest_title(const char*) noexcept {}

bool ClapGui::show() noexcept {
    if (!created_ || !editor_.is_attached()) return false;
    editor_.set_visible(true);
    return true;
}

bool ClapGui::hide() noexcept {
    if (!created_ || !editor_.is_attached()) return false;
    editor_.set_visible(false);
    return true;
}

}  // namespace kesmor::framework
