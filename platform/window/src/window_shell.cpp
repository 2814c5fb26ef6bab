/*
 * Runs an OpenGL child window inside a host's X11 window, on a thread and an X connection of its
 * own. open starts the thread and waits until the window and the client are set up; the thread
 * then loops over owner commands, X events and due frames, sleeping in poll between them. Owner
 * calls only leave values under a mutex and write to a pipe that ends the sleep. Events reach the
 * client as InputEvents and ask for a frame, at a limited rate; render has the client draw and
 * present shows the result. The client's on_close runs before the window and context are released.
 */
#include "kesmor/window/window_shell.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <GL/glx.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kesmor::window {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);  // about 60 Hz
constexpr auto kClipboardWait = std::chrono::milliseconds(250);

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#endif
using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using CopySubBuffer = void (*)(Display*, GLXDrawable, int x, int y, int width, int height);

// Whether a space-separated extension list names `name`.
bool listed(const char* list, std::string_view name) {
    // Compares whole names between spaces, so a longer extension that merely begins with `name`
    // does not match. A null list names nothing.
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (rest.substr(0, end) == name) return true;
        // Steps over the name and its space. After the last name there is no space, so the step is
        // capped: remove_prefix beyond the end is undefined.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// Software renderers rasterise every pixel of a frame on the CPU; a frame that redraws only
// what changed costs them little.
bool software_renderer(const char* name) {
    if (name == nullptr) return false;
    const std::string_view n(name);
    return n.find("llvmpipe") != n.npos || n.find("softpipe") != n.npos || n.find("swrast") != n.npos;
}

// Xlib's error handler is one per process and the default one ends the process: an error on
// our connection (the host destroying its window, and ours with it, before closing the editor)
// must not end the host. Our handler is installed once; it records errors of the shells'
// connections and hands every other connection's errors to the handler it replaced.
struct ErrorRegistry {
    // Guards `displays`, which window threads of several shells change while the handler may run
    // on any thread that uses Xlib.
    std::mutex mutex;
    std::vector<std::pair<Display*, int>> displays;  // connection, first error code since the last trap
    XErrorHandler previous = nullptr;                // written once, before any shell connection exists
};

ErrorRegistry& error_registry() {
    static ErrorRegistry registry;
    return registry;
}

int shell_error_handler(Display* display, XErrorEvent* event) {
    ErrorRegistry& registry = error_registry();
    XErrorHandler previous = nullptr;
    {
        // The lock covers only the lookup. The replaced handler is called after it is released, so
        // that foreign code never runs with the registry locked.
        std::lock_guard guard(registry.mutex);
        for (auto& [d, code] : registry.displays)
            if (d == display) {
                // Only the first error is kept until a trap clears it, since later ones are often
                // mere consequences. Returning 0 lets the process go on.
                if (code == 0) code = event->error_code;
                return 0;
            }
        previous = registry.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

void register_display(Display* display) {
    static std::once_flag once;
    // Installed once for all shells: a second installation would store our own handler as
    // `previous`, and a foreign connection's error would then call it without end.
    std::call_once(once, [] { error_registry().previous = XSetErrorHandler(&shell_error_handler); });
    std::lock_guard guard(error_registry().mutex);
    error_registry().displays.emplace_back(display, 0);
}

void unregister_display(Display* display) {
    std::lock_guard guard(error_registry().mutex);
    std::erase_if(error_registry().displays, [&](const auto& entry) { return entry.first == display; });
}

// Returns the recorded code and puts `value` in its place under one lock, so that no error slips
// in between reading and clearing. A connection that is not registered gives 0.
int exchange_error(Display* display, int value) {
    std::lock_guard guard(error_registry().mutex);
    for (auto& [d, code] : error_registry().displays)
        if (d == display) return std::exchange(code, value);
    return 0;
}

// The error code of the calls made while it lives (0: none), for a registered connection.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        // Errors arrive some time after the request that caused them. This round trip brings in
        // those of earlier requests, and the next line drops them, so finish reports only the
        // trapped calls.
        XSync(display_, False);
        exchange_error(display_, 0);
    }
    int finish() {
        // Without this round trip the server's refusal could still be on its way and the result
        // would wrongly be 0. A trap that is never finished still clears older errors; its own are
        // recorded by the handler and dropped by the next trap.
        XSync(display_, False);
        return exchange_error(display_, 0);
    }
    ~ErrorTrap() = default;

private:
    Display* display_;
};

void init_threads_once() {
    static std::once_flag once;
    // Comes before this library opens a connection. Shells opened at the same time wait here for
    // the one call.
    std::call_once(once, [] { XInitThreads(); });
}

// Both cases of a letter are listed because Shift and Caps Lock change the keysym, and Shift+Tab
// arrives as XK_ISO_Left_Tab. Letters not listed give nullopt; handle_key then delivers them only
// as text.
std::optional<Key> key_of(KeySym sym) {
    switch (sym) {
        case XK_Tab:
        case XK_ISO_Left_Tab: return Key::Tab;
        case XK_Left:
        case XK_KP_Left: return Key::Left;
        case XK_Right:
        case XK_KP_Right: return Key::Right;
        case XK_Up:
        case XK_KP_Up: return Key::Up;
        case XK_Down:
        case XK_KP_Down: return Key::Down;
        case XK_Page_Up:
        case XK_KP_Page_Up: return Key::PageUp;
        case XK_Page_Down:
        case XK_KP_Page_Down: return Key::PageDown;
        case XK_Home:
        case XK_KP_Home: return Key::Home;
        case XK_End:
        case XK_KP_End: return Key::End;
        case XK_Insert:
        case XK_KP_Insert: return Key::Insert;
        case XK_Delete:
        case XK_KP_Delete: return Key::Delete;
        case XK_BackSpace: return Key::Backspace;
        case XK_space: return Key::Space;
        case XK_Return: return Key::Enter;
        case XK_Escape: return Key::Escape;
        case XK_KP_Enter: return Key::KeypadEnter;
        case XK_a:
        case XK_A: return Key::A;
        case XK_c:
        case XK_C: return Key::C;
        case XK_v:
        case XK_V: return Key::V;
        case XK_x:
        case XK_X: return Key::X;
        case XK_y:
        case XK_Y: return Key::Y;
        case XK_z:
        case XK_Z: return Key::Z;
        default: return std::nullopt;
    }
}

Modifiers modifiers_of(unsigned state) {
    return Modifiers{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
                     (state & Mod4Mask) != 0};
}

// The modifier state after a key event: X reports the state before it.
Modifiers modifiers_after(unsigned state, KeySym sym, bool pressed) {
    Modifiers m = modifiers_of(state);
    bool* target = nullptr;
    switch (sym) {
        case XK_Shift_L:
        case XK_Shift_R: target = &m.shift; break;
        case XK_Control_L:
        case XK_Control_R: target = &m.ctrl; break;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: target = &m.alt; break;
        case XK_Super_L:
        case XK_Super_R: target = &m.super; break;
        default: break;
    }
    // Pressing Shift arrives with ShiftMask still clear, and this sets it; the release arrives
    // with it set, and this clears it. For other keys the reported state already holds.
    if (target != nullptr) *target = pressed;
    return m;
}

// The character a key press types, from its keysym (Latin-1 keysyms are their code point,
// 0x01000000 + c is code point c, and a few Latin-2 keysyms have their own numbers).
char32_t character_of(KeySym sym, const char* text, int length) {
    // For example 0x01000416 gives U+0416. Code points below 0x100 are left to the text that
    // XLookupString delivers.
    if (sym >= 0x01000100 && sym <= 0x0110FFFF) return static_cast<char32_t>(sym - 0x01000000);
    if (length == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        // Control characters, such as Tab's 0x09, are no text: those keys travel as Key events.
        // The result 0 means that nothing was typed.
        if (c >= 0x20 && c != 0x7F) return c;
    }
    return 0;
}

}  // namespace

// All state of a shell. The window thread alone uses the X and GL members while it runs; the owner
// reaches it through the pending values, `quit` and the pipe, and reads the two atomics.
struct WindowShell::Impl {
    WindowOptions options;
    WindowClient* client = nullptr;

    // Owned by the window thread once it runs.
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    Atom atom_clipboard = 0, atom_targets = 0, atom_utf8 = 0, atom_transfer = 0;
    std::string clipboard_text;
    // True while the server names our window as the clipboard's owner; clipboard_text is handed
    // out only then.
    bool own_clipboard = false;
    PointerShape cursor_shape = PointerShape::Arrow;
    // Indexed by PointerShape and filled on first use by apply_cursor; 0 means not made yet.
    // destroy frees them.
    Cursor cursors[8] = {};
    bool mapped = false;
    bool window_gone = false;  // destroyed with the host's window
    // When the next frame is due. Empty means none is wanted, and run then sleeps until an event
    // or a command comes.
    std::optional<Clock::time_point> next_frame;
    Clock::time_point last_frame{};
    // Present by copying the drawn part of the back buffer to the window (null: swap the
    // buffers). The back buffer then keeps the last frame; `back_kept` says whether the window
    // shows it too, at `kept_size` (an exposure, a map or a size change ask for a whole frame).
    CopySubBuffer copy_sub_buffer = nullptr;
    bool back_kept = false;
    PixelSize kept_size;

    std::thread thread;
    // The window thread polls and drains [0]; poke writes to [1]. Both ends stay open until the
    // destructor has joined the thread.
    int wake_pipe[2] = {-1, -1};

    // Commands from the owner's thread: written under `commands_mutex` by resize, set_visible,
    // wake and the destructor, taken by the window thread.
    std::mutex commands_mutex;
    // One slot each, not a queue: a newer size or visibility replaces one not yet taken, so a fast
    // drag of the host's edge costs only the latest size.
    std::optional<PixelSize> pending_size;
    std::optional<bool> pending_visible;
    bool pending_frame = false;
    bool quit = false;

    // written by the window thread (and by resize before it applies), read by any thread
    std::atomic<std::uint64_t> current_size{0};
    // written once by the window thread before `open` returns, read by any thread
    std::atomic<unsigned long> window_id{0};

    void log(LogLevel level, std::string_view text) const {
        if (options.log) options.log(level, text);
    }

    void store_size(PixelSize size) {
        // Both numbers share one atomic word, so a reader never sees the width of one size with
        // the height of another: 800 x 600 is stored as 800 * 2^32 + 600.
        current_size.store((std::uint64_t{size.width} << 32) | size.height, std::memory_order_release);
    }

    PixelSize load_size() const {
        const std::uint64_t v = current_size.load(std::memory_order_acquire);
        return PixelSize{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }

    void poke() {
        const char byte = 1;
        if (wake_pipe[1] >= 0) {
            [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);  // a full pipe already wakes
        }
    }

    // ---- window thread ----------------------------------------------------------------------

    Result<void> create() {
        // Any failure below may simply return: the thread then calls destroy, which releases what
        // the members hold by that time. So each resource is stored in its member as soon as it
        // exists.
        init_threads_once();
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return fail("cannot open the X display");
        register_display(display);
        const int screen = DefaultScreen(display);

        int glx_major = 0, glx_minor = 0;
        // Frame-buffer configurations, used below, came with GLX 1.3.
        if (!glXQueryVersion(display, &glx_major, &glx_minor) || glx_major < 1 || (glx_major == 1 && glx_minor < 3))
            return fail("GLX 1.3 or later is needed");

        XWindowAttributes parent_attributes{};
        {
            ErrorTrap trap(display);
            const Status ok = XGetWindowAttributes(display, static_cast<Window>(options.parent), &parent_attributes);
            // The id comes from the host and may name no window; the server then reports an error,
            // which the trap turns into a failed opening.
            if (trap.finish() != 0 || ok == 0) return fail("the parent window does not exist");
        }

        static const int kConfigAttributes[] = {GLX_X_RENDERABLE,
                                                True,
                                                GLX_DRAWABLE_TYPE,
                                                GLX_WINDOW_BIT,
                                                GLX_RENDER_TYPE,
                                                GLX_RGBA_BIT,
                                                GLX_X_VISUAL_TYPE,
                                                GLX_TRUE_COLOR,
                                                GLX_RED_SIZE,
                                                8,
                                                GLX_GREEN_SIZE,
                                                8,
                                                GLX_BLUE_SIZE,
                                                8,
                                                GLX_DOUBLEBUFFER,
                                                True,
                                                None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, screen, kConfigAttributes, &count);
        if (configs == nullptr || count == 0) return fail("no suitable GLX frame-buffer configuration");
        // The child shares the parent's depth, so that the parent's contents include it.
        GLXFBConfig chosen = configs[0];
        XVisualInfo* visual = nullptr;
        // GLX lists the configurations best first, so the first one of the parent's depth wins,
        // and the first with any visual is the fallback. With depths 32, 24, 24 and a parent of
        // 24, the first is kept, then replaced by the second, where the search ends. Each visual
        // is ours to free, and only the chosen one's lives on after the loop.
        for (int i = 0; i < count; ++i) {
            XVisualInfo* candidate = glXGetVisualFromFBConfig(display, configs[i]);
            if (candidate == nullptr) continue;
            if (candidate->depth == parent_attributes.depth) {
                chosen = configs[i];
                if (visual != nullptr) XFree(visual);
                visual = candidate;
                break;
            }
            if (visual == nullptr) {
                chosen = configs[i];
                visual = candidate;
            } else {
                XFree(candidate);
            }
        }
        // Frees the list only; `chosen` is a handle that stays valid.
        XFree(configs);
        if (visual == nullptr) return fail("no X visual for the GLX configuration");

        colormap = XCreateColormap(display, static_cast<Window>(options.parent), visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        // The visual may differ from the parent's. X then refuses a window that would inherit the
        // parent's colormap or border, so both are given explicitly.
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        // With no background the server paints nothing on exposure or resizing, and the old
        // picture does not flash away before the next frame.
        attributes.background_pixmap = None;
        attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                                ButtonReleaseMask | KeyPressMask | KeyReleaseMask | LeaveWindowMask | EnterWindowMask |
                                FocusChangeMask;
        // X refuses windows of zero width or height, so 0 x 300 opens as 1 x 300.
        const PixelSize size{std::max<std::uint32_t>(1, options.size.width),
                             std::max<std::uint32_t>(1, options.size.height)};
        {
            ErrorTrap trap(display);
            window = XCreateWindow(display, static_cast<Window>(options.parent), 0, 0, size.width, size.height, 0,
                                   visual->depth, InputOutput, visual->visual,
                                   CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
            // XCreateWindow returns an id even when the server refuses the request; only the trap
            // tells. Set to 0, the id is not destroyed later.
            if (trap.finish() != 0) window = 0;
        }
        XFree(visual);
        if (window == 0) return fail("cannot create the child window");
        store_size(size);

        const auto create_context = reinterpret_cast<CreateContextAttribs>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (create_context == nullptr) return fail("glXCreateContextAttribsARB is missing");
        static const int kContextAttributes[] = {
            GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
            GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
        {
            ErrorTrap trap(display);
            context = create_context(display, chosen, nullptr, True, kContextAttributes);
            if (trap.finish() != 0 && context != nullptr) {
                glXDestroyContext(display, context);
                context = nullptr;
            }
        }
        if (context == nullptr) return fail("cannot create an OpenGL 3.3 core context");
        // The context stays current on this thread until destroy, so the client's on_open,
        // on_frame and on_close may all use GL.
        if (!glXMakeCurrent(display, window, context)) return fail("cannot make the OpenGL context current");
        // Copying pays where the CPU draws the pixels: after a swap the back buffer's contents are
        // undefined, after a copy they remain to be drawn upon. In all other cases copy_sub_buffer
        // stays null and frames are swapped.
        if (software_renderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) &&
            listed(glXQueryExtensionsString(display, screen), "GLX_MESA_copy_sub_buffer")) {
            copy_sub_buffer = reinterpret_cast<CopySubBuffer>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
        }

        atom_clipboard = XInternAtom(display, "CLIPBOARD", False);
        atom_targets = XInternAtom(display, "TARGETS", False);
        atom_utf8 = XInternAtom(display, "UTF8_STRING", False);
        // The property on our own window into which other programs put the clipboard text that
        // read_clipboard asks for.
        atom_transfer = XInternAtom(display, "KESMOR_CLIPBOARD", False);

        if (options.visible) {
            XMapWindow(display, window);
            mapped = true;
        }
        XFlush(display);
        // Set last; the release pairs with the acquire in window_id(). Until then the id reads as
        // 0.
        window_id.store(window, std::memory_order_release);
        return {};
    }

    // Serves a failed opening as well as a normal close, so each member is checked first. Must run
    // on the window thread, where the context is current: it is detached there before it is
    // destroyed.
    void destroy() {
        if (display == nullptr) return;
        if (context != nullptr) {
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        for (Cursor& c : cursors)
            if (c != 0) XFreeCursor(display, c);
        // The host's window took ours with it when it was destroyed, and the id no longer names a
        // window.
        if (window != 0 && !window_gone) XDestroyWindow(display, window);
        if (colormap != 0) XFreeColormap(display, colormap);
        // Brings in outstanding errors while the connection is still registered. It is taken off
        // the list only after closing, so that an error during the close is recorded as well and
        // does not reach the host's handler.
        XSync(display, False);
        XCloseDisplay(display);
        unregister_display(display);
        display = nullptr;
    }

    void request_frame_soon() {
        // Frames start at least a period apart. With the last one at 0 ms, a request at 5 ms is
        // due at 16.667 ms, while one at 40 ms is due at once. An earlier due time already set is
        // kept, so a burst of events leads to one frame.
        const Clock::time_point at = std::max(Clock::now(), last_frame + kFramePeriod);
        if (!next_frame || *next_frame > at) next_frame = at;
    }

    void emit(const InputEvent& event) {
        client->on_input(event);
        request_frame_soon();
    }

    void handle(XEvent& event) {
        switch (event.type) {
            case Expose:
                // The window lost pixels that a partial copy would not bring back, so the next
                // frame must be whole. Exposures come in groups, and `count` is 0 on the last,
                // which asks for the frame.
                back_kept = false;
                if (event.xexpose.count == 0) request_frame_soon();
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == window) {
                    store_size(PixelSize{static_cast<std::uint32_t>(event.xconfigure.width),
                                         static_cast<std::uint32_t>(event.xconfigure.height)});
                    // After a size change the back buffer no longer holds a picture of this window
                    // to build on.
                    back_kept = false;
                    request_frame_soon();
                }
                break;
            case MapNotify:
                mapped = true;
                back_kept = false;
                request_frame_soon();
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) {
                    // From here on take_commands leaves the window alone and destroy does not
                    // destroy it again. Being unmapped, it is not drawn either, but the thread
                    // runs on until the owner closes the shell.
                    window_gone = true;
                    mapped = false;
                    log(LogLevel::Info, "the host's window went away before the editor closed");
                }
                break;
            case UnmapNotify: mapped = false; break;
            case MotionNotify: {
                InputEvent e;
                e.kind = InputKind::PointerMove;
                e.x = static_cast<float>(event.xmotion.x);
                e.y = static_cast<float>(event.xmotion.y);
                e.modifiers = modifiers_of(event.xmotion.state);
                emit(e);
                break;
            }
            // Entering counts as a move, so that the client knows the position at once, even if
            // the pointer then rests.
            case EnterNotify: {
                InputEvent e;
                e.kind = InputKind::PointerMove;
                e.x = static_cast<float>(event.xcrossing.x);
                e.y = static_cast<float>(event.xcrossing.y);
                e.modifiers = modifiers_of(event.xcrossing.state);
                emit(e);
                break;
            }
            case LeaveNotify: {
                InputEvent e;
                e.kind = InputKind::PointerLeave;
                e.modifiers = modifiers_of(event.xcrossing.state);
                emit(e);
                break;
            }
            case ButtonPress:
            case ButtonRelease: handle_button(event.xbutton); break;
            case KeyPress:
            case KeyRelease: handle_key(event.xkey); break;
            case FocusOut: {
                InputEvent e;
                e.kind = InputKind::FocusLost;
                emit(e);
                break;
            }
            case SelectionRequest: answer_selection_request(event.xselectionrequest); break;
            case SelectionClear:
                // Another program has taken the clipboard; read_clipboard must ask it from now on
                // instead of returning our old text.
                if (event.xselectionclear.selection == atom_clipboard) own_clipboard = false;
                break;
            default: break;
        }
    }

    void handle_button(const XButtonEvent& b) {
        const bool pressed = b.type == ButtonPress;
        InputEvent e;
        e.x = static_cast<float>(b.x);
        e.y = static_cast<float>(b.y);
        e.modifiers = modifiers_of(b.state);
        // X reports wheel steps as buttons: 4 and 5 are up and down, 6 and 7 left and right.
        // Button 5 thus gives scroll_y = -1.
        if (b.button >= 4 && b.button <= 7) {
            if (!pressed) return;  // a wheel step is a press and a release: count it once
            e.kind = InputKind::Scroll;
            if (b.button == 4) e.scroll_y = 1.0f;
            if (b.button == 5) e.scroll_y = -1.0f;
            if (b.button == 6) e.scroll_x = -1.0f;
            if (b.button == 7) e.scroll_x = 1.0f;
            emit(e);
            return;
        }
        // X counts left, middle, right as 1, 2, 3 and the GUI as 0, 2, 1; the side buttons 8 and 9
        // become 3 and 4. -1 marks numbers that are not passed on, and those beyond the table are
        // dropped before it is read.
        static constexpr int kButtonOf[] = {-1, 0, 2, 1, -1, -1, -1, -1, 3, 4};  // X11 button → GUI button
        if (b.button >= std::size(kButtonOf) || kButtonOf[b.button] < 0) return;
        if (pressed && mapped) {
            // an embedded window gets keys only with the focus; a click is the moment to take it
            ErrorTrap trap(display);
            // X refuses the focus to a window that is not viewable, for instance under a hidden
            // parent; the handler records that error and the click still goes on to the client.
            // The event's time lets the server ignore the request if the focus has changed since.
            XSetInputFocus(display, window, RevertToParent, b.time);
        }
        e.kind = InputKind::Button;
        e.button = kButtonOf[b.button];
        e.pressed = pressed;
        emit(e);
    }

    void handle_key(XKeyEvent& k) {
        const bool pressed = k.type == KeyPress;
        char text[16] = {};
        KeySym sym = 0;
        const int length = XLookupString(&k, text, sizeof text, &sym, nullptr);
        const Modifiers mods = modifiers_after(k.state, sym, pressed);
        // One press can give two events. 'a' gives Key::A and then Text 'a'; '5' has no Key, so it
        // gives a pointer move carrying the modifiers and then Text '5'.
        if (const std::optional<Key> key = key_of(sym)) {
            InputEvent e;
            e.kind = InputKind::Key;
            e.key = *key;
            e.pressed = pressed;
            e.modifiers = mods;
            emit(e);
        } else {
            // a modifier alone: its state travels with a pointer event the GUI reads as well
            InputEvent e;
            e.kind = InputKind::PointerMove;
            e.x = static_cast<float>(k.x);
            e.y = static_cast<float>(k.y);
            e.modifiers = mods;
            emit(e);
        }
        // With Ctrl or Super held a key is a shortcut: Ctrl+C sends Key::C but types no 'c'. Alt
        // does not suppress the text.
        if (pressed && !mods.ctrl && !mods.super) {
            if (const char32_t c = character_of(sym, text, length); c != 0) {
                InputEvent e;
                e.kind = InputKind::Text;
                e.character = c;
                e.modifiers = mods;
                emit(e);
            }
        }
    }

    // The requestor waits for a SelectionNotify, so one is sent on every path. Its property stays
    // None, which means refused, unless the data was stored first.
    void answer_selection_request(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Old clients name no property; by convention the target's name then serves as the
        // property.
        const Atom property = request.property != None ? request.property : request.target;
        if (own_clipboard && request.selection == atom_clipboard) {
            ErrorTrap trap(display);  // the requestor may be gone already
            if (request.target == atom_targets) {
                const Atom targets[] = {atom_targets, atom_utf8, XA_STRING};
                // For format 32 Xlib expects an array of long-sized items, which Atom is, even
                // where a long has 64 bits.
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(targets), 3);
                reply.property = property;
            } else if (request.target == atom_utf8 || request.target == XA_STRING) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clipboard_text.data()),
                                static_cast<int>(clipboard_text.size()));
                reply.property = property;
            }
            XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            return;
        }
        ErrorTrap trap(display);
        XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    }

    std::string read_clipboard() {
        // Asking ourselves through X would fail: the request would wait for this very thread,
        // which would be waiting for the answer here.
        if (own_clipboard) return clipboard_text;
        if (XGetSelectionOwner(display, atom_clipboard) == None) return {};
        // The owner converts its text to UTF-8, stores it in atom_transfer on our window and
        // announces it with SelectionNotify. The flush sends the request before the wait begins.
        XConvertSelection(display, atom_clipboard, atom_utf8, atom_transfer, window, CurrentTime);
        XFlush(display);
        const Clock::time_point deadline = Clock::now() + kClipboardWait;
        XEvent event;
        for (;;) {
            // other events stay queued for the loop
            if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // An owner that does not answer within kClipboardWait counts as an empty clipboard, so
            // a hung program holds up the window only that long.
            if (left <= 0) return {};
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 20)));
        }
        // The owner could not supply the text as UTF-8.
        if (event.xselection.property == None) return {};
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length is counted in units of four bytes, so up to 64 MiB are read. True deletes the
        // property once it has been read to its end.
        if (XGetWindowProperty(display, window, atom_transfer, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                               &items, &remaining, &data) == Success &&
            data != nullptr) {
            // Any other type, such as the INCR announcement of a transfer in pieces, leaves the
            // text empty.
            if (format == 8 && (type == atom_utf8 || type == XA_STRING))
                text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }

    void apply_cursor(PointerShape shape) {
        if (shape == cursor_shape) return;
        cursor_shape = shape;
        // Must follow the order of PointerShape and have as many entries as `cursors`. The entry
        // at Hidden's index is not used, as that shape gets a cursor of its own below.
        static constexpr unsigned kGlyphs[] = {XC_left_ptr,          XC_hand2, XC_xterm,    XC_sb_h_double_arrow,
                                               XC_sb_v_double_arrow, XC_fleur, XC_X_cursor, XC_left_ptr};
        const auto index = static_cast<std::size_t>(shape);
        if (shape == PointerShape::Hidden) {
            if (cursors[index] == 0) {
                static const char kEmpty[1] = {0};
                // The one-pixel bitmap also serves as the mask; its only bit is 0, so the cursor
                // draws nothing.
                const Pixmap blank = XCreateBitmapFromData(display, window, kEmpty, 1, 1);
                XColor black{};
                cursors[index] = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
                XFreePixmap(display, blank);
            }
        } else if (cursors[index] == 0) {
            cursors[index] = XCreateFontCursor(display, kGlyphs[index]);
        }
        XDefineCursor(display, window, cursors[index]);
    }

    bool take_commands() {
        char buffer[64];
        // Drained before the commands are taken. The owner stores first and writes its byte after,
        // so a command that comes too late for this round leaves a byte that ends the next poll;
        // draining afterwards could swallow it. The pipe does not block, so the read ends once it
        // is empty.
        while (::read(wake_pipe[0], buffer, sizeof buffer) > 0) {}
        std::optional<PixelSize> size;
        std::optional<bool> visible;
        bool frame = false;
        {
            std::lock_guard guard(commands_mutex);
            // False makes run return; commands still pending are dropped, as the window is about
            // to go.
            if (quit) return false;
            // Takes the values and leaves the slots empty. The X calls follow outside the lock, so
            // the owner's calls do not wait for them.
            size.swap(pending_size);
            visible.swap(pending_visible);
            frame = std::exchange(pending_frame, false);
        }
        if (window_gone) return true;
        if (size && size->width > 0 && size->height > 0) {
            XResizeWindow(display, window, size->width, size->height);
            // Stored without waiting for ConfigureNotify, so that the next frame is already drawn
            // at the new size.
            store_size(*size);
            back_kept = false;
            request_frame_soon();
        }
        if (visible) {
            if (*visible)
                XMapWindow(display, window);
            else
                XUnmapWindow(display, window);
            mapped = *visible;
        }
        if (frame) request_frame_soon();
        return true;
    }

    void render() {
        // Taken before drawing, so the period runs from start to start and the time spent drawing
        // does not lower the rate.
        last_frame = Clock::now();
        // Cleared before the client runs, so that a frame follows only if the result, an event or
        // a command asks for one.
        next_frame.reset();
        const PixelSize size = load_size();
        // The client may draw only its changes if the back buffer still holds the last frame, the
        // window shows it and the size is the same. After swapping this is never so.
        const FrameTarget target{size, copy_sub_buffer != nullptr && back_kept && size == kept_size};
        const FrameResult result = client->on_frame(target);
        present(result, target);
        const NextFrame next = result.next;
        // Immediately passes over the frame period, yet run still takes commands and events before
        // the next frame; Tick keeps to the period.
        if (next == NextFrame::Immediately)
            next_frame = Clock::now();
        else if (next == NextFrame::Tick)
            request_frame_soon();
    }

    // Shows the frame: the whole window, or the part drawn anew (GL counts rows from the bottom).
    void present(const FrameResult& result, const FrameTarget& target) {
        if (copy_sub_buffer == nullptr) {
            glXSwapBuffers(display, window);
            return;
        }
        const auto width = static_cast<std::int64_t>(target.size.width);
        const auto height = static_cast<std::int64_t>(target.size.height);
        std::int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;  // rows from the top
        // The damage counts only if the client was told that it could build on the last frame;
        // otherwise the whole window is copied.
        if (!result.whole && target.keeps_last_frame) {
            x0 = std::clamp<std::int64_t>(result.damage.x, 0, width);
            y0 = std::clamp<std::int64_t>(result.damage.y, 0, height);
            // Added in 64 bits, so a large damage rectangle cannot overflow before it is cut to
            // the window.
            x1 = std::clamp<std::int64_t>(result.damage.x + std::int64_t{result.damage.width}, 0, width);
            y1 = std::clamp<std::int64_t>(result.damage.y + std::int64_t{result.damage.height}, 0, height);
        }
        // Empty damage copies nothing, and the window still shows the frame. The rows are turned
        // over for GL: in a window 600 high, rows 100 to 150 from the top are copied from y = 600
        // - 150 = 450 with height 50.
        if (x1 > x0 && y1 > y0)
            copy_sub_buffer(display, window, static_cast<int>(x0), static_cast<int>(height - y1),
                            static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
        back_kept = true;
        kept_size = target.size;
    }

    void run() {
        for (;;) {
            if (!take_commands()) return;
            // XPending also sends buffered requests and counts events that Xlib has already read,
            // which poll on the socket would not report. The queue must therefore be empty before
            // the sleep below.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            if (next_frame && Clock::now() >= *next_frame) {
                if (mapped)
                    render();
                else
                    next_frame.reset();
                XFlush(display);
                // Back to the top and not into poll: while drawing, the client may have read the
                // clipboard, which can leave events in Xlib's queue.
                continue;
            }
            int timeout = -1;
            if (next_frame) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::microseconds>(*next_frame - Clock::now()).count();
                // Rounded up to whole milliseconds: 200 us left gives 1 ms, where rounding down
                // would give 0 and spin until the frame is due. -1 sleeps without limit.
                timeout = static_cast<int>(std::max<long long>(0, (left + 999) / 1000));
            }
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            ::poll(fds, 2, timeout);
        }
    }
};

// Returns once the client's on_open has finished on the window thread, so on_open must not wait
// for the calling thread. `client` is kept by address and must outlive the shell.
Result<std::unique_ptr<WindowShell>> WindowShell::open(WindowOptions options, WindowClient& client) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->client = &client;
    // Non-blocking at both ends: poke must not hold up the owner on a full pipe, nor take_commands
    // on an empty one.
    if (::pipe2(impl->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create the wake pipe");
    std::unique_ptr<WindowShell> shell(new WindowShell(std::move(impl)));
    Impl* self = shell->impl_.get();
    WindowShell* shell_ptr = shell.get();

    // empty text: the window is open; shared, as the thread may still be inside set_value
    auto opened = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = opened->get_future();
    try {
        self->thread = std::thread([self, shell_ptr, opened] {
            // named for profilers and the editor's CPU benchmark (tools/bench/editor_cpu.sh)
            pthread_setname_np(pthread_self(), "kesmor-window");
            Result<void> created = self->create();
            if (!created) {
                self->destroy();
                opened->set_value(created.error());
                return;
            }
            if (!self->client->on_open(*shell_ptr)) {
                // on_close also follows a failed on_open, and comes before destroy, so the client
                // can release its GL objects while the context is current.
                self->client->on_close();
                self->destroy();
                opened->set_value("the editor could not set up its window");
                return;
            }
            opened->set_value({});
            self->request_frame_soon();
            self->run();
            self->client->on_close();
            self->destroy();
        });
    } catch (const std::exception& e) {
        return fail(std::string("cannot start the window thread: ") + e.what());
    }
    // Waits for the thread's verdict: the window is open, or everything has been released again.
    std::string message = result.get();
    if (!message.empty()) {
        self->thread.join();
        self->log(LogLevel::Error, message);
        return fail(std::move(message));
    }
    return shell;
}

WindowShell::WindowShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Ends the loop and waits while the thread calls on_close and destroy. It must not run on the
// window thread, which cannot join itself. The pipe is closed last, since the thread polls it
// until it ends.
WindowShell::~WindowShell() {
    {
        std::lock_guard guard(impl_->commands_mutex);
        impl_->quit = true;
    }
    impl_->poke();
    if (impl_->thread.joinable()) impl_->thread.join();
    for (int fd : impl_->wake_pipe)
        if (fd >= 0) ::close(fd);
}

// Returns before the window changes; size() gives the old value until the window thread has taken
// the command.
void WindowShell::resize(PixelSize size) {
    {
        std::lock_guard guard(impl_->commands_mutex);
        impl_->pending_size = size;
    }
    impl_->poke();
}

void WindowShell::set_visible(bool visible) {
    {
        std::lock_guard guard(impl_->commands_mutex);
        impl_->pending_visible = visible;
    }
    impl_->poke();
}

// Asks for a frame from any thread. Several calls before the thread wakes lead to one frame, at
// the usual pace.
void WindowShell::wake() {
    {
        std::lock_guard guard(impl_->commands_mutex);
        impl_->pending_frame = true;
    }
    impl_->poke();
}

unsigned long WindowShell::window_id() const noexcept { return impl_->window_id.load(std::memory_order_acquire); }

PixelSize WindowShell::size() const noexcept { return impl_->load_size(); }

// For the window thread only, from within the client's callbacks: it uses the X connection and
// clipboard_text without a lock, as do clipboard and set_cursor.
void WindowShell::set_clipboard(std::string text) {
    impl_->clipboard_text = std::move(text);
    XSetSelectionOwner(impl_->display, impl_->atom_clipboard, impl_->window, CurrentTime);
    // The server may refuse the ownership, so it is asked who the owner is now.
    impl_->own_clipboard = XGetSelectionOwner(impl_->display, impl_->atom_clipboard) == impl_->window;
}

std::string WindowShell::clipboard() { return impl_->read_clipboard(); }

void WindowShell::set_cursor(PointerShape shape) { impl_->apply_cursor(shape); }

void WindowShell::log(LogLevel level, std::string_view text) const { impl_->log(level, text); }

}  // namespace kesmor::window
