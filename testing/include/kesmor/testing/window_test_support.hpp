#pragma once
// Shared pieces of the window tests: a parent window made by the test (standing in for the
// host's), reading its pixels back, and a small editor scene with its size store.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kesmor/window/editor_adapter.hpp"

// Xlib's macros (None, Bool, Status, ...) last, after every header that uses such words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kesmor::window::testing {

// Waits until `done` holds, polling; false after `timeout`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The test's own display connection and top-level windows, like a host's.
class HostDisplay {
public:
    // No connection without DISPLAY (the tests skip then). A server that has just lost its last
    // client resets and refuses connections for a moment: try again for a while.
    HostDisplay() {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0) return;
        for (int attempt = 0; attempt < 100 && display_ == nullptr; ++attempt) {
            display_ = XOpenDisplay(nullptr);
            if (display_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(display_, nullptr) << "cannot connect to the X display " << name;
    }
    ~HostDisplay() {
        if (display_ == nullptr) return;
        for (Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    Window make_parent(int x, int y, unsigned width, unsigned height) {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x202020;
        attributes.override_redirect = True;  // placed exactly where asked
        attributes.event_mask = StructureNotifyMask;
        Window w = XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0,
                                 DefaultDepth(display_, screen), InputOutput, DefaultVisual(display_, screen),
                                 CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(display_, w);
        XEvent event;
        do XWindowEvent(display_, w, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        windows_.push_back(w);
        return w;
    }

    // The window's pixels (its children included), as 8-bit RGB rows.
    std::vector<std::uint8_t> read_pixels(Window w, unsigned width, unsigned height) {
        XSync(display_, False);
        std::vector<std::uint8_t> rgb;
        XImage* image = XGetImage(display_, w, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) return rgb;
        rgb.resize(std::size_t{width} * height * 3);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
                std::uint8_t* out = &rgb[(std::size_t{y} * width + x) * 3];
                out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
                out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
                out[2] = static_cast<std::uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            }
        XDestroyImage(image);
        return rgb;
    }

    std::vector<Window> children(Window w) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(display_, w, &root, &parent, &list, &count) && list != nullptr) {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    }

private:
    Display* display_ = nullptr;
    std::vector<Window> windows_;
};

inline Rgb pixel_at(const std::vector<std::uint8_t>& rgb, unsigned width, unsigned x, unsigned y) {
    const std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// A 64 × 32 RGBA test picture: its upper half red, its lower half blue.
inline std::vector<std::uint8_t> red_over_blue_picture() {
    std::vector<std::uint8_t> rgba(64 * 32 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const bool upper = i / 4 / 64 < 16;
        rgba[i] = upper ? 255 : 0;
        rgba[i + 2] = upper ? 0 : 255;
        rgba[i + 3] = 255;
    }
    return rgba;
}

// The scene's size in points, starting at 1304 × 398 like the plug-in's editor; the scene asks
// for a size through `request_size`.
class TestSize final : public EditorSizeStore {
public:
    static constexpr PointSize kDefault{1304, 398};

    PointSize size() const noexcept override {
        std::lock_guard guard(mutex_);
        return size_;
    }
    void set_size(PointSize size) noexcept override {
        std::lock_guard guard(mutex_);
        size_ = size;
    }
    std::optional<PointSize> take_requested_size() noexcept override {
        std::lock_guard guard(mutex_);
        return std::exchange(requested_, std::nullopt);
    }
    void request_size(std::uint32_t width, std::uint32_t height) {
        std::lock_guard guard(mutex_);
        requested_ = PointSize{width, height};
    }

private:
    mutable std::mutex mutex_;
    PointSize size_ = kDefault;           // guarded by mutex_
    std::optional<PointSize> requested_;  // guarded by mutex_
};

// What the scene saw, written on the window thread, read by the test.
struct SceneLog {
    std::atomic<int> builds{0};
    std::atomic<int> frames{0};        // frames drawn since the last build
    std::atomic<int> drawn_frames{0};  // frames that drew the scene
    std::atomic<int> clicks{0};
    std::atomic<int> double_clicks{0};
    std::atomic<std::uint64_t> display_size{0};  // width << 32 | height, in points
    std::atomic<std::uint64_t> context_id{0};
    std::atomic<bool> request_size{false};  // set by the test: the scene asks for 1043 × 324
    std::atomic<bool> copy{false};          // set by the test: the scene copies kCopiedText
    std::atomic<bool> paste{false};         // set by the test: the scene reads the clipboard
    std::string typed;                      // the text field's text, guarded by mutex
    std::string pasted;                     // guarded by mutex
    std::mutex mutex;
    std::vector<std::string> missing_glyphs;   // "family U+XXXX", guarded by mutex
    std::vector<std::uint64_t> contexts_seen;  // guarded by mutex
};

// Button "Press" at (100, 100) points, 200 × 80; a 64 × 64 red texture at (400, 60); a green
// fill elsewhere; a line of text in the family "kalam". The first frame after a build installs
// the fonts and the texture and draws nothing, as the plug-in's editor does.
class TestScene final : public ImGuiEditor {
public:
    TestScene(SceneLog& log, std::shared_ptr<TestSize> size) : log_(log), size_(std::move(size)) {}

    static constexpr char32_t kEditorCharacters[] = {U'−', U'·', U'◀', U'▶', U'▾', U'…', U'Ω', U'é', U'ž',
                                                     U'ľ', U'č', U'ř', U'ů', U'ô', U'ä', U'µ', U'×', U'—'};

    static constexpr const char* kCopiedText = "KES-MOR · Kalam ž";

    void build(GuiContext&) override {
        texture_ = {};
        installed_for_ = 0;
        log_.frames = 0;
        ++log_.builds;
    }

    void update(GuiContext& context) override {
        ++log_.frames;
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        log_.display_size = (std::uint64_t(display.x) << 32) | std::uint64_t(display.y);
        if (!texture_ || installed_for_ != context.id()) {
            std::vector<std::uint8_t> red(64 * 64 * 4);
            for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
            context.free_texture(texture_);
            texture_ = context.upload_texture("test-red", red, 64, 64);
            context.set_fonts(FontDefinitions::with_kalam());
            installed_for_ = context.id();
            log_.context_id = context.id();
            {
                std::lock_guard guard(log_.mutex);
                log_.contexts_seen.push_back(context.id());
            }
            context.request_repaint();
            return;
        }
        check_glyphs(context);
        if (log_.request_size.exchange(false)) size_->request_size(1043, 324);

        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 255, 0, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorPos(ImVec2(100, 100));
        if (ImGui::Button("Press", ImVec2(200, 80))) ++log_.clicks;
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++log_.double_clicks;
        ImGui::SetCursorPos(ImVec2(100, 250));
        ImGui::SetNextItemWidth(300);
        ImGui::InputText("##field", field_, sizeof field_);
        if (log_.copy.exchange(false)) ImGui::SetClipboardText(kCopiedText);
        if (log_.paste.exchange(false)) {
            const char* text = ImGui::GetClipboardText();
            std::lock_guard guard(log_.mutex);
            log_.pasted = text != nullptr ? text : "";
        }
        {
            std::lock_guard guard(log_.mutex);
            log_.typed = field_;
        }
        ImGui::SetCursorPos(ImVec2(400, 60));
        ImGui::Image(texture_.id(), ImVec2(64, 64));
        if (ImFont* kalam = context.font("kalam"))
            ImGui::GetWindowDrawList()->AddText(kalam, 34.0f, ImVec2(500, 60), IM_COL32(236, 230, 214, 255),
                                                "KES-MOR · Ω · −24 … +24 ◀ ▶ ▾");
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ++log_.drawn_frames;
        context.request_repaint();
    }

private:
    void check_glyphs(GuiContext& context) {
        if (checked_for_ == context.id()) return;
        checked_for_ = context.id();
        std::lock_guard guard(log_.mutex);
        const std::pair<const char*, ImFont*> fonts[] = {{"default", context.default_font()},
                                                         {"kalam", context.font("kalam")}};
        for (const auto& [family, font] : fonts) {
            if (font == nullptr) {
                log_.missing_glyphs.push_back(std::string(family) + " (no font)");
                continue;
            }
            for (char32_t c : kEditorCharacters)
                if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%s U+%04X", family, static_cast<unsigned>(c));
                    log_.missing_glyphs.emplace_back(text);
                }
        }
    }

    SceneLog& log_;
    std::shared_ptr<TestSize> size_;
    TextureHandle texture_;
    std::uint64_t installed_for_ = 0;
    std::uint64_t checked_for_ = 0;
    char field_[64] = {};
};

// An adapter around a TestScene, as a plug-in instance would have it.
struct SceneEditor {
    SceneLog log;
    std::shared_ptr<TestSize> size = std::make_shared<TestSize>();
    std::vector<std::string> messages;  // guarded by messages_mutex
    std::mutex messages_mutex;
    EditorAdapter adapter{EditorObject{size, std::make_unique<TestScene>(log, size), 1.0},
                          [this](LogLevel, std::string_view text) {
                              std::lock_guard guard(messages_mutex);
                              messages.emplace_back(text);
                          }};
};

}  // namespace kesmor::window::testing
