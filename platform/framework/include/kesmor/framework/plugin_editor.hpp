#pragma once
// An instance's editor as the framework's "clap.gui" drives it: a window embedded in an X11
// window of the host. The framework knows no window toolkit; the build entry plugs in the one it
// uses (the window shell) through this interface.

#include <cstdint>
#include <functional>
#include <memory>

#include "kesmor/params/gui_param_setter.hpp"

namespace kesmor::framework {

// A window size in pixels.
struct EditorPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const EditorPixels&) const = default;
};

class PluginEditor {
public:
    // Asked with the pixel size the editor wants; true when the host accepted it (the editor
    // then resizes its window itself). Called on the editor's window thread.
    using ResizeRequest = std::function<bool(std::uint32_t width, std::uint32_t height)>;

    virtual ~PluginEditor() = default;  // closes any open window

    // [main thread] Opens the window inside the X11 window `parent`; false when it cannot be
    // made or one is open already.
    virtual bool attach(unsigned long parent) = 0;
    virtual void remove() = 0;  // closes the window; nothing when none is open
    virtual bool is_attached() const noexcept = 0;
    // [main thread] The window's size, also while no window is open.
    virtual EditorPixels size() const noexcept = 0;
    // [main thread] The host resizes: the window follows and the editor size is recorded.
    virtual bool set_size(EditorPixels pixels) = 0;
    virtual void set_visible(bool visible) = 0;
    // [main thread] A new scale factor (> 0, finite); false for other values.
    virtual bool set_scale(double scale) = 0;
    // [main thread, before attach] Who to ask when the editor requests a size.
    virtual void set_resize_request(ResizeRequest request) = 0;
};

// Makes an instance's editor around the instance's editor-side parameter setter (which outlives
// it). Called once, on the main thread, when the instance is created; null means no editor.
using PluginEditorMaker = std::function<std::unique_ptr<PluginEditor>(plugin::GuiParamSetter& params)>;

}  // namespace kesmor::framework
