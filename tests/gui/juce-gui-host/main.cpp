// GUI VST3 host for tests: opens a plug-in's editor in a window, prints where it is on the screen
// and the parameters' normalized values when it opens and when it quits (after a given time),
// so that a test can drive the editor with synthetic input and read back what the host got.
//   jgui BUNDLE [MILLISECONDS] [no-editor]
// With "no-editor" the window holds an empty component of the editor's default size in place of
// the plug-in's editor (the host's own cost, for the editor's CPU benchmark).
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
class HostWindow : public juce::DocumentWindow {
public:
    explicit HostWindow(juce::Component* ed) : DocumentWindow("host", juce::Colours::black, 0) {
        setUsingNativeTitleBar(false);
        setContentOwned(ed, true);
        setTopLeftPosition(40, 40);
        setVisible(true);
    }
    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};
class App : public juce::JUCEApplication, juce::Timer {
public:
    const juce::String getApplicationName() override { return "jgui"; }
    const juce::String getApplicationVersion() override { return "0.1"; }
    void initialise(const juce::String& cmd) override {
        auto args = juce::StringArray::fromTokens(cmd, true);
        juce::VST3PluginFormat fmt;
        juce::OwnedArray<juce::PluginDescription> types;
        fmt.findAllTypesForFile(types, args[0].unquoted());
        if (types.isEmpty()) {
            std::puts("no plugin");
            setApplicationReturnValue(1);
            quit();
            return;
        }
        juce::String err;
        inst = fmt.createInstanceFromDescription(*types[0], 48000.0, 512, err);
        if (!inst) {
            std::printf("create failed: %s\n", err.toRawUTF8());
            setApplicationReturnValue(1);
            quit();
            return;
        }
        if (args.size() > 2 && args[2] == "no-editor") {
            auto* placeholder = new juce::Component();
            placeholder->setSize(1304, 398);
            win = std::make_unique<HostWindow>(placeholder);
            const auto at = placeholder->getScreenPosition();
            std::printf("placeholder at %d,%d\n", at.x, at.y);
            std::fflush(stdout);
            startTimer(args[1].getIntValue());
            return;
        }
        auto* ed = inst->createEditorIfNeeded();
        std::printf("editor: %s size %dx%d\n", ed ? "yes" : "no", ed ? ed->getWidth() : 0, ed ? ed->getHeight() : 0);
        if (!ed) {
            setApplicationReturnValue(1);
            quit();
            return;
        }
        win = std::make_unique<HostWindow>(ed);
        std::printf("window id: 0x%lx\n", (unsigned long)win->getWindowHandle());
        print_params("open");
        const auto at = ed->getScreenPosition();
        std::printf("editor at %d,%d\n", at.x, at.y);
        std::fflush(stdout);
        startTimer(args.size() > 1 ? args[1].getIntValue() : 3000);
    }
    void timerCallback() override {
        stopTimer();
        print_params("quit");
        std::fflush(stdout);
        quit();
    }
    void shutdown() override {
        win.reset();
        inst.reset();
    }

private:
    void print_params(const char* when) {
        for (auto* p : inst->getParameters())
            std::printf("%s param '%s' = %.4f\n", when, p->getName(64).toRawUTF8(), p->getValue());
    }
    std::unique_ptr<juce::AudioPluginInstance> inst;
    std::unique_ptr<HostWindow> win;
};
START_JUCE_APPLICATION(App)
