// The editor of the built KES-MOR.clap in a real window: opened through "clap.gui" by a host
// that owns the parent window, drawn by the plug-in's own window thread, read back with
// XGetImage and driven with synthetic pointer and key input through XTest. Every parameter
// change is checked where a host sees it: in the events the plug-in hands out on a flush.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "kesmor/editor/editor.hpp"
#include "kesmor/editor/editor_style.hpp"
#include "kesmor/editor/front_panel.hpp"
#include "kesmor/params/plugin_params.hpp"
#include "kesmor/presets/preset_library.hpp"
#include "kesmor/testing/clap_gui_host.hpp"  // Xlib last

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

// One gesture on `p` among `events`: one begin, one end, every value between them. Returns what
// it found, for the values.
Gestures expect_one_gesture(const std::vector<CapturedEvent>& events, ParamId p) {
    const Gestures g = gestures_on(events, id_of(p));
    EXPECT_EQ(g.begins, 1) << describe(events);
    EXPECT_EQ(g.ends, 1) << describe(events);
    EXPECT_TRUE(g.ordered) << describe(events);
    return g;
}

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
// The preset bar's widgets in the order bar_widgets() finds them.
enum BarWidget { kCategory, kPreset, kPrevious, kNext, kSeparator, kSave, kSaveAs, kDelete };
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

    // The instance's editor opened in a new parent window at the screen's top left, with the
    // plate on screen.
    void open_editor(Instance& in, Window& parent) {
        ASSERT_TRUE(in.ready());
        parent = desk_.make_parent(0, 0, kWidth, kHeight);
        ASSERT_TRUE(in.open(parent));
        ASSERT_TRUE(desk_.wait_for_plate(parent));
    }

    // Lets the window thread draw a few frames, collecting what the plug-in sends meanwhile.
    void settle(Instance& in, int ms = 300) {
        for (int t = 0; t < ms; t += 20) {
            in.flush();
            Desk::pause(20);
        }
    }
    // One click on a control as the host sees it: after the editor has drawn for `ms`, exactly
    // `events` as describe() writes them ("b14 v14=2 e14" for begin, one value, end on os; ""
    // for nothing), and `param` holding `plain`.
    void click_expect(Instance& in, int x, int y, const std::string& events, ParamId param, double plain,
                      int ms = 250) {
        desk_.click(x, y);
        settle(in, ms);
        EXPECT_EQ(describe(in.take_events()), events);
        EXPECT_EQ(in.plain(id_of(param)), plain);
    }
    // The pointer where it hovers no control: between the GR scale and the knobs, right of the
    // selectors, left of POWER.
    void rest() { desk_.move(1000, 180); }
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
        const int requests = in.host().flush_requests;
        const int x = plate.x(k.x), y = plate.y(k.y);
        desk_.move(x, y);
        desk_.button(1, true);
        for (int i = 1; i <= 10; ++i) desk_.move(x, y - 10 * i);
        desk_.button(1, false);
        settle(in);
        EXPECT_GT(in.host().flush_requests, requests) << "the plug-in never asked the host to flush";
        const std::vector<CapturedEvent> events = in.take_events();
        const Gestures g = expect_one_gesture(events, ParamId::Time);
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
    // Clicks that step one parameter: POWER toggles with each click; the right arrow of OPTO CELL
    // wraps from "LT 2001" (the last option, set by the host first) to "VTL5C3" (the first).
    {
        ASSERT_EQ(in.plain(id_of(ParamId::Power)), 1.0);
        const editor::SelectorRow& cell = kSelectors[0];
        ASSERT_EQ(cell.param, ParamId::Opto);
        EXPECT_EQ(cell.short_labels[0], "VTL5C3");
        const editor::PlateBox& arrow = cell.right_arrow;
        struct Click {
            const char* control;
            std::optional<double> host_sets;  // the parameter's value before the click, set by the host
            ParamId param;
            int x, y;
            const char* events;  // as describe() writes them
            double plain;        // the parameter after the click
        };
        const int power_x = plate.x(editor::kPowerX), power_y = plate.y(editor::kPowerY);
        for (const Click& c : {
                 Click{"POWER off", std::nullopt, ParamId::Power, power_x, power_y, "b17 v17=0 e17", 0.0},
                 Click{"POWER on", std::nullopt, ParamId::Power, power_x, power_y, "b17 v17=1 e17", 1.0},
                 Click{"OPTO CELL right arrow", 7.0, ParamId::Opto, plate.x(arrow.x + arrow.w / 2),
                       plate.y(arrow.y + arrow.h / 2), "b10 v10=0 e10", 0.0},
             }) {
            SCOPED_TRACE(c.control);
            if (c.host_sets) {
                in.set_plain(id_of(c.param), *c.host_sets);
                settle(in, 150);
            }
            click_expect(in, c.x, c.y, c.events, c.param, c.plain, 200);
        }
    }

    // Right-click opens the settings menu with its corner at the pointer.
    rest();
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
        click_expect(in, mx + int(editor::inner_margin(1.4f * plate.s)) + 8, menu_line_y(my, k4x, plate.s),
                     "b14 v14=2 e14", ParamId::Os, 2.0);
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

// The current oversampling step clicked again is no choice: with os at OFF (set by the host), a
// click on "OFF" sends nothing and the menu stays open; "4x" from there sends one gesture and
// closes it.
TEST_F(ClapEditor, SettingsMenuCurrentOversamplingStep) {
    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    in.set_plain(id_of(ParamId::Os), 0.0);
    ASSERT_EQ(in.plain(id_of(ParamId::Os)), 0.0);
    rest();
    settle(in);
    EXPECT_TRUE(in.take_events().empty());
    const Picture closed = desk_.read(parent, kWidth, kHeight);
    const Plate plate;
    const int mx = 300, my = 100;
    const int line_x = mx + int(editor::inner_margin(1.4f * plate.s)) + 8;
    desk_.click(mx, my, 3);
    settle(in, 250);
    const Box menu = new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour);
    ASSERT_GT(menu.count, 2000) << "no menu area appeared";

    click_expect(in, line_x, menu_line_y(my, kOff, plate.s), "", ParamId::Os, 0.0, 300);
    shot(parent, "clap-menu-off-while-off.png");
    const Box still = new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour);
    EXPECT_GT(still.count, menu.count / 2) << "the menu closed";  // less the hover highlight
    EXPECT_EQ(still.x0, menu.x0);
    EXPECT_EQ(still.y0, menu.y0);

    click_expect(in, line_x, menu_line_y(my, k4x, plate.s), "b14 v14=2 e14", ParamId::Os, 2.0);
    EXPECT_LT(new_pixels_of(closed, desk_.read(parent, kWidth, kHeight), kPanelColour).count, 200)
        << "the menu stayed open";
}

// The widgets of the top bar, found on the row just below the frames' top edge: every run of
// pixels that is not the bar's fill is one frame (combo box, button, text field) or the separator.
struct Widget {
    int x0, x1;
    Rgb colour;
    int cx() const { return (x0 + x1) / 2; }
};
constexpr Rgb kBarFill{38, 38, 42};
constexpr unsigned kRow = 7;
std::vector<Widget> bar_widgets(const Picture& p) {
    std::vector<Widget> out;
    for (unsigned x = 0; x < p.width;) {
        if (p.is(x, kRow, kBarFill)) {
            ++x;
            continue;
        }
        Widget w{int(x), int(x), p.at(x, kRow)};
        while (x < p.width && !p.is(x, kRow, kBarFill)) w.x1 = int(x++);
        out.push_back(w);
    }
    return out;
}
bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// Pixels of the status colour (255, 176, 64) in the bar right of x0.
int status_pixels(const Picture& p, int x0) {
    int n = 0;
    for (unsigned y = 0; y < unsigned(kTopBarHeight); ++y)
        for (unsigned x = unsigned(x0); x < p.width; ++x) {
            const Rgb c = p.at(x, y);
            if (c.r > 200 && c.g > 120 && c.g < 200 && c.b < 110) ++n;
        }
    return n;
}
// The two pickers' captions, as pixels.
std::vector<std::uint8_t> pickers(const Picture& p, const std::vector<Widget>& bar) {
    std::vector<std::uint8_t> out;
    for (unsigned y = 0; y < unsigned(kTopBarHeight); ++y)
        for (int x = bar[0].x0; x <= bar[1].x1; ++x) {
            const Rgb c = p.at(x, y);
            out.insert(out.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        }
    return out;
}

// The preset bar through the window, with positions read from the bar's own pixels: a fresh
// instance shows Init with Save and Delete disabled; Save as... with a typed name writes the file
// into the category folder; the next button on the last entry wraps to Init and applies it; the
// previous button wraps back to the last entry; Delete twice removes the file.
TEST_F(ClapEditor, PresetBarThroughTheWindow) {
    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    rest();
    settle(in);
    const Picture fresh = desk_.read(parent, kWidth, kHeight);
    const std::vector<Widget> bar = bar_widgets(fresh);
    ASSERT_EQ(bar.size(), 8u);
    EXPECT_EQ(bar[kCategory].x1 - bar[kCategory].x0 + 1, 90);
    EXPECT_EQ(bar[kPreset].x1 - bar[kPreset].x0 + 1, 230);
    EXPECT_LE(bar[kSeparator].x1 - bar[kSeparator].x0, 2);
    const Rgb enabled = bar[kSaveAs].colour;
    EXPECT_FALSE(same(bar[kSave].colour, enabled)) << "Save is enabled on Init";
    EXPECT_FALSE(same(bar[kDelete].colour, enabled)) << "Delete is enabled on Init";
    EXPECT_TRUE(in.take_events().empty());
    const int y = int(kTopBarHeight / 2);

    // Save as...: the form replaces the bar; the name typed over the proposed one.
    desk_.click(bar[kSaveAs].cx(), y);
    settle(in);
    const Picture form_picture = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(form_picture, "clap-save-as.png");
    const std::vector<Widget> form = bar_widgets(form_picture);
    ASSERT_EQ(form.size(), 5u) << "name, category, chooser, OK, Cancel";
    enum { kName, kFormCategory, kChooser, kOk, kCancel };
    EXPECT_EQ(form[kName].x1 - form[kName].x0 + 1, 200);
    EXPECT_EQ(form[kFormCategory].x1 - form[kFormCategory].x0 + 1, 110);
    EXPECT_EQ(form[kChooser].x1 - form[kChooser].x0 + 1, 24);
    desk_.click(form[kName].cx(), y);
    desk_.tap(XK_a, XK_Control_L);
    desk_.type("Gui Take");
    settle(in, 150);
    Desk::save_png(desk_.read(parent, kWidth, kHeight), "clap-save-as-typed.png");
    desk_.click(form[kOk].cx(), y);
    rest();
    settle(in);
    const std::filesystem::path user = plugin::PresetLibrary::folder() / "User";
    auto saved_file = [&] {
        std::vector<std::filesystem::path> out;
        if (std::filesystem::is_directory(user))
            for (const auto& e : std::filesystem::directory_iterator(user)) out.push_back(e.path());
        return out;
    };
    ASSERT_EQ(saved_file().size(), 1u) << "no file in " << user;
    EXPECT_EQ(saved_file()[0].stem(), "Gui Take");
    EXPECT_TRUE(in.take_events().empty()) << "saving changed parameters";
    const Picture after_save = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(after_save, "clap-saved.png");
    const std::vector<Widget> bar2 = bar_widgets(after_save);
    ASSERT_EQ(bar2.size(), 8u);
    EXPECT_TRUE(same(bar2[kSave].colour, enabled)) << "Save is disabled on a user preset";
    EXPECT_TRUE(same(bar2[kDelete].colour, enabled)) << "Delete is disabled on a user preset";
    EXPECT_GT(status_pixels(after_save, bar2[kDelete].x1), 10) << "no status text";
    EXPECT_NE(pickers(after_save, bar2), pickers(fresh, bar)) << "the pickers still show Init";

    // "▶" on the last entry (the list is Init, Gui Take) selects Init and applies it.
    in.set_plain(id_of(ParamId::Time), 9.0);
    desk_.click(bar[kNext].cx(), y);
    rest();
    settle(in);
    {
        const std::vector<CapturedEvent> events = in.take_events();
        const Gestures g = expect_one_gesture(events, ParamId::Time);
        EXPECT_DOUBLE_EQ(g.last, plugin::descriptor(ParamId::Time).default_value) << describe(events);
        const Picture p = desk_.read(parent, kWidth, kHeight);
        const std::vector<Widget> b = bar_widgets(p);
        ASSERT_EQ(b.size(), 8u);
        EXPECT_EQ(pickers(p, b), pickers(fresh, bar)) << "the pickers do not show Init";
        EXPECT_FALSE(same(b[kSave].colour, enabled));
        EXPECT_EQ(status_pixels(p, b[kDelete].x1), 0) << "a selection keeps the status text";
    }
    // "◀" on Init wraps to the last entry.
    desk_.click(bar[kPrevious].cx(), y);
    rest();
    settle(in);
    {
        const Picture p = desk_.read(parent, kWidth, kHeight);
        const std::vector<Widget> b = bar_widgets(p);
        ASSERT_EQ(b.size(), 8u);
        EXPECT_EQ(pickers(p, b), pickers(after_save, bar2)) << "the pickers do not show Gui Take";
        EXPECT_TRUE(same(b[kSave].colour, enabled));
        in.take_events();
    }
    // Delete: the first click arms, the second removes the file and reports "deleted".
    desk_.click(bar[kDelete].x0 + 12, y);
    settle(in, 200);
    EXPECT_EQ(saved_file().size(), 1u) << "one click deleted";
    const Picture armed = desk_.read(parent, kWidth, kHeight);
    EXPECT_GT(bar_widgets(armed).back().x1 - bar_widgets(armed).back().x0, bar2[kDelete].x1 - bar2[kDelete].x0)
        << "the button does not read Really delete?";
    desk_.click(bar[kDelete].x0 + 12, y);
    rest();
    settle(in);
    EXPECT_TRUE(saved_file().empty()) << "the file is still there";
    const Picture deleted = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(deleted, "clap-deleted.png");
    const std::vector<Widget> b = bar_widgets(deleted);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_GT(status_pixels(deleted, b[kDelete].x1), 10) << "no status text";
    EXPECT_FALSE(same(b[kSave].colour, enabled)) << "Save is enabled without a current preset";
    EXPECT_NE(pickers(deleted, b), pickers(after_save, bar2));
    EXPECT_TRUE(in.take_events().empty());
}

// Pointer input that arrives in one burst, a jump and a press at once as a touch tap or a quick
// script gives it, reaches the knobs in the order it happened: a click with the pointer last far
// away leaves RATIO as it was, a double click on THRESHOLD sends its default and nothing else,
// and a drag on RELEASE moves it by its own travel only.
TEST_F(ClapEditor, KnobInputInOneBurst) {
    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    const Plate plate;
    {
        desk_.move(352, 134);
        settle(in);
        in.take_events();
        const double before = in.plain(id_of(ParamId::Ratio));
        desk_.queue_move(700, 300);  // on RATIO
        desk_.queue_button(1, true);
        desk_.queue_button(1, false);
        desk_.send();
        settle(in);
        const std::vector<CapturedEvent> events = in.take_events();
        EXPECT_NEAR(in.plain(id_of(ParamId::Ratio)), before, 1e-4) << describe(events);
        const Gestures g = gestures_on(events, id_of(ParamId::Ratio));
        EXPECT_EQ(g.begins, 1) << "the press did not reach the knob: " << describe(events);
        EXPECT_TRUE(g.ordered) << describe(events);
        for (const CapturedEvent& e : events) {
            if (e.type == CLAP_EVENT_PARAM_VALUE) {
                EXPECT_NEAR(e.value, before, 1e-4) << describe(events);
            }
        }
    }
    {
        const double fallback = plugin::descriptor(ParamId::Thr).default_value, before = 9.0;
        in.set_plain(id_of(ParamId::Thr), before);
        rest();
        settle(in);
        in.take_events();
        const editor::KnobRow& k = knob(ParamId::Thr);
        desk_.queue_move(plate.x(k.x), plate.y(k.y));
        for (bool down : {true, false, true, false}) desk_.queue_button(1, down);
        desk_.send();
        settle(in);
        const std::vector<CapturedEvent> events = in.take_events();
        EXPECT_DOUBLE_EQ(in.plain(id_of(ParamId::Thr)), fallback) << describe(events);
        const Gestures g = gestures_on(events, id_of(ParamId::Thr));
        EXPECT_TRUE(g.ordered) << describe(events);
        EXPECT_DOUBLE_EQ(g.last, fallback) << describe(events);
        // the first click holds the value it found, the second sets the default
        for (const CapturedEvent& e : events) {
            if (e.type == CLAP_EVENT_PARAM_VALUE && e.param_id == id_of(ParamId::Thr)) {
                EXPECT_TRUE(std::abs(e.value - before) < 1e-4 || std::abs(e.value - fallback) < 1e-4)
                    << "a value on the way to the default: " << describe(events);
            }
        }
    }
    {
        rest();
        settle(in);
        in.take_events();
        const editor::KnobRow& k = knob(ParamId::Time);
        const double before = normalized(ParamId::Time, in.plain(id_of(ParamId::Time)));
        const int x = plate.x(k.x), y = plate.y(k.y);
        desk_.queue_move(x, y);
        desk_.queue_button(1, true);
        for (int i = 1; i <= 10; ++i) desk_.queue_move(x, y - 10 * i);
        desk_.queue_button(1, false);
        desk_.send();
        settle(in);
        const std::vector<CapturedEvent> events = in.take_events();
        expect_one_gesture(events, ParamId::Time);
        EXPECT_NEAR(normalized(ParamId::Time, in.plain(id_of(ParamId::Time))), before + 0.5, 1e-3) << describe(events);
    }
}

// Pixels that differ at all between two pictures of one size.
int different_pixels(const Picture& a, const Picture& b) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2] ? 1 : 0;
    return n;
}

// After its first frame the editor draws only what changed. RELEASE set by the host, GAIN
// dragged through the window (its value tag shown and gone again) and the pointer passing the
// OPTO CELL arrow (its triangle drawn and gone): then idle frames keep the picture, a window
// that covered part of the editor and goes away leaves it whole again, and a window opened anew
// on the same state, drawn whole, shows exactly the same pixels.
TEST_F(ClapEditor, FramesDrawnInPartLookAsAWindowOpenedAnew) {
    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    rest();
    settle(in);
    const Picture start = desk_.read(parent, kWidth, kHeight);
    const Plate plate;
    in.set_plain(id_of(ParamId::Time), 7.5);
    const editor::KnobRow& k = knob(ParamId::Gain);
    const int x = plate.x(k.x), y = plate.y(k.y);
    desk_.move(x, y);
    desk_.button(1, true);
    for (int i = 1; i <= 4; ++i) desk_.move(x, y - 10 * i);
    desk_.button(1, false);
    const editor::PlateBox& arrow = kSelectors[0].right_arrow;
    desk_.move(plate.x(arrow.x + arrow.w / 2), plate.y(arrow.y + arrow.h / 2));
    settle(in, 100);
    rest();
    settle(in);
    expect_one_gesture(in.take_events(), ParamId::Gain);
    const Picture changed = desk_.read(parent, kWidth, kHeight);
    EXPECT_GT(changed_pixels(start, changed, 0, 0, kWidth - 1, kHeight - 1), 200) << "the knobs did not move";

    settle(in);
    EXPECT_EQ(different_pixels(changed, desk_.read(parent, kWidth, kHeight)), 0) << "idle frames changed the picture";
    {
        const Window cover = desk_.make_parent(200, 100, 500, 200);
        settle(in, 100);
        XUnmapWindow(desk_.display(), cover);
        XSync(desk_.display(), False);
        settle(in);
        const Picture exposed = desk_.read(parent, kWidth, kHeight);
        const int differ = different_pixels(changed, exposed);
        EXPECT_EQ(differ, 0) << "what the window over it left is still there";
        if (differ != 0) Desk::save_png(exposed, "clap-partial-exposed.png");
    }

    in.close();
    ASSERT_TRUE(in.open(parent));
    ASSERT_TRUE(desk_.wait_for_plate(parent));
    settle(in);
    const Picture fresh = desk_.read(parent, kWidth, kHeight);
    const int differ = different_pixels(changed, fresh);
    EXPECT_EQ(differ, 0) << "the frames drawn in part differ from a window drawn whole";
    if (differ != 0) {
        Desk::save_png(changed, "clap-partial-changed.png");
        Desk::save_png(fresh, "clap-partial-fresh.png");
    }
    EXPECT_TRUE(in.take_events().empty());
}

// The top bar with quick input from xdotool: its separator is one full-strength row in
// (60, 60, 60) along the bar's lower edge; a move and a click at once on "Save as…" open the
// form; in the name field, Escape takes back what was typed since the field was clicked, and
// ctrl+a selects the whole name, so that typing replaces it.
TEST_F(ClapEditor, TopBarSeparatorAndQuickInputOnTheForm) {
    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    rest();
    settle(in);
    const Picture fresh = desk_.read(parent, kWidth, kHeight);
    const unsigned row = unsigned(kTopBarHeight) - 1;
    int off_colour = 0, first_off = -1;
    for (unsigned x = 0; x < kWidth; ++x) {
        if (fresh.is(x, row, Rgb{60, 60, 60})) continue;
        if (off_colour++ == 0) first_off = int(x);
    }
    EXPECT_EQ(off_colour, 0) << "row " << row << " at x = " << first_off << " is (" << fresh.at(first_off, row).r
                             << ", " << fresh.at(first_off, row).g << ", " << fresh.at(first_off, row).b << ")";
    EXPECT_TRUE(fresh.is(0, row - 1, kBarFill));
    const std::vector<Widget> bar = bar_widgets(fresh);
    ASSERT_EQ(bar.size(), 8u);
    const int y = int(kTopBarHeight / 2);
    auto xdotool = [](const std::string& arguments) {
        ASSERT_EQ(Desk::xdotool(arguments), 0) << "xdotool " << arguments;
        Desk::pause(50);
    };

    enum { kName, kFormCategory, kChooser, kOk, kCancel };
    // the move and the click in one burst of XTest input, then Cancel; then the same through
    // xdotool, which leaves the form open
    desk_.queue_move(bar[kSaveAs].cx(), y);
    desk_.queue_button(1, true);
    desk_.queue_button(1, false);
    desk_.send();
    rest();
    settle(in);
    {
        const std::vector<Widget> form = bar_widgets(desk_.read(parent, kWidth, kHeight));
        ASSERT_EQ(form.size(), 5u) << "the move and click in one burst on Save as... did not open the form";
        desk_.click(form[kCancel].cx(), y);
        rest();
        settle(in);
        ASSERT_EQ(bar_widgets(desk_.read(parent, kWidth, kHeight)).size(), 8u) << "Cancel did not close the form";
    }
    xdotool("mousemove " + std::to_string(bar[kSaveAs].cx()) + " " + std::to_string(y) + " click 1");
    rest();
    settle(in);
    const Picture form_picture = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(form_picture, "clap-save-as-quick.png");
    const std::vector<Widget> form = bar_widgets(form_picture);
    ASSERT_EQ(form.size(), 5u) << "xdotool's move and click on Save as... did not open the form";
    const Widget& name = form[kName];

    desk_.click(name.cx(), y);
    xdotool("type xyz");
    rest();
    settle(in, 150);
    EXPECT_GT(changed_pixels(form_picture, desk_.read(parent, kWidth, kHeight), name.x0, 0, name.x1, kTopBarHeight - 2),
              20)
        << "the typed text does not show";
    xdotool("key Escape");
    settle(in, 150);
    const Picture escaped = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(escaped, "clap-save-as-escaped.png");
    EXPECT_EQ(changed_pixels(form_picture, escaped, name.x0, 0, name.x1, kTopBarHeight - 2), 0)
        << "Escape did not take back the typed text";

    desk_.click(name.cx(), y);
    xdotool("key ctrl+a");
    xdotool("type solo");
    desk_.click(form[kOk].cx(), y);
    rest();
    settle(in);
    const std::filesystem::path user = plugin::PresetLibrary::folder() / "User";
    std::vector<std::string> saved;
    if (std::filesystem::is_directory(user))
        for (const auto& e : std::filesystem::directory_iterator(user)) saved.push_back(e.path().stem().string());
    EXPECT_EQ(saved, std::vector<std::string>{"solo"}) << "ctrl+a did not select the name";
    EXPECT_TRUE(in.take_events().empty());
}

// The rows of a picker's open pop-up, found in its pixels: the pop-up hangs from the bottom edge
// of the picker's frame (`closed`: the bar before it opened) down to its lower outline in the text
// colour; each run of lines holding text (pixels brighter than the fills) is one row, returned as
// its middle line.
std::vector<int> popup_rows(const Picture& closed, const Picture& open, const Widget& picker) {
    constexpr Rgb kOutline{236, 230, 214};
    int top = int(kRow);
    while (!closed.is(picker.x0 + 2, top + 1, kBarFill)) ++top;
    int bottom = top + 1;
    while (bottom < int(open.height) - 1 && !open.is(picker.x1 - 4, bottom, kOutline)) ++bottom;
    std::vector<int> rows;
    int first = -1;
    for (int y = top + 1; y < bottom; ++y) {
        bool text = false;
        for (int x = picker.x0 + 2; x <= picker.x1 - 8 && !text; ++x) {
            const Rgb c = open.at(x, y);
            text = c.r + c.g + c.b > 450;
        }
        if (text && first < 0) first = y;
        if (!text && first >= 0) rows.push_back((first + y - 1) / 2), first = -1;
    }
    return rows;
}
// The pixels of exactly the status colour (255, 176, 64) in the bar right of x0, as a box.
Box status_box(const Picture& p, int x0) {
    Box box;
    for (unsigned y = 0; y < unsigned(kTopBarHeight); ++y)
        for (unsigned x = unsigned(x0) + 1; x < p.width; ++x)
            if (p.is(x, y, Rgb{255, 176, 64})) {
                box.x0 = std::min<int>(box.x0, x), box.y0 = std::min<int>(box.y0, y);
                box.x1 = std::max<int>(box.x1, x), box.y1 = std::max<int>(box.y1, y);
                ++box.count;
            }
    return box;
}
std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Presets made on disk before the instance exists: Drums/A Kick and Drums/B Snare, Lead directly
// in the preset folder (category User), and a regular file named User where Save would make the
// folder of Lead's category. Picking a category in its pop-up applies the category's first
// preset; Save on that preset writes over its file; Save of Lead fails (even for root) and the
// library's message shows as the status text.
TEST_F(ClapEditor, PresetCategoriesSaveOverAndSaveError) {
    const std::filesystem::path folder = plugin::PresetLibrary::folder();
    auto write = [&](std::string_view category, std::string_view name, float time, float thr) {
        plugin::HostState state;
        state.params["time"] = plugin::StoredParamValue::f32(time);
        state.params["thr"] = plugin::StoredParamValue::f32(thr);
        const Result<std::filesystem::path> written = plugin::PresetLibrary::save(folder, category, name, state);
        EXPECT_TRUE(written.ok()) << written.error();
        return written.ok() ? written.value() : std::filesystem::path();
    };
    const std::filesystem::path kick = write("Drums", "A Kick", 7.5f, 2.0f);
    write("Drums", "B Snare", 1.5f, 8.0f);
    const std::filesystem::path lead = folder / "Lead.json";
    std::filesystem::rename(write("Tmp", "Lead", 4.5f, 6.0f), lead);
    std::filesystem::remove(folder / "Tmp");
    { std::ofstream(folder / "User") << "not a folder"; }
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "User"));

    Instance& in = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(in, parent));
    rest();
    settle(in);
    EXPECT_TRUE(in.take_events().empty());
    const Picture fresh = desk_.read(parent, kWidth, kHeight);
    const std::vector<Widget> bar = bar_widgets(fresh);
    ASSERT_EQ(bar.size(), 8u);
    const Rgb enabled = bar[kSaveAs].colour;
    const int y = int(kTopBarHeight / 2);
    // Opens a picker and returns its rows.
    auto open_picker = [&](int which, const std::string& png) {
        desk_.click(bar[which].cx(), y);
        rest();
        settle(in);
        const Picture p = desk_.read(parent, kWidth, kHeight);
        Desk::save_png(p, png);
        return popup_rows(fresh, p, bar[which]);
    };
    // The values a preset applies, as the host sees them: one gesture per changed parameter,
    // nothing on os, ext and power.
    auto expect_applied = [&](double time, double thr) {
        const std::vector<CapturedEvent> events = in.take_events();
        for (auto [id, want] : {std::pair{ParamId::Time, time}, std::pair{ParamId::Thr, thr}}) {
            const Gestures g = expect_one_gesture(events, id);
            EXPECT_DOUBLE_EQ(g.last, want) << describe(events);
            EXPECT_DOUBLE_EQ(in.plain(id_of(id)), want);
        }
        for (ParamId kept : {ParamId::Os, ParamId::Ext, ParamId::Power})
            EXPECT_EQ(gestures_on(events, id_of(kept)).begins, 0) << describe(events);
    };

    // The category pop-up: Init, Drums, User; Drums applies its first preset, A Kick.
    {
        const std::vector<int> rows = open_picker(kCategory, "clap-category-popup.png");
        ASSERT_EQ(rows.size(), 3u) << "Init, Drums, User";
        desk_.click(bar[kCategory].cx(), rows[1]);
        rest();
        settle(in);
        expect_applied(7.5, 2.0);
    }
    const Picture kick_picture = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(kick_picture, "clap-category-picked.png");
    ASSERT_EQ(bar_widgets(kick_picture).size(), 8u);
    EXPECT_NE(pickers(kick_picture, bar), pickers(fresh, bar)) << "the pickers still show Init";
    EXPECT_TRUE(same(bar_widgets(kick_picture)[kSave].colour, enabled)) << "Save is disabled on A Kick";

    // Save writes the changed value over A Kick's file; the category still holds two presets.
    const std::string kick_before = file_text(kick);
    in.set_plain(id_of(ParamId::Time), 9.0);
    in.take_events();
    desk_.click(bar[kSave].cx(), y);
    rest();
    settle(in);
    EXPECT_TRUE(in.take_events().empty()) << "saving changed parameters";
    const std::string kick_after = file_text(kick);
    EXPECT_NE(kick_after, kick_before);
    const Result<plugin::Preset> reread = plugin::PresetLibrary::parse(kick_after);
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.value().params.at("time"), plugin::StoredParamValue::f32(9.0f));
    EXPECT_EQ(reread.value().params.at("thr"), plugin::StoredParamValue::f32(2.0f));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(kick.parent_path()), std::filesystem::directory_iterator()),
        2)
        << "Save left another file in " << kick.parent_path();
    const Picture saved = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(saved, "clap-saved-over.png");
    const Box saved_status = status_box(saved, bar[kDelete].x1);
    EXPECT_GT(saved_status.count, 10) << "no status text";
    EXPECT_EQ(pickers(saved, bar), pickers(kick_picture, bar)) << "the pickers no longer show A Kick";
    {
        const std::vector<int> rows = open_picker(kPreset, "clap-preset-popup-after-save.png");
        EXPECT_EQ(rows.size(), 2u) << "A Kick and B Snare, once each";
        desk_.click(bar[kPreset].cx(), y);  // a click on the picker closes it
        rest();
        settle(in);
        EXPECT_LT(changed_pixels(saved, desk_.read(parent, kWidth, kHeight), 0, 0, kWidth - 1, kHeight - 1), 50)
            << "the pop-up stayed open";
    }

    // User applies Lead; its Save cannot make the folder User, where a file lies.
    {
        const std::vector<int> rows = open_picker(kCategory, "clap-category-popup-2.png");
        ASSERT_EQ(rows.size(), 3u) << "Init, Drums, User";
        desk_.click(bar[kCategory].cx(), rows[2]);
        rest();
        settle(in);
        expect_applied(4.5, 6.0);
    }
    const Picture lead_picture = desk_.read(parent, kWidth, kHeight);
    EXPECT_TRUE(status_box(lead_picture, bar[kDelete].x1).empty()) << "a selection keeps the status text";
    const std::string lead_before = file_text(lead);
    desk_.click(bar[kSave].cx(), y);
    rest();
    settle(in);
    const Picture failed = desk_.read(parent, kWidth, kHeight);
    Desk::save_png(failed, "clap-save-error.png");
    EXPECT_TRUE(in.take_events().empty());
    const Box error_status = status_box(failed, bar[kDelete].x1);
    EXPECT_GT(error_status.count, 3 * saved_status.count) << "no message in the status text";
    EXPECT_GT(error_status.x1 - error_status.x0, 3 * (saved_status.x1 - saved_status.x0));
    EXPECT_EQ(file_text(lead), lead_before);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "User"));
    EXPECT_EQ(pickers(failed, bar), pickers(lead_picture, bar)) << "a failed save changed the selection";
    // the message the bar shows is the library's
    const Result<std::filesystem::path> again = plugin::PresetLibrary::save(folder, "User", "Lead", {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().rfind("preset folder: ", 0), 0u) << again.error();
}

// destroy and create again through clap.gui, twice: each new window gets its fonts and the plate
// texture installed again and then looks as the first one did (plate, knobs, kalam texts); the
// editor's own state outlives its windows (an open about panel is open again). Then two instances
// with open editors side by side, input to one reaching only its own host.
TEST_F(ClapEditor, ReopenTwiceAndTwoEditorsSideBySide) {
    Instance& a = make();
    Window parent = 0;
    ASSERT_NO_FATAL_FAILURE(open_editor(a, parent));
    rest();
    settle(a);
    const Picture first = desk_.read(parent, kWidth, kHeight);
    const Plate plate;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("reopen " + std::to_string(round));
        a.close();
        EXPECT_TRUE(desk_.children(parent).empty());
        ASSERT_TRUE(a.open(parent));
        ASSERT_EQ(desk_.children(parent).size(), 1u);
        // in the second round the about panel (a third of the plate) is expected to be open
        if (!desk_.wait_for_plate(parent, kWidth, kHeight, round == 1 ? 0.9 : 0.5)) {
            Desk::save_png(desk_.read(parent, kWidth, kHeight), "clap-reopen-failed.png");
            FAIL() << "no plate after reopening";
        }
        settle(a);
        const Picture again = desk_.read(parent, kWidth, kHeight);
        if (round == 1) {
            EXPECT_LT(changed_pixels(first, again, 0, 0, kWidth - 1, kHeight - 1), 50)
                << "the reopened window does not look like the first";
            Desk::save_png(again, "clap-reopened.png");
            // the logo opens the about panel; it stays open across the next close and open
            desk_.click(plate.x(12.0f), plate.y(9.5f));
            desk_.move(900, 60);
            settle(a);
            ASSERT_GT(new_pixels_of(first, desk_.read(parent, kWidth, kHeight), kPanelColour).count, 20000)
                << "the logo did not open the about panel";
        } else {
            EXPECT_GT(new_pixels_of(first, again, kPanelColour).count, 20000) << "the about panel was lost";
            Desk::save_png(again, "clap-reopened-about.png");
            desk_.click(40, 380);  // outside the panel and the logo
            rest();
            settle(a);
            EXPECT_LT(changed_pixels(first, desk_.read(parent, kWidth, kHeight), 0, 0, kWidth - 1, kHeight - 1), 50);
        }
    }
    EXPECT_TRUE(a.take_events().empty());

    // a second instance with its editor open below the first
    Instance& b = make();
    ASSERT_TRUE(b.ready());
    const int below = 440;
    const Window parent_b = desk_.make_parent(0, below, kWidth, kHeight);
    ASSERT_TRUE(b.open(parent_b));
    ASSERT_TRUE(desk_.wait_for_plate(parent_b));
    ASSERT_TRUE(desk_.wait_for_plate(parent));
    settle(b);
    {
        const Picture second = desk_.read(parent_b, kWidth, kHeight);
        Desk::save_png(second, "clap-second-instance.png");
        EXPECT_LT(changed_pixels(first, second, 0, 0, kWidth - 1, kHeight - 1), 50);
    }
    const editor::KnobRow& k = knob(ParamId::Gain);
    const int x = plate.x(k.x), y = below + plate.y(k.y);
    desk_.move(x, y);
    desk_.button(1, true);
    for (int i = 1; i <= 5; ++i) desk_.move(x, y - 10 * i);
    desk_.button(1, false);
    settle(b);
    settle(a, 100);
    const Gestures g = expect_one_gesture(b.take_events(), ParamId::Gain);
    EXPECT_NEAR(normalized(ParamId::Gain, g.last), normalized(ParamId::Gain, 2.0) + 0.25, 1e-3);
    EXPECT_TRUE(a.take_events().empty()) << "input to the second editor reached the first instance";
    Desk::save_png(desk_.read(DefaultRootWindow(desk_.display()), 1600, 900), "clap-two-editors.png");
    b.close();
    a.close();
    EXPECT_TRUE(desk_.children(parent).empty());
    EXPECT_TRUE(desk_.children(parent_b).empty());
}

}  // namespace
}  // namespace kesmor::guitest
