#pragma once
// The window shell: a child window inside a host's X11 window with an OpenGL 3.3 core context,
// driven by an event loop on a thread of its own (with its own display connection). It turns
// X11 input into `InputEvent`s, paces frames at about 60 Hz while the client asks for them,
// resizes at the host's request and serves the clipboard through X11 selections. With a software
// renderer it presents only the part of each frame that the client drew anew (copied from the
// back buffer, which then always holds the last whole picture); otherwise it swaps the buffers
// and the client draws every frame whole.
//
// Threads: `open`, `resize`, `set_visible`, `wake` and the destructor are for the owner's thread
// (the host's main thread); every `WindowClient` callback and the clipboard and cursor calls run
// on the window thread, with the window's GL context current.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kesmor/common/result.hpp"

namespace kesmor::window {

enum class LogLevel : int { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// Where the shell's messages go. It may be called from the window thread and from the web
// opener's thread, after the window is gone: it must not capture anything that dies with it.
using LogHook = std::function<void(LogLevel, std::string_view)>;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
};

// Keys the GUI needs for text fields and navigation; anything else arrives as text only.
enum class Key : std::uint8_t {
    Tab,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Insert,
    Delete,
    Backspace,
    Space,
    Enter,
    Escape,
    KeypadEnter,
    A,
    C,
    V,
    X,
    Y,
    Z,
};

enum class InputKind : std::uint8_t { PointerMove, PointerLeave, Button, Scroll, Key, Text, FocusLost };

struct InputEvent {
    InputKind kind = InputKind::PointerMove;
    float x = 0.0f;  // pixels from the window's top-left corner (PointerMove, Button)
    float y = 0.0f;
    int button = 0;          // Button: 0 primary, 1 secondary, 2 middle, 3 and 4 extra
    bool pressed = false;    // Button, Key
    float scroll_x = 0.0f;   // Scroll: wheel steps, right positive
    float scroll_y = 0.0f;   // Scroll: wheel steps, up positive
    Key key = Key::Tab;      // Key
    char32_t character = 0;  // Text
    Modifiers modifiers;     // the modifier state after the event
};

enum class PointerShape : std::uint8_t {
    Arrow,
    Hand,
    Text,
    ResizeHorizontal,
    ResizeVertical,
    ResizeAll,
    NotAllowed,
    Hidden
};

// What the client wants after a frame.
enum class NextFrame : std::uint8_t {
    Idle,         // nothing until input, exposure or a resize arrives
    Tick,         // the next timer tick (about 60 Hz)
    Immediately,  // at once (input is still queued for the next frame)
};

// A rectangle of the window in pixels, from its top-left corner.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool empty() const noexcept { return width == 0 || height == 0; }
    bool operator==(const PixelRect&) const = default;
};

// The frame the shell asks for.
struct FrameTarget {
    PixelSize size;  // of the window's default framebuffer
    // The back buffer holds the client's last frame, and what the client does not draw anew is
    // presented as it is: the client may draw only what changed. Otherwise it draws the whole
    // window.
    bool keeps_last_frame = false;
};

// What a frame drew, and what the client wants after it.
struct FrameResult {
    NextFrame next = NextFrame::Idle;
    bool whole = true;  // the whole window was drawn
    PixelRect damage;   // else the one part drawn anew (empty: nothing), presented alone
};

class WindowShell;

class WindowClient {
public:
    virtual ~WindowClient() = default;
    // The window and its context exist; false makes `open` fail (on_close is still called).
    virtual bool on_open(WindowShell& shell) = 0;
    virtual void on_input(const InputEvent& event) = 0;
    // Draw one frame into the current context's default framebuffer; the shell presents it
    // afterwards.
    virtual FrameResult on_frame(const FrameTarget& target) = 0;
    // Last call, still with the context current, before it and the window go away.
    virtual void on_close() = 0;
};

struct WindowOptions {
    unsigned long parent = 0;  // the host's X11 window id
    PixelSize size{1304, 398};
    bool visible = true;
    LogHook log;
};

class WindowShell {
public:
    // Starts the window thread, which opens its display connection, creates the child window
    // and its OpenGL 3.3 core context and calls `client.on_open`; returns once that is done.
    // `client` must outlive the shell.
    static Result<std::unique_ptr<WindowShell>> open(WindowOptions options, WindowClient& client);

    // Stops the thread (the client's on_close runs on it) and destroys the window.
    ~WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // [owner thread or window thread] Applied by the window thread shortly after.
    void resize(PixelSize size);
    void set_visible(bool visible);
    void wake();  // ask for a frame

    unsigned long window_id() const noexcept;
    PixelSize size() const noexcept;  // the last size the window was given or reported

    // [window thread]
    void set_clipboard(std::string text);
    std::string clipboard();  // empty when nobody offers text (waits at most a quarter second)
    void set_cursor(PointerShape shape);
    void log(LogLevel level, std::string_view text) const;

    struct Impl;

private:
    explicit WindowShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kesmor::window
