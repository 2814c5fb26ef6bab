// The editor of the built KES-MOR.clap in a real window: opened through "clap.gui" by a host
// that owns the parent window, drawn by the plug-in's own window thread, read back with
// XGetImage and driven with synthetic pointer and key input through XTest. Every parameter
// change is checked where a host sees it: in the events the plug-in hands out on a flush.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "clap_gui_host.hpp"
#include "kesmor/editor/editor.hpp"
#include "kesmor/editor/editor_style.hpp"
#include "kesmor/editor/front_panel.hpp"
#include "kesmor/plugin/plugin_params.hpp"
#include "kesmor/plugin/preset_library.hpp"

namespace kesmor::guitest {
namespace {

using editor::kKnobs;
using editor::kSelectors;
using editor::kTopBarHeight;
using plugin::ParamId;

constexpr clap_id id_of(ParamId p) { return static_cast<clap_id>(p); }

// Screen geometry of the plate at a window size (the window at the screen's origin).
struct Plate {
    float ox, oy, s;
    explicit Plate(unsigned width = kWidth, unsigned height = kHeight)
        : ox(0.0f), oy(kTopBarHeight), s(editor::plate_scale(float(width), float(height) - kTopBarHeight)) {}
    int x(float units) const { return static_cast<int>(std::lround(ox + s * units)); }
    int y(float units) const { return static_cast<int>(std::lround(oy + s * units)); }
};

const editor::KnobRow& knob(ParamId p) {
    for (const editor::KnobRow& k : kKnobs)
        if (k.param == p) return k;
    return kKnobs.back();
}

float normalized(ParamId p, double plain) { return plugin::plain_to_normalized(p, static_cast<float>(plain)); }

// Vertical centre of line i of the settings menu opened with its corner at y = top: the headings
// OVERSAMPLING (0) and SCALE (5) at 2.3 s, the other lines at 2.8 s, the default item spacing of
// 4 points, and gaps of 0.8 s after 4x (3), the sidechain line (4) and 100 % (7).
int menu_line_y(int top, int i, float s) {
    const float heights[9] = {2.3f, 2.8f, 2.8f, 2.8f, 2.8f, 2.3f, 2.8f, 2.8f, 2.8f};
    float y = float(top) + editor::inner_margin(1.4f * s);
    for (int k = 0; k < i; ++k) {
        y = std::floor(y + heights[k] * s + 4.0f);
        if (k == 3 || k == 4 || k == 7) y += editor::gap_points(0.8f * s);
    }
    return static_cast<int>(y + heights[i] * s / 2.0f);
}
enum MenuLine { kOff = 1, k2x = 2, k4x = 3, kSidechain = 4, kScale80 = 6, kScale100 = 7, kAbout = 8 };

class ClapEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (desk_.display() == nullptr) GTEST_SKIP() << "no X display (Xvfb is not installed)";
        char pattern[] = "/tmp/kesmor-gui-XXXXXX";
        data_home_ = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
        module_ = std::make_unique<testhost::LoadedModule>(KESMOR_CLAP_PATH);
        ASSERT_EQ(module_->error, "");
        factory_ = static_cast<const clap_plugin_factory_t*>(module_->entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory_, nullptr);
    }
    void TearDown() override {
        instances_.clear();
        module_.reset();
        if (!data_home_.empty()) std::filesystem::remove_all(data_home_);
    }

    Instance& make() {
        instances_.push_back(std::make_unique<Instance>(factory_));
        EXPECT_TRUE(instances_.back()->ready());
        return *instances_.back();
    }

    // Lets the window thread draw a few frames, collecting what the plug-in sends meanwhile.
    void settle(Instance& in, int ms = 300) {
        for (int t = 0; t < ms; t += 20) {
            in.flush();
            Desk::pause(20);
        }
    }
    void shot(Window w, const std::string& name, unsigned width = kWidth, unsigned height = kHeight) {
        EXPECT_TRUE(Desk::save_png(desk_.read(w, width, height), name)) << name;
    }

    Desk desk_;
    std::string data_home_;
    std::unique_ptr<testhost::LoadedModule> module_;
    const clap_plugin_factory_t* factory_ = nullptr;
    std::vector<std::unique_ptr<Instance>> instances_;
};

// Opened through clap.gui: a child of the host's window at the default size, the plate on screen
// once the install frame has passed; then the front panel's controls through real input.
TEST_F(ClapEditor, FrontPanelAndSettingsMenuThroughTheHost) {
    Instance& in = make();
    ASSERT_TRUE(in.ready());
    const Window parent = desk_.make_parent(0, 0, kWidth, kHeight);
    ASSERT_TRUE(in.open(parent));
    const std::vector<Window> children = desk_.children(parent);
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes child{};
    XGetWindowAttributes(desk_.display(), children[0], &child);
    EXPECT_EQ(child.width, int(kWidth));
    EXPECT_EQ(child.height, int(kHeight));
    EXPECT_EQ(child.x, 0);
    EXPECT_EQ(child.y, 0);
    ASSERT_TRUE(desk_.wait_for_plate(parent)) << "the plate never showed";
    settle(in);
    shot(parent, "clap-panel.png");
    EXPECT_TRUE(in.take_events().empty()) << "opening the editor changed parameters";

    const Plate plate;
    // A knob drag of 100 points up raises the value by 0.5: one gesture at the host.
    {
        const editor::KnobRow& k = knob(ParamId::Time);
        const double before = normalized(ParamId::Time, in.plain(id_of(ParamId::Time)));
        const int x = plate.x(k.x), y = plate.y(k.y);
        desk_.move(x, y);
        desk_.button(1, true);
        for (int i = 1; i <= 10; ++i) desk_.move(x, y - 10 * i);
        desk_.button(1, false);
        settle(in);
        const std::vector<CapturedEvent> events = in.take_events();
        const Gestures g = gestures_on(events, id_of(ParamId::Time));
        EXPECT_EQ(g.begins, 1) << describe(events);
        EXPECT_EQ(g.ends, 1) << describe(events);
        EXPECT_TRUE(g.ordered) << describe(events);
        EXPECT_GE(g.values, 1);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        EXPECT_NEAR(normalized(ParamId::Time, g.last), before + 0.5, 1e-3);
        EXPECT_NEAR(normalized(ParamId::Time, in.plain(id_of(ParamId::Time))), before + 0.5, 1e-3);
        shot(parent, "clap-knob-dragged.png");

        // a double click restores the default
        desk_.click(x, y);
        desk_.click(x, y);
        settle(in);
        EXPECT_DOUBLE_EQ(in.plain(id_of(ParamId::Time)), plugin::descriptor(ParamId::Time).default_value);
        const Gestures d = gestures_on(in.take_events(), id_of(ParamId::Time));
        EXPECT_TRUE(d.ordered);
        EXPECT_DOUBLE_EQ(d.last, plugin::descriptor(ParamId::Time).default_value);
    }
    // POWER toggles with each click.
    {
        const double before = in.plain(id_of(ParamId::Power));
        ASSERT_EQ(before, 1.0);
        for (double want : {0.0, 1.0}) {
            desk_.click(plate.x(editor::kPowerX), plate.y(editor::kPowerY));
            settle(in, 200);
            const std::vector<CapturedEvent> events = in.take_events();
            const Gestures g = gestures_on(events, id_of(ParamId::Power));
            EXPECT_EQ(g.begins, 1) << describe(events);
            EXPECT_EQ(g.ends, 1) << describe(events);
            EXPECT_EQ(g.last, want) << describe(events);
            EXPECT_EQ(in.plain(id_of(ParamId::Power)), want);
        }
    }
    // The right arrow of OPTO CELL wraps from "LT 2001" (the last option) to "VTL5C3" (the first).
    {
        in.set_plain(id_of(ParamId::Opto), 7.0);
        settle(in, 150);
        const editor::SelectorRow& cell = kSelectors[0];
        ASSERT_EQ(cell.param, ParamId::Opto);
        const editor::PlateBox& b = cell.right_arrow;
        desk_.click(plate.x(b.x + b.w / 2), plate.y(b.y + b.h / 2));
        settle(in, 200);
        const std::vector<CapturedEvent> events = in.take_events();
        const Gestures g = gestures_on(events, id_of(ParamId::Opto));
        EXPECT_EQ(g.begins, 1) << describe(events);
        EXPECT_EQ(g.last, 0.0) << describe(events);
        EXPECT_EQ(in.plain(id_of(ParamId::Opto)), 0.0);
        EXPECT_EQ(cell.short_labels[0], "VTL5C3");
    }

    // Right-click opens the settings menu with its corner at the pointer.
    desk_.move(900, 300);  // away from every control
    settle(in, 100);
    const Picture closed = desk_.read(parent, kWidth, kHeight);
    const int mx = 300, my = 100;
    auto open_menu = [&] {
        desk_.click(mx, my, 3);
        settle(in, 250);
        const Picture open = desk_.read(parent, kWidth, kHeight);
        return new_pixels_of(closed, open, kPanelColour);
    };
    {
        const Box menu = open_menu();
        shot(parent, "clap-menu.png");
        ASSERT_GT(menu.count, 2000) << "no menu area appeared";
        EXPECT_NEAR(menu.x0, mx, 4);
        EXPECT_NEAR(menu.y0, my, 4);
        EXPECT_GT(menu.x1 - menu.x0, 60);
        EXPECT_GT(menu.y1 - menu.y0, 100);
    }
    // "4x" while oversampling is at 2x: one gesture on os, and the menu closes.
    {
        ASSERT_EQ(in.plain(id_of(ParamId::Os)), 1.0);
        desk_.click(mx + int(editor::inner_margin(1.4f * plate.s)) + 8, menu_line_y(my, k4x, plate.s));
        settle(in, 250);
        const std::vector<CapturedEvent> events = in.take_events();
        EXPECT_EQ(describe(events), "b14 v14=2 e14");
        EXPECT_EQ(in.plain(id_of(ParamId::Os)), 2.0);
        EXPECT_LT(new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour).count, 200)
            << "the menu stayed open";
    }
    // ABOUT opens the about panel in the middle; its CLOSE closes it.
    {
        ASSERT_GT(open_menu().count, 2000);
        desk_.click(mx + int(editor::inner_margin(1.4f * plate.s)) + 8, menu_line_y(my, kAbout, plate.s));
        settle(in, 300);
        desk_.move(900, 60);
        settle(in, 100);
        const Box about = new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour);
        shot(parent, "clap-about.png");
        ASSERT_GT(about.count, 20000) << "no about panel";
        EXPECT_NEAR(about.cx(), kWidth / 2, 6);
        EXPECT_NEAR(about.cy(), kTopBarHeight + (kHeight - kTopBarHeight) / 2, 6);
        EXPECT_GE(about.x1 - about.x0, int(132 * plate.s) - 2);
        // CLOSE sits in the bottom right corner, inside the inner margin
        const int margin = int(editor::inner_margin(2.6f * plate.s));
        desk_.click(about.x1 - margin - 12, about.y1 - margin - int(1.4f * plate.s));
        settle(in, 250);
        EXPECT_LT(new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour).count, 200)
            << "CLOSE did not close the about panel";
        EXPECT_TRUE(in.take_events().empty());
    }
    // "80 %": the host is asked for 1043 x 324 and the window takes that size.
    {
        ASSERT_GT(open_menu().count, 2000);
        desk_.click(mx + int(editor::inner_margin(1.4f * plate.s)) + 8, menu_line_y(my, kScale80, plate.s));
        ASSERT_TRUE(wait_until([&] { return !in.host().resize_requests().empty(); }));
        EXPECT_EQ(in.host().resize_requests(), (std::vector<PixelSize>{{1043, 324}}));
        XResizeWindow(desk_.display(), parent, 1043, 324);  // the host follows its grant
        XSync(desk_.display(), False);
        ASSERT_TRUE(wait_until([&] {
            XWindowAttributes a{};
            XGetWindowAttributes(desk_.display(), children[0], &a);
            return a.width == 1043 && a.height == 324;
        }));
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(in.gui()->get_size(in.plugin(), &w, &h));
        EXPECT_EQ(w, 1043u);
        EXPECT_EQ(h, 324u);
        ASSERT_TRUE(desk_.wait_for_plate(parent, 1043, 324)) << "no plate at 80 %";
        settle(in, 200);
        shot(parent, "clap-panel-80.png", 1043, 324);
        EXPECT_TRUE(in.take_events().empty());
    }
}

}  // namespace
}  // namespace kesmor::guitest
