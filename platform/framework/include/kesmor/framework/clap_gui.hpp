#pragma once
// The plug-in's "clap.gui" extension over a `PluginEditor`: an X11 window embedded in the
// host's window (never floating). Every call is [main-thread]; the editor's size requests reach
// the host's gui `request_resize` from the window thread, which the host allows ([thread-safe]).
//
// A framework plugs it in with a lookup from its plug-in record:
//   ClapGui* find(const clap_plugin_t*);                 // null when the instance has no editor
//   return kesmor::framework::clap_gui_extension<&find>();  // in get_extension for CLAP_EXT_GUI

#include <cstdint>
#include <memory>

#include "clap/ext/gui.h"
#include "clap/host.h"
#include "kesmor/framework/plugin_editor.hpp"

namespace kesmor::framework {

class ClapGui {
public:
    // Smallest and largest window the host may ask for, in pixels.
    static constexpr std::uint32_t kMinWidth = 200;
    static constexpr std::uint32_t kMinHeight = 100;
    static constexpr std::uint32_t kMaxSide = 16384;

    // `host` and `editor` must outlive this object.
    ClapGui(const clap_host_t* host, PluginEditor& editor) noexcept;
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    bool is_api_supported(const char* api, bool is_floating) const noexcept;
    bool get_preferred_api(const char** api, bool* is_floating) const noexcept;
    bool create(const char* api, bool is_floating) noexcept;
    void destroy() noexcept;
    bool set_scale(double scale) noexcept;
    bool get_size(std::uint32_t* width, std::uint32_t* height) const noexcept;
    bool can_resize() const noexcept;
    bool get_resize_hints(clap_gui_resize_hints_t* hints) const noexcept;
    bool adjust_size(std::uint32_t* width, std::uint32_t* height) const noexcept;
    bool set_size(std::uint32_t width, std::uint32_t height) noexcept;
    bool set_parent(const clap_window_t* window) noexcept;
    bool set_transient(const clap_window_t* window) noexcept;
    void suggest_title(const char* title) noexcept;
    bool show() noexcept;
    bool hide() noexcept;

    // [main thread] After a host state restore: an editor size outside the bounds above
    // becomes the nearest allowed size, so the window opens and get_size reports within them.
    void restore_size() noexcept;

    bool created() const noexcept { return created_; }

private:
    const clap_host_t* host_;
    PluginEditor& editor_;
    const clap_host_gui_t* host_gui_ = nullptr;  // looked up at create (main thread)
    bool created_ = false;
};

// An instance's editor in one piece: the editor and its "clap.gui" extension. Made on the main
// thread when the instance is created; destroying it closes any open window.
class ClapEditor {
public:
    ClapEditor(const clap_host_t* host, std::unique_ptr<PluginEditor> editor)
        : editor_(std::move(editor)), gui_(host, *editor_) {}

    ClapGui& gui() noexcept { return gui_; }
    PluginEditor& editor() noexcept { return *editor_; }

private:
    std::unique_ptr<PluginEditor> editor_;
    ClapGui gui_;
};

// The extension table for a framework whose `Find` maps a plug-in record to its ClapGui.
template <ClapGui* (*Find)(const clap_plugin_t*)>
const clap_plugin_gui_t* clap_gui_extension() noexcept {
    static const clap_plugin_gui_t table{
        [](const clap_plugin_t* p, const char* api, bool floating) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->is_api_supported(api, floating);
        },
        [](const clap_plugin_t* p, const char** api, bool* floating) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->get_preferred_api(api, floating);
        },
        [](const clap_plugin_t* p, const char* api, bool floating) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->create(api, floating);
        },
        [](const clap_plugin_t* p) noexcept {
            if (ClapGui* g = Find(p)) g->destroy();
        },
        [](const clap_plugin_t* p, double scale) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->set_scale(scale);
        },
        [](const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->get_size(w, h);
        },
        [](const clap_plugin_t* p) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->can_resize();
        },
        [](const clap_plugin_t* p, clap_gui_resize_hints_t* hints) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->get_resize_hints(hints);
        },
        [](const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->adjust_size(w, h);
        },
        [](const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->set_size(w, h);
        },
        [](const clap_plugin_t* p, const clap_window_t* window) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->set_parent(window);
        },
        [](const clap_plugin_t* p, const clap_window_t* window) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->set_transient(window);
        },
        [](const clap_plugin_t* p, const char* title) noexcept {
            if (ClapGui* g = Find(p)) g->suggest_title(title);
        },
        [](const clap_plugin_t* p) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->show();
        },
        [](const clap_plugin_t* p) noexcept {
            ClapGui* g = Find(p);
            return g != nullptr && g->hide();
        },
    };
    return &table;
}

}  // namespace kesmor::framework
