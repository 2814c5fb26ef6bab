// The real editor in the window shell under a virtual X server: screenshots of the panel, the
// settings menu, the about panel and the save-as form for review, and one knob drag through XTest.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <stb/stb_image_write.h>

#include "kesmor/editor/editor_style.hpp"
#include "kesmor/editor/front_panel.hpp"
#include "kesmor/editor/preset_bar.hpp"
#include "kesmor/editor/window_editor.hpp"
#include "kesmor/params/host_state.hpp"
#include "kesmor/testing/window_test_support.hpp"

#include <X11/extensions/XTest.h>

namespace kesmor::editor::testing {
namespace {

using plugin::ParamId;
using window::testing::HostDisplay;
using window::testing::wait_until;

// Records gestures from the window thread and applies each set at once.
class LockedSetter final : public plugin::GuiParamSetter {
public:
    explicit LockedSetter(plugin::PluginParams& params) : params_(params) {}
    void begin_gesture(ParamId id) override { push('b', id, 0.0); }
    // Records the event first, then applies the value, so the panel shows the dragged value
    // without a host to send it back.
    void set_normalized(ParamId id, double v) override {
        push('s', id, v);
        params_.set_normalized(id, static_cast<float>(v));
    }
    void end_gesture(ParamId id) override { push('e', id, 0.0); }
    plugin::HostState current_state() const override { return plugin::HostState::snapshot(params_); }

    struct Event {
        char kind;
        ParamId id;
        double value;
    };
    // Returns a copy made under the lock, so the test can walk through it while the window thread
    // may still be adding events.
    std::vector<Event> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }

private:
    void push(char kind, ParamId id, double v) {
        std::lock_guard guard(mutex_);
        events_.push_back({kind, id, v});
    }
    plugin::PluginParams& params_;
    // Guards events_, which the window thread fills and the test thread reads.
    std::mutex mutex_;
    std::vector<Event> events_;
};

class EditorWindowTest : public ::testing::Test {
protected:
    static constexpr unsigned kWidth = 1304, kHeight = 398;

    void SetUp() override {
        if (host_.display() == nullptr) GTEST_SKIP() << "no X display";
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kesmor-editor-window-XXXXXX";
        data_home_ = mkdtemp(pattern);
        // Must come before the test body creates the editor, so that user data is looked up in the
        // fresh folder.
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp; data_home_ is then still empty.
        if (!data_home_.empty()) std::filesystem::remove_all(data_home_);
    }

    // A fixed pause for the window thread to take in the input and draw, used where no condition
    // is polled.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

    void shot(Window w, const std::string& name) {
        const std::vector<std::uint8_t> rgb = host_.read_pixels(w, kWidth, kHeight);
        // Three bytes per pixel without row padding: 1304 x 398 x 3 = 1556976, which is also why
        // the PNG stride is kWidth * 3.
        ASSERT_EQ(rgb.size(), std::size_t{kWidth} * kHeight * 3);
        std::filesystem::create_directories(KESMOR_EDITOR_SHOTS);
        const std::string path = std::string(KESMOR_EDITOR_SHOTS) + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0) << path;
    }

    void move(int x, int y) {
        Display* d = host_.display();
        // XTest takes screen coordinates. The parent window is placed at (0, 0), so positions in
        // the panel can be passed unchanged.
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        // Xlib buffers requests; without the flush the event could stay in the client during the
        // pause.
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    void button(unsigned which, bool down) {
        Display* d = host_.display();
        XTestFakeButtonEvent(d, which, down ? True : False, CurrentTime);
        XFlush(d);
        // Keeps press and release apart, so that a frame can see the button held between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void click(int x, int y, unsigned which = 1) {
        move(x, y);
        button(which, true);
        button(which, false);
    }

    HostDisplay host_;
    std::string data_home_;
};

// The steps share one window and build on each other: each overlay has to be gone before the next
// part clicks or takes its picture.
TEST_F(EditorWindowTest, PanelMenusAndAKnobDrag) {
    auto params = std::make_shared<plugin::PluginParams>();
    auto meter = std::make_shared<plugin::GainReductionMeter>();
    meter->store(9.0f);
    std::shared_ptr<Editor> editor = Editor::create(params, meter);
    // Declared before the adapter and so destroyed after it, since the editor calls the setter
    // from the window thread.
    LockedSetter setter(*params);
    window::EditorAdapter adapter(make_editor_object(editor, setter), {});
    const Window parent = host_.make_parent(0, 0, kWidth, kHeight);
    ASSERT_TRUE(adapter.attach(parent));

    // the plate shows once the install frame has passed: its background is not the parent's
    ASSERT_TRUE(wait_until([&] {
        // Polls one point of the plate. Two plain colours there mean that it is not drawn yet.
        const std::vector<std::uint8_t> rgb = host_.read_pixels(parent, kWidth, kHeight);
        const window::testing::Rgb p = window::testing::pixel_at(rgb, kWidth, 600, 300);
        return !(p.r == 0x20 && p.g == 0x20 && p.b == 0x20) && !(p.r == 56 && p.g == 56 && p.b == 59);
    }));
    settle();
    shot(parent, "editor-panel.png");

    // one knob drag: 100 points up from 0.2
    params->set_normalized(ParamId::Thr, 0.2f);
    // The knob's centre is at (110, 44) in plate units; the scale turns these into points, and the
    // top bar's height is added to y.
    const float s = plate_scale(kWidth, kHeight - kTopBarHeight);
    const int kx = static_cast<int>(s * 110.0f), ky = static_cast<int>(kTopBarHeight + s * 44.0f);
    move(kx, ky);
    button(1, true);
    // Ten moves of 10 points each. Screen y grows downwards, so subtracting drags up, and 100
    // points raise the value by 0.5, from 0.2 to 0.7.
    for (int i = 1; i <= 10; ++i) move(kx, ky - 10 * i);
    // Taken while the button is still down, so the picture shows the drag in progress.
    shot(parent, "editor-knob-drag.png");
    button(1, false);
    settle();
    const auto events = setter.events();
    // Begin, one set and end are the least a drag can send. The size must be known before the last
    // set is read at size - 2, just ahead of the end event.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, 'b');
    EXPECT_EQ(events.front().id, ParamId::Thr);
    EXPECT_EQ(events.back().kind, 'e');
    EXPECT_NEAR(events[events.size() - 2].value, 0.7, 1e-4);
    EXPECT_NEAR(params->normalized(ParamId::Thr), 0.7f, 1e-4f);

    // settings menu, then ABOUT from it
    click(300, 100, 3);
    settle();
    shot(parent, "editor-menu.png");
    {
        // ImGui's default vertical item spacing, written out because the GUI runs on the window
        // thread.
        const float spacing = 4.0f;
        float y = 100.0f + inner_margin(1.4f * s);
        const float heights[8] = {2.3f * s, 2.8f * s, 2.8f * s, 2.8f * s, 2.8f * s, 2.3f * s, 2.8f * s, 2.8f * s};
        // Steps over the eight rows above ABOUT, rounding down after each, with a gap after rows
        // 3, 4 and 7. y ends at the top of the ABOUT line, and 1.4 s more is the middle of its 2.8
        // s height.
        for (int i = 0; i < 8; ++i) {
            y = std::floor(y + heights[i] + spacing);
            if (i == 3 || i == 4 || i == 7) y += gap_points(0.8f * s);
        }
        click(300 + static_cast<int>(inner_margin(1.4f * s)) + 8, static_cast<int>(y + 1.4f * s));
    }
    settle();
    EXPECT_TRUE(editor->with_state([](EditorUiState& state) { return state.about_open; }));
    shot(parent, "editor-about.png");
    // A point outside the about panel; clicking there closes it.
    click(1250, 380);
    settle();
    EXPECT_FALSE(editor->with_state([](EditorUiState& state) { return state.about_open; }));

    // the save-as form in the top bar
    editor->with_state([](EditorUiState& state) { PresetBar::open_save_as(state); });
    settle();
    shot(parent, "editor-save-as.png");
    // Detaches while the parent window, the editor and the setter still exist.
    adapter.remove();
}

}  // namespace
}  // namespace kesmor::editor::testing
