#pragma once
// The editor adapter for the immediate-mode GUI toolkit: it opens the plug-in's editor window in
// a host's X11 window, gives every window its own GUI context and runs the editor's callbacks on
// the window thread under the editor-state lock, one frame at a time across all windows of the
// process (the toolkit's current context is one per process).
//
// One adapter per plug-in instance, made from the editor object that the plug-in's editor
// factory returns; it shows at most one window at a time. Nothing here knows the plug-in: the
// editor brings its own parameter path, and its size store is the plug-in's persisted size.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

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
    virtual void update(GuiContext& context) = 0;
};

// Width and height of the editor, in points.
struct PointSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PointSize&) const = default;
};

// The editor's size in points, kept (and persisted) by its owner and shared with the adapter.
// Each size is read and written as a whole.
class EditorSizeStore {
public:
    virtual ~EditorSizeStore() = default;
    // Current size: the one the window is opened at. [any thread]
    virtual PointSize size() const noexcept = 0;
    virtual void set_size(PointSize size) noexcept = 0;
    // A size the editor asked for, if any; taking it clears it. [window thread]
    virtual std::optional<PointSize> take_requested_size() noexcept = 0;
};

// What the plug-in's editor factory returns.
struct EditorObject {
    std::shared_ptr<EditorSizeStore> size;  // the persisted editor size (points)
    std::unique_ptr<ImGuiEditor> editor;
    double scale = 1.0;  // points to pixels
};

class EditorAdapter {
public:
    // Asked with the pixel size the editor wants; true when the host accepted it (the adapter
    // then resizes the window itself). Called on the window thread.
    using ResizeRequest = std::function<bool(std::uint32_t width, std::uint32_t height)>;

    // Null members of `object` make `attach` fail.
    EditorAdapter(EditorObject object, LogHook log);
    ~EditorAdapter();  // removes the window
    EditorAdapter(const EditorAdapter&) = delete;
    EditorAdapter& operator=(const EditorAdapter&) = delete;

    // [main thread] Opens the window inside `parent` at the editor size; false (with a log
    // line) when the window cannot be made or one is open already.
    bool attach(unsigned long parent);
    void remove();  // closes the window; nothing when none is open
    bool is_attached() const noexcept;

    // [main thread] The window's size in pixels (the editor size times the scale), also while
    // no window is open (0 × 0 without a size store).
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
    EditorSizeStore& editor_size() noexcept { return *object_.size; }

private:
    friend class ImGuiWindowClient;
    PixelSize to_pixels(PointSize points) const noexcept;
    PointSize to_points(PixelSize pixels) const noexcept;

    EditorObject object_;
    LogHook log_;
    ResizeRequest resize_request_;               // set on the main thread before attach, called by the window thread
    std::shared_mutex state_lock_;               // write-locked by the window thread around the callbacks
    std::atomic<double> scale_{1.0};             // written by the main thread, read by the window thread
    std::unique_ptr<ImGuiWindowClient> client_;  // main thread only
    std::unique_ptr<WindowShell> shell_;         // main thread only
};

}  // namespace kesmor::window
