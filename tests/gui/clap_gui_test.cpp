// The framework's "clap.gui" extension through its C table, over the window shell with the
// test's editor scene, with a host that records resize requests.

#include "kesmor/framework/clap_gui.hpp"

#include <cstring>

#include "kesmor/entry/window_plugin_editor.hpp"
#include "kesmor/testing/window_test_support.hpp"

namespace kesmor::framework {
namespace {

using namespace window::testing;

// Drives the GUI extension's C function table as a CLAP host would, first without a window and
// then inside a real X11 parent window. The fixture joins a recording host, a scene editor and a
// ClapGui; calls go through the table with a plug-in record, and find_gui turns that record back
// into the ClapGui. Resize requests travel the other way, from the editor through the host's
// request_resize into a list under a mutex. Order matters: create comes before size, scale, parent
// and show, and destroy ends the sequence.
struct FakeHost {
    clap_host_t host{};
    clap_host_gui_t gui{};
    std::mutex mutex;
    std::vector<EditorPixels> requests;  // guarded by mutex (written by the window thread)
    bool accept = true;

    FakeHost() {
        // The lambdas below become plain C function pointers and cannot capture this, so they find
        // the object through host_data. The mutex member keeps a FakeHost from being copied, which
        // would leave this pointer on the old object.
        host.host_data = this;
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<FakeHost*>(h->host_data);
            return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &self->gui : nullptr;
        };
        gui.request_resize = [](const clap_host_t* h, std::uint32_t w, std::uint32_t hgt) {
            auto* self = static_cast<FakeHost*>(h->host_data);
            std::lock_guard guard(self->mutex);
            self->requests.push_back({w, hgt});
            return self->accept;
        };
    }
};

// The plug-in record and its ClapGui, found the way a framework finds it.
struct Instance {
    clap_plugin_t plugin{};
    ClapGui* gui = nullptr;
};

// Serves as the template argument of clap_gui_extension, so the table's functions can get from a
// bare record to its ClapGui. Gives null for a null record or one without plugin_data.
ClapGui* find_gui(const clap_plugin_t* plugin) {
    return plugin != nullptr && plugin->plugin_data != nullptr ? static_cast<Instance*>(plugin->plugin_data)->gui
                                                               : nullptr;
}

// The test's scene in the window shell, plugged in as the build entry plugs in the editor.
struct SceneWindowEditor {
    SceneLog log;
    std::shared_ptr<TestSize> size = std::make_shared<TestSize>();
    plugin::WindowPluginEditor editor{window::EditorObject{size, std::make_unique<TestScene>(log, size), 1.0}};
};

class ClapGuiTest : public ::testing::Test {
protected:
    ClapGuiTest() {
        instance_.plugin.plugin_data = &instance_;
        instance_.gui = &gui_;
    }
    const clap_plugin_gui_t& ext() { return *clap_gui_extension<&find_gui>(); }
    const clap_plugin_t* p() { return &instance_.plugin; }

    // gui_ is built from host_ and editor_, so both are declared before it and destroyed after it.
    FakeHost host_;
    SceneWindowEditor editor_;
    ClapGui gui_{&host_.host, editor_.editor};
    Instance instance_;
};

TEST_F(ClapGuiTest, EmbeddedX11Only) {
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case c : {Case{"x11", false, true}, Case{"x11", true, false}, Case{"wayland", false, false},
                         Case{"win32", false, false}, Case{nullptr, false, false}}) {
        SCOPED_TRACE(c.api != nullptr ? c.api : "null");
        EXPECT_EQ(ext().is_api_supported(p(), c.api, c.floating), c.supported);
        EXPECT_EQ(ext().create(p(), c.api, c.floating), c.supported);
        // Runs after refused creates too, so destroy has to accept that nothing exists; after the
        // accepted one it clears the way for the next case.
        ext().destroy(p());
    }
    // Both start at the opposite of the expected answer, so a call that returns true without
    // writing them fails below.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(ext().get_preferred_api(p(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

TEST_F(ClapGuiTest, SizesBeforeAWindowExists) {
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(ext().get_size(p(), &w, &h));  // not created
    EXPECT_FALSE(ext().set_scale(p(), 2.0));
    ASSERT_TRUE(ext().create(p(), "x11", false));
    EXPECT_FALSE(ext().create(p(), "x11", false));
    ASSERT_TRUE(ext().get_size(p(), &w, &h));
    EXPECT_EQ(w, 1304u);
    EXPECT_EQ(h, 398u);
    EXPECT_TRUE(ext().can_resize(p()));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(ext().get_resize_hints(p(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);

    ASSERT_TRUE(ext().set_scale(p(), 2.0));  // pixels are points times the scale
    ASSERT_TRUE(ext().get_size(p(), &w, &h));
    EXPECT_EQ(w, 2608u);
    EXPECT_EQ(h, 796u);
    EXPECT_FALSE(ext().set_scale(p(), 0.0));
    EXPECT_FALSE(ext().set_scale(p(), -1.0));
    // Back to 1 so that pixels equal points again; at 2.0 the 1043 x 324 set below would stand for
    // 521.5 x 162 points.
    ASSERT_TRUE(ext().set_scale(p(), 1.0));

    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    // Each side is clamped by itself: 10 x 5 rises to 200 x 100, and 100000 falls to 16384.
    for (const Case c : {Case{1043, 324, 1043, 324}, Case{10, 5, 200, 100}, Case{100000, 100000, 16384, 16384}}) {
        std::uint32_t aw = c.w, ah = c.h;
        ASSERT_TRUE(ext().adjust_size(p(), &aw, &ah));
        EXPECT_EQ(aw, c.want_w);
        EXPECT_EQ(ah, c.want_h);
    }
    EXPECT_TRUE(ext().set_size(p(), 1043, 324));  // recorded for the window to come
    EXPECT_EQ(editor_.size->size(), (window::PointSize{1043, 324}));
    // Unlike adjust_size, set_size refuses a size under the minimum instead of raising it.
    EXPECT_FALSE(ext().set_size(p(), 10, 10));

    clap_window_t wayland{};
    wayland.api = "wayland";
    wayland.ptr = nullptr;
    EXPECT_FALSE(ext().set_parent(p(), &wayland));
    EXPECT_FALSE(ext().set_parent(p(), nullptr));
    EXPECT_FALSE(ext().show(p()));  // no window yet
    EXPECT_FALSE(ext().set_transient(p(), &wayland));
    ext().destroy(p());
    EXPECT_FALSE(gui_.created());
}

TEST_F(ClapGuiTest, WindowInTheHostsWindowAndResizeRequestsToTheHost) {
    HostDisplay display;
    if (display.display() == nullptr) GTEST_SKIP() << "no X display";
    const Window parent = display.make_parent(0, 0, 1400, 500);
    ASSERT_TRUE(ext().create(p(), "x11", false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(ext().set_parent(p(), &window));
    ASSERT_TRUE(ext().show(p()));
    ASSERT_TRUE(wait_until([&] { return editor_.log.drawn_frames >= 2; }));
    ASSERT_EQ(display.children(parent).size(), 1u);

    editor_.log.request_size = true;  // the editor asks; the host is asked in pixels
    // The log packs the width into the upper 32 bits and the height into the lower 32, so one
    // compare checks both sides.
    ASSERT_TRUE(wait_until([&] { return editor_.log.display_size == ((std::uint64_t(1043) << 32) | 324); }));
    {
        std::lock_guard guard(host_.mutex);
        EXPECT_EQ(host_.requests, (std::vector<EditorPixels>{{1043, 324}}));
    }
    ASSERT_TRUE(ext().set_size(p(), 1304, 398));  // the host resizes back
    ASSERT_TRUE(wait_until([&] { return editor_.log.display_size == ((std::uint64_t(1304) << 32) | 398); }));

    ASSERT_TRUE(ext().hide(p()));
    XWindowAttributes attributes{};
    // Hiding only unmaps the window: it must still be child 0 of the parent, or at(0) throws.
    ASSERT_TRUE(wait_until([&] {
        XGetWindowAttributes(display.display(), display.children(parent).at(0), &attributes);
        return attributes.map_state == IsUnmapped;
    }));
    ASSERT_TRUE(ext().show(p()));
    ext().destroy(p());
    // No polling here: the child has to be gone by the time destroy returns.
    EXPECT_TRUE(display.children(parent).empty());
    EXPECT_FALSE(ext().get_size(p(), nullptr, nullptr));
}

}  // namespace
}  // namespace kesmor::framework
