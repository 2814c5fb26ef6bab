#pragma once
// A CLAP host with a window for the editor tests: the built KES-MOR.clap loaded with dlopen,
// instances created with a host record that offers "clap.gui" (resize requests are recorded and
// granted) and the parameter interface (flush requests counted), the parameter events the
// plug-in sends through flush collected in order, and a parent window made by the test.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <stb/stb_image_write.h>

#include "test_host.hpp"
#include "kesmor/testing/window_test_support.hpp"  // HostDisplay, wait_until; Xlib last

#include <X11/extensions/XTest.h>

namespace kesmor::guitest {

using testhost::CapturedEvent;
using window::testing::HostDisplay;
using window::testing::Rgb;
using window::testing::wait_until;

inline constexpr const char* kPluginId = "com.vek-plugin.kes-mor";
inline constexpr unsigned kWidth = 1304, kHeight = 398;

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The host record of one instance.
class WindowHost {
public:
    WindowHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "kesmor gui test host";
        host_.vendor = "kesmor";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<WindowHost*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->gui_;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params_;
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->latency_;
            return nullptr;
        };
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
        latency_.changed = [](const clap_host_t*) {};
        params_.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
        params_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        params_.request_flush = [](const clap_host_t* h) { ++static_cast<WindowHost*>(h->host_data)->flush_requests; };
        gui_.resize_hints_changed = [](const clap_host_t*) {};
        gui_.request_resize = [](const clap_host_t* h, std::uint32_t w, std::uint32_t hgt) {
            auto* self = static_cast<WindowHost*>(h->host_data);
            std::lock_guard guard(self->mutex_);
            self->resize_requests_.push_back({w, hgt});
            return true;
        };
        gui_.request_show = [](const clap_host_t*) { return true; };
        gui_.request_hide = [](const clap_host_t*) { return true; };
        gui_.closed = [](const clap_host_t*, bool) {};
    }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    const clap_host_t* record() const { return &host_; }
    std::vector<PixelSize> resize_requests() {
        std::lock_guard guard(mutex_);
        return resize_requests_;
    }
    std::atomic<int> flush_requests{0};

private:
    clap_host_t host_{};
    clap_host_gui_t gui_{};
    clap_host_params_t params_{};
    clap_host_latency_t latency_{};
    std::mutex mutex_;
    std::vector<PixelSize> resize_requests_;
};

// One plug-in instance with its editor, driven from the test's (main) thread.
class Instance {
public:
    Instance(const clap_plugin_factory_t* factory) {
        plugin_ = factory->create_plugin(factory, host_.record(), kPluginId);
        if (plugin_ == nullptr || !plugin_->init(plugin_)) return;
        gui_ = testhost::extension<clap_plugin_gui_t>(plugin_, CLAP_EXT_GUI);
        params_ = testhost::extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);
    }
    ~Instance() {
        if (plugin_ == nullptr) return;
        close();
        plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ready() const { return gui_ != nullptr && params_ != nullptr; }

    // create (x11, embedded), set_parent, show.
    bool open(Window parent) {
        if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return false;
        created_ = true;
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui_->set_parent(plugin_, &window) && gui_->show(plugin_);
    }
    void close() {
        if (created_) gui_->destroy(plugin_);
        created_ = false;
    }

    // Takes the editor's queued parameter events, as a host does on a flush request.
    void flush(const testhost::InputEvents* in = nullptr) {
        testhost::InputEvents none;
        testhost::OutputEvents out;
        params_->flush(plugin_, (in != nullptr ? in : &none)->list(), out.list());
        events.insert(events.end(), out.events.begin(), out.events.end());
    }
    // Sets plain values the way a host's automation does.
    void set_plain(clap_id id, double value) {
        testhost::InputEvents in;
        in.param_value(0, id, value);
        flush(&in);
    }
    double plain(clap_id id) const {
        double v = -1.0;
        params_->get_value(plugin_, id, &v);
        return v;
    }
    // The events collected since the last call.
    std::vector<CapturedEvent> take_events() {
        flush();
        std::vector<CapturedEvent> out;
        out.swap(events);
        return out;
    }

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    WindowHost& host() { return host_; }
    std::vector<CapturedEvent> events;

private:
    WindowHost host_;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    bool created_ = false;
};

// An RGB picture read back from a window.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(unsigned x, unsigned y) const { return window::testing::pixel_at(rgb, width, x, y); }
    bool is(unsigned x, unsigned y, Rgb c) const {
        const Rgb p = at(x, y);
        return p.r == c.r && p.g == c.g && p.b == c.b;
    }
};

inline constexpr Rgb kParentBackground{0x20, 0x20, 0x20};
inline constexpr Rgb kPanelColour{56, 56, 59};

// Pixels of the area that are exactly `c` in `after` but not in `before`, as a box.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int count = 0;
    bool empty() const { return count == 0; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};
inline Box new_pixels_of(const Picture& before, const Picture& after, Rgb c) {
    Box box;
    for (unsigned y = 0; y < after.height; ++y)
        for (unsigned x = 0; x < after.width; ++x)
            if (after.is(x, y, c) && !before.is(x, y, c)) {
                box.x0 = std::min<int>(box.x0, x), box.y0 = std::min<int>(box.y0, y);
                box.x1 = std::max<int>(box.x1, x), box.y1 = std::max<int>(box.y1, y);
                ++box.count;
            }
    return box;
}

// Pixels that differ between two pictures inside a box.
inline int changed_pixels(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const Rgb p = a.at(x, y), q = b.at(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24) ++n;
        }
    return n;
}

// The display, the parent windows and synthetic input through XTest.
class Desk {
public:
    Display* display() const { return host_.display(); }
    Window make_parent(int x, int y, unsigned w, unsigned h) { return host_.make_parent(x, y, w, h); }
    std::vector<Window> children(Window w) { return host_.children(w); }

    Picture read(Window w, unsigned width, unsigned height) {
        Picture p;
        p.width = width, p.height = height;
        p.rgb = host_.read_pixels(w, width, height);
        return p;
    }
    // The plate shows: of a grid of points over the plate area, nearly all are neither the parent's
    // background nor the bare panel colour.
    static double plate_fraction(const Picture& p, unsigned top, unsigned width, unsigned height) {
        if (p.rgb.empty()) return 0.0;
        int plate = 0, total = 0;
        for (unsigned y = top + 10; y < top + height - 10; y += 17)
            for (unsigned x = 10; x < width - 10; x += 23) {
                ++total;
                if (!p.is(x, y, kParentBackground) && !p.is(x, y, kPanelColour)) ++plate;
            }
        return total > 0 ? double(plate) / total : 0.0;
    }
    // `fraction`: less where a pop-up is expected to cover part of the plate.
    bool wait_for_plate(Window w, unsigned width = kWidth, unsigned height = kHeight, double fraction = 0.9) {
        const unsigned top = 30;
        return wait_until([&] { return plate_fraction(read(w, width, height), top, width, height - top) > fraction; },
                          std::chrono::seconds(10));
    }
    static bool save_png(const Picture& p, const std::string& name) {
        std::filesystem::create_directories(KESMOR_GUI_SHOTS);
        const std::string path = std::string(KESMOR_GUI_SHOTS) + "/" + name;
        return stbi_write_png(path.c_str(), p.width, p.height, 3, p.rgb.data(), p.width * 3) != 0;
    }

    void move(int x, int y, int pause_ms = 40) {
        XTestFakeMotionEvent(display(), DefaultScreen(display()), x, y, CurrentTime);
        XFlush(display());
        pause(pause_ms);
    }
    void button(unsigned which, bool down, int pause_ms = 60) {
        XTestFakeButtonEvent(display(), which, down ? True : False, CurrentTime);
        XFlush(display());
        pause(pause_ms);
    }
    void click(int x, int y, unsigned which = 1) {
        move(x, y);
        button(which, true);
        button(which, false);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), sym), down ? True : False, CurrentTime);
        XFlush(display());
        pause(25);
    }
    void tap(KeySym sym, KeySym modifier = 0) {
        if (modifier != 0) key(modifier, true);
        key(sym, true);
        key(sym, false);
        if (modifier != 0) key(modifier, false);
    }
    void type(const std::string& ascii) {
        for (char c : ascii) {
            if (c >= 'A' && c <= 'Z')
                tap(XStringToKeysym(std::string(1, char(c - 'A' + 'a')).c_str()), XK_Shift_L);
            else if (c == ' ')
                tap(XK_space);
            else
                tap(XStringToKeysym(std::string(1, c).c_str()));
        }
    }
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Input queued without a flush or a pause: send() hands all of it to the server at once, so
    // the window thread reads it as one burst, as it does a touch tap or a fast script.
    void queue_move(int x, int y) { XTestFakeMotionEvent(display(), DefaultScreen(display()), x, y, CurrentTime); }
    void queue_button(unsigned which, bool down) {
        XTestFakeButtonEvent(display(), which, down ? True : False, CurrentTime);
    }
    void send() { XSync(display(), False); }
    // Runs xdotool on the test's display with the arguments; its exit status (127 when it is
    // not installed).
    static int xdotool(const std::string& arguments) {
        const int status = std::system(("xdotool " + arguments).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    HostDisplay host_;
};

// The gestures of a list of events, as text: "b14 v14=2 e14 ...".
inline std::string describe(const std::vector<CapturedEvent>& events) {
    std::string text;
    for (const CapturedEvent& e : events) {
        if (!text.empty()) text += ' ';
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
            text += 'b', text += std::to_string(e.param_id);
        else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
            text += 'e', text += std::to_string(e.param_id);
        else if (e.type == CLAP_EVENT_PARAM_VALUE) {
            char v[64];
            std::snprintf(v, sizeof v, "v%u=%g", e.param_id, e.value);
            text += v;
        } else
            text += '?', text += std::to_string(e.type);
    }
    return text;
}

struct Gestures {
    int begins = 0, ends = 0, values = 0;
    double last = -1.0;
    bool ordered = true;  // every value inside a begin ... end, never nested
};
inline Gestures gestures_on(const std::vector<CapturedEvent>& events, clap_id id) {
    Gestures g;
    bool open = false;
    for (const CapturedEvent& e : events) {
        if (e.param_id != id) continue;
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
            if (open) g.ordered = false;
            open = true, ++g.begins;
        } else if (e.type == CLAP_EVENT_PARAM_GESTURE_END) {
            if (!open) g.ordered = false;
            open = false, ++g.ends;
        } else if (e.type == CLAP_EVENT_PARAM_VALUE) {
            if (!open) g.ordered = false;
            ++g.values, g.last = e.value;
        }
    }
    if (open) g.ordered = false;
    return g;
}

}  // namespace kesmor::guitest
