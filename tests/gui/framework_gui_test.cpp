// The editor through the framework's plug-in record: "clap.gui" only for an instance made with
// an editor, the window opened through it, and an instance destroyed with its window open.

#include "clap/ext/gui.h"
#include "kesmor/framework/plugin_instance.hpp"

#include <cstring>

#include "kesmor/entry/window_plugin_editor.hpp"
#include "kesmor/testing/window_test_support.hpp"

namespace kesmor::window {
namespace {

using namespace testing;

// Runs the window editor through a full plug-in record from create_plugin_instance, with a
// processor that does nothing and a host whose callbacks are stubs. Plugin builds the record with
// or without an editor factory, calls init, and destroys the record in its destructor; gui() asks
// the record for the GUI table. The tests check that the table exists only with an editor, then
// open, close and reopen a window and destroy the instance while it is open. The scene's log
// belongs to Plugin, so its counts run across both openings.
class SilentProcessor final : public framework::Processor {
public:
    void initialize(const framework::BufferSettings&, framework::InitContext&) override {}
    void reset() override {}
    framework::ProcessStatus process(const framework::ProcessBlock&, framework::TaskExecutor&) noexcept override {
        return framework::ProcessStatus::Normal;
    }
};

const clap_plugin_descriptor_t kDescriptor = [] {
    clap_plugin_descriptor_t d{};
    d.clap_version = CLAP_VERSION_INIT;
    d.id = "test.window";
    d.name = "window test";
    return d;
}();

// The record gets the host by address, so each test declares its host before the Plugin, which is
// then destroyed first.
clap_host_t make_host() {
    clap_host_t host{};
    host.clap_version = CLAP_VERSION_INIT;
    host.name = "window test host";
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
    return host;
}

struct Plugin {
    SceneLog log;
    std::shared_ptr<plugin::PluginParams> params = std::make_shared<plugin::PluginParams>();
    const clap_plugin_t* record = nullptr;

    Plugin(const clap_host_t* host, bool with_editor) {
        framework::PluginParts parts{params, std::make_unique<SilentProcessor>()};
        // The factory captures this and gives each scene this object's log, so a Plugin has to
        // stay at its address while the record lives.
        if (with_editor)
            parts.editor = [this](plugin::GuiParamSetter&) -> std::unique_ptr<framework::PluginEditor> {
                auto size = std::make_shared<TestSize>();
                return std::make_unique<plugin::WindowPluginEditor>(
                    EditorObject{size, std::make_unique<TestScene>(log, size), 1.0});
            };
        record = framework::create_plugin_instance(host, &kDescriptor, std::move(parts));
        if (record != nullptr) record->init(record);
    }
    ~Plugin() {
        // Runs before the members are destroyed, so the log is still there while the record closes
        // an open window.
        if (record != nullptr) record->destroy(record);
    }
    const clap_plugin_gui_t* gui() const {
        return static_cast<const clap_plugin_gui_t*>(record->get_extension(record, CLAP_EXT_GUI));
    }
};

TEST(FrameworkGui, OnlyAnInstanceWithAnEditorHasOne) {
    const clap_host_t host = make_host();
    Plugin without(&host, false);
    ASSERT_NE(without.record, nullptr);
    EXPECT_EQ(without.gui(), nullptr);
    Plugin with(&host, true);
    ASSERT_NE(with.gui(), nullptr);
    EXPECT_TRUE(with.gui()->is_api_supported(with.record, CLAP_WINDOW_API_X11, false));
}

TEST(FrameworkGui, WindowThroughThePluginRecord) {
    HostDisplay display;
    if (display.display() == nullptr) GTEST_SKIP() << "no X display";
    const clap_host_t host = make_host();
    const Window parent = display.make_parent(0, 0, 1400, 500);
    {
        // The inner block ends the Plugin's life while display and parent still exist, so the
        // parent's children can be checked afterwards.
        Plugin plugin(&host, true);
        const clap_plugin_gui_t* gui = plugin.gui();
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(gui->create(plugin.record, CLAP_WINDOW_API_X11, false));
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE(gui->set_parent(plugin.record, &window));
        ASSERT_TRUE(gui->show(plugin.record));
        EXPECT_TRUE(wait_until([&] { return plugin.log.drawn_frames >= 2; }));
        gui->destroy(plugin.record);
        EXPECT_TRUE(display.children(parent).empty());

        // open again and leave it open: destroying the instance closes it
        ASSERT_TRUE(gui->create(plugin.record, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_parent(plugin.record, &window));
        // The counts go on from the first opening, which may already have drawn four frames, so
        // builds == 2 is what proves the second one. show is not called this time.
        EXPECT_TRUE(wait_until([&] { return plugin.log.builds == 2 && plugin.log.drawn_frames >= 4; }));
    }
    EXPECT_TRUE(display.children(parent).empty());
}

}  // namespace
}  // namespace kesmor::window
