#pragma once
// The editor adapter for the immediate-mode GUI toolkit: it opens the plug-in's editor window in
// a host's X11 window, gives every window its own GUI context and runs the editor's callbacks on
// the window thread under the editor-state lock, one frame at a time across all windows of the
// process (the toolkit's current context is one per process).
//
// One adapter per plug-in instance, made from the editor object that the plug-in's editor
// factory returns; it shows at most one window at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "kesmor/plugin/gui_param_setter.hpp"
#include "kesmor/plugin/plugin_params.hpp"
#include "kesmor/window/gui_context.hpp"
#include "kesmor/window/window_shell.hpp"

namespace kesmor::window {

// The editor's callbacks. Both run on the window thread while the adapter holds the write lock
// of the editor state, with the window's GUI context current.
class ImGuiEditor {
public:
    virtual ~ImGuiEditor() = default;
    // A window has opened; called before its first frame.
    virtual void build(GuiContext& context) = 0;
    // One frame, between the toolkit's new frame and its render.
    virtual void update(GuiContext& context, plugin::GuiParamSetter& params) = 0;
};

// What the plug-in's editor factory returns.
struct EditorObject {
    std::shared_ptr<plugin::EditorSize> size;  // the persisted editor size (points)
    std::unique_ptr<ImGuiEditor> editor;
    double scale = 1.0;                        // points to pixels
};

class EditorAdapter {
public:
    // Asked with the pixel size the editor wants; true when the host accepted it (the adapter
    // then resizes the window itself). Called on the window thread.
    using ResizeRequest = std::function<bool(std::uint32_t width, std::uint32_t height)>;

    // `params` must outlive the adapter. Null members of `object` make `attach` fail.
    EditorAdapter(EditorObject object, plugin::GuiParamSetter& params, LogHook log);
    ~EditorAdapter();  // removes the window
    EditorAdapter(const EditorAdapter&) = delete;
    EditorAdapter& operator=(const EditorAdapter&) = delete;

    // [main thread] Opens the window inside `parent` at the editor size; false (with a log
    // line) when the window cannot be made or one is open already.
    bool attach(unsigned long parent);
    void remove();  // closes the window; nothing when none is open
    bool is_attached() const noexcept;

    // [main thread] The window's size in pixels (the editor size times the scale), also while
    // no window is open.
    PixelSize size() const noexcept;
    // [main thread] The host resizes: the window follows and the editor size is recorded.
    bool set_size(PixelSize pixels);
    void set_visible(bool visible);
    // [main thread] A new scale factor (> 0, finite); false for other values.
    bool set_scale(double scale);
    double scale() const noexcept;
    // [main thread, before attach] Who to ask when the editor requests a size. Without one the
    // window is resized without asking.
    void set_resize_request(ResizeRequest request);

    unsigned long window_id() const noexcept;  // 0 while no window is open

    // The lock around the editor state (write-locked around build and update).
    std::shared_mutex& state_lock() noexcept { return state_lock_; }
    plugin::EditorSize& editor_size() noexcept { return *object_.size; }

private:
    friend class ImGuiWindowClient;
    PixelSize to_pixels(plugin::EditorDimensions points) const noexcept;
    plugin::EditorDimensions to_points(PixelSize pixels) const noexcept;

    EditorObject object_;
    plugin::GuiParamSetter& params_;
    LogHook log_;
    ResizeRequest resize_request_;       // set on the main thread before attach, called by the window thread
    std::shared_mutex state_lock_;       // write-locked by the window thread around the callbacks
    std::atomic<double> scale_{1.0};     // written by the main thread, read by the window thread
    std::unique_ptr<ImGuiWindowClient> client_;  // main thread only
    std::unique_ptr<WindowShell> shell_;         // main thread only
};

}  // namespace kesmor::window
