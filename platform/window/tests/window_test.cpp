// The editor window in a parent window made by the test, under a virtual X server: GL 3.3 core
// context, drawing read back from the parent, pointer input through XTest, resizing both ways,
// reopening and two windows at once.

#include <stb/stb_image_write.h>

#include <filesystem>

#include "kesmor/testing/window_test_support.hpp"

#include <GL/glx.h>
#include <X11/extensions/XTest.h>

namespace kesmor::window {
namespace {

using namespace testing;

constexpr unsigned kWidth = 1304, kHeight = 398;

// Each test runs on its own fixture object and so on its own display connection. The editor draws
// and handles input while the test body runs, so the tests wait on the scene's log with wait_until
// or drawn before they check a result.
class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (host_.display() == nullptr) GTEST_SKIP() << "no X display";
    }

    // Width in the upper 32 bits and height in the lower 32, so one comparison covers both and a
    // size with only one side updated doesn't match.
    static std::uint64_t packed(unsigned w, unsigned h) { return (std::uint64_t(w) << 32) | h; }

    // Waits until the scene has drawn `frames` frames after its install frame.
    static bool drawn(SceneLog& log, int frames = 2) {
        // The count starts from the frames already drawn at the call: with 7 drawn and 3 asked
        // for, the wait ends at 10. Repeated calls therefore each wait for fresh frames.
        const int start = log.drawn_frames;
        return wait_until([&] { return log.drawn_frames >= start + frames; });
    }

    // Expects rows of w × 3 bytes with no padding. A failed write marks the test as failed but
    // lets it go on to its pixel checks.
    void save_png(const std::string& name, const std::vector<std::uint8_t>& rgb, unsigned w, unsigned h) {
        std::filesystem::create_directories(KESMOR_WINDOW_SHOTS);
        const std::string path = std::string(KESMOR_WINDOW_SHOTS) + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), static_cast<int>(w), static_cast<int>(h), 3, rgb.data(),
                                 static_cast<int>(w * 3)),
                  0)
            << path;
    }

    // XTest takes root window coordinates, so x and y equal editor coordinates only for a parent
    // placed at (0, 0). The server delivers the click to whatever window lies there. XFlush sends
    // the events without waiting for them to be handled, so callers wait for the effect in the
    // log.
    void click_at(int x, int y) {
        Display* d = host_.display();
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
    }

    // An editor declared in a test body is destroyed before this member, so the display connection
    // outlives it.
    HostDisplay host_;
};

TEST_F(EditorWindowTest, DrawsIntoTheParentAndSeesAClick) {
    const Window parent = host_.make_parent(0, 0, 1400, 500);
    SceneEditor editor;
    ASSERT_TRUE(editor.adapter.attach(parent));
    const Window child = editor.adapter.window_id();
    ASSERT_NE(child, 0u);
    // Exactly one child: the editor sits directly in the parent with no extra window between or
    // beside it.
    EXPECT_EQ(host_.children(parent), std::vector<Window>{child});

    ASSERT_TRUE(drawn(editor.log));
    EXPECT_EQ(editor.log.builds, 1);
    EXPECT_EQ(editor.log.display_size, packed(kWidth, kHeight));
    {
        // The editor goes on drawing here, so the list is read under the log's mutex. The block
        // drops the lock before the waits further down, which need the editor to make progress.
        std::lock_guard guard(editor.log.mutex);
        EXPECT_TRUE(editor.log.missing_glyphs.empty()) << ::testing::PrintToString(editor.log.missing_glyphs);
    }

    const std::vector<std::uint8_t> rgb = host_.read_pixels(parent, 1400, 500);
    // Three bytes for each pixel. The test stops on a short read, because the pixel positions
    // below assume the full 1400 × 500 picture.
    ASSERT_EQ(rgb.size(), 1400u * 500 * 3);
    save_png("editor-window.png", rgb, 1400, 500);
    const Rgb fill = pixel_at(rgb, 1400, 20, 20);
    EXPECT_EQ(fill.r, 0);
    EXPECT_EQ(fill.g, 255);
    EXPECT_EQ(fill.b, 0);
    const Rgb texture = pixel_at(rgb, 1400, 432, 92);
    EXPECT_EQ(texture.r, 255);
    EXPECT_EQ(texture.g, 0);
    // x 1350 lies right of the 1304 pixel wide editor and y 450 below its 398 rows, so this pixel
    // shows that the editor doesn't paint beyond its own size.
    const Rgb outside = pixel_at(rgb, 1400, 1350, 450);  // the parent's own background
    EXPECT_EQ(outside.r, 0x20);
    EXPECT_EQ(outside.g, 0x20);
    int text_pixels = 0;  // Kalam's light letters on the green fill
    for (unsigned y = 60; y < 110; ++y)
        for (unsigned x = 500; x < 1100; ++x) {
            const Rgb p = pixel_at(rgb, 1400, x, y);
            // The fill is (0, 255, 0), so asking for both red and blue rules it out while light
            // letters pass. The limit of 200 out of 600 × 50 pixels leaves room for differences in
            // antialiasing.
            if (p.r > 150 && p.b > 150) ++text_pixels;
        }
    EXPECT_GT(text_pixels, 200);

    click_at(200, 140);
    EXPECT_TRUE(wait_until([&] { return editor.log.clicks == 1; }));
    EXPECT_EQ(editor.log.double_clicks, 0);
    // two quick clicks in one burst: the toolkit still sees two clicks and one double click
    click_at(200, 140);
    click_at(200, 140);
    EXPECT_TRUE(wait_until([&] { return editor.log.clicks == 3 && editor.log.double_clicks == 1; }))
        << editor.log.clicks << " clicks, " << editor.log.double_clicks << " double clicks";
    click_at(700, 300);  // not on the button
    // A click that must have no effect gives nothing to wait for. Three more frames give it time
    // to arrive before the count is checked to be unchanged.
    ASSERT_TRUE(drawn(editor.log, 3));
    EXPECT_EQ(editor.log.clicks, 3);
}

TEST_F(EditorWindowTest, ContextIsOpenGl33Core) {
    // The same context attributes the shell asks for, checked on the test's own connection.
    Display* d = host_.display();
    int count = 0;
    const int config_attributes[] = {
        GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, None};
    // The array belongs to the caller and is released with XFree at the end; count says how many
    // entries may be read, so it is checked before configs[0] is used.
    GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), config_attributes, &count);
    ASSERT_GT(count, 0);
    using Create = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // An extension function is looked up at run time, so the address has to be cast to its real
    // signature before the call.
    auto create =
        reinterpret_cast<Create>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    ASSERT_NE(create, nullptr);
    // Pairs of name and value closed by None. 0x9126 is the profile mask, the same token that is
    // queried from the finished context below.
    const int attributes[] = {0x2091, 3, 0x2092, 3, 0x9126, 1, None};
    GLXContext context = create(d, configs[0], nullptr, True, attributes);
    ASSERT_NE(context, nullptr);
    const Window parent = host_.make_parent(0, 0, 64, 64);
    // glGetIntegerv answers for the current context only, and making one current takes a drawable,
    // hence the small window.
    ASSERT_TRUE(glXMakeCurrent(d, parent, context));
    int major = 0, minor = 0, mask = 0;
    glGetIntegerv(0x821B, &major);  // GL_MAJOR_VERSION
    glGetIntegerv(0x821C, &minor);  // GL_MINOR_VERSION
    glGetIntegerv(0x9126, &mask);   // GL_CONTEXT_PROFILE_MASK
    // A driver may return a later version than the one asked for: 3.3 gives 33 and 4.6 gives 46,
    // and both pass.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(mask & 1, 1);
    // The context is released first, since destroying one that is still current only takes effect
    // once it is no longer current.
    glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, context);
    XFree(configs);
}

TEST_F(EditorWindowTest, ResizesAtTheHostsRequestAndAsksTheHostForTheEditorsSize) {
    const Window parent = host_.make_parent(0, 0, 1400, 500);
    SceneEditor editor;
    std::vector<PixelSize> asked;  // written by the window thread inside the request, read after a wait
    std::mutex asked_mutex;
    // The return value is the host's answer: true lets the window take the new size.
    // RefusedSizeRequestLeavesTheWindow covers false.
    editor.adapter.set_resize_request([&](std::uint32_t w, std::uint32_t h) {
        std::lock_guard guard(asked_mutex);
        asked.push_back({w, h});
        return true;
    });
    ASSERT_TRUE(editor.adapter.attach(parent));
    ASSERT_TRUE(drawn(editor.log));

    // the host resizes
    ASSERT_TRUE(editor.adapter.set_size({1100, 350}));
    EXPECT_TRUE(wait_until([&] { return editor.log.display_size == packed(1100, 350); }));
    EXPECT_EQ(editor.size->size(), (PointSize{1100, 350}));
    // The scene's layout and the size model have been checked above; this asks the server for the
    // real size of the X window.
    XWindowAttributes attributes{};
    XGetWindowAttributes(host_.display(), editor.adapter.window_id(), &attributes);
    EXPECT_EQ(attributes.width, 1100);
    EXPECT_EQ(attributes.height, 350);
    // A size with a zero side is refused even if the other side is valid.
    EXPECT_FALSE(editor.adapter.set_size({0, 350}));

    // the editor asks (the settings menu's "80 %"): the host is asked, then the window follows
    editor.log.request_size = true;
    EXPECT_TRUE(wait_until([&] { return editor.log.display_size == packed(1043, 324); }));
    {
        std::lock_guard guard(asked_mutex);
        // Exactly one entry: the host's own change to 1100 × 350 must not come back to the host as
        // a request, and the editor's wish must reach it once.
        EXPECT_EQ(asked, (std::vector<PixelSize>{{1043, 324}}));
    }
    EXPECT_EQ(editor.size->size(), (PointSize{1043, 324}));
    EXPECT_EQ(editor.adapter.size(), (PixelSize{1043, 324}));
}

TEST_F(EditorWindowTest, RefusedSizeRequestLeavesTheWindow) {
    const Window parent = host_.make_parent(0, 0, 1400, 500);
    SceneEditor editor;
    editor.adapter.set_resize_request([](std::uint32_t, std::uint32_t) { return false; });
    ASSERT_TRUE(editor.adapter.attach(parent));
    ASSERT_TRUE(drawn(editor.log));
    editor.log.request_size = true;
    // A refusal leaves no event to wait for, so four frames pass before the size is checked to be
    // the old one.
    ASSERT_TRUE(drawn(editor.log, 4));
    EXPECT_EQ(editor.log.display_size, packed(kWidth, kHeight));
    EXPECT_EQ(editor.size->size(), TestSize::kDefault);
}

TEST_F(EditorWindowTest, ReopensWithANewContextFontsAndTexture) {
    const Window parent = host_.make_parent(0, 0, 1400, 500);
    SceneEditor editor;
    editor.size->set_size({1043, 324});  // a restored size: the window opens at it
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(editor.adapter.attach(parent));
        EXPECT_FALSE(editor.adapter.attach(parent));  // one window at a time
        ASSERT_TRUE(drawn(editor.log));
        // The scene is built again for each attach, so the count equals the round.
        EXPECT_EQ(editor.log.builds, round);
        EXPECT_EQ(editor.log.display_size, packed(1043, 324));
        const std::vector<std::uint8_t> rgb = host_.read_pixels(parent, 1400, 500);
        // GL objects go away with their context, so a texture left over from the round before
        // could not give this red pixel.
        EXPECT_EQ(pixel_at(rgb, 1400, 432, 92).r, 255);  // the texture of this context
        EXPECT_EQ(pixel_at(rgb, 1400, 432, 92).g, 0);
        editor.adapter.remove();
        // Checked without a wait: the window has to be gone from the parent by the time remove
        // returns, or the attach of the next round would find the old one.
        EXPECT_FALSE(editor.adapter.is_attached());
        EXPECT_TRUE(host_.children(parent).empty());
    }
    std::lock_guard guard(editor.log.mutex);
    // The test stops here on a wrong count, because the lines below index entries 0 to 2.
    ASSERT_EQ(editor.log.contexts_seen.size(), 3u);
    EXPECT_NE(editor.log.contexts_seen[0], editor.log.contexts_seen[1]);
    EXPECT_NE(editor.log.contexts_seen[1], editor.log.contexts_seen[2]);
    EXPECT_TRUE(editor.log.missing_glyphs.empty());
}

TEST_F(EditorWindowTest, TwoWindowsSideBySide) {
    // The parents cover rows 0 to 397 and 420 to 817. They don't overlap, so each picture and each
    // click belongs to one editor.
    const Window top = host_.make_parent(0, 0, 1304, 398);
    const Window bottom = host_.make_parent(0, 420, 1304, 398);
    SceneEditor first, second;
    ASSERT_TRUE(first.adapter.attach(top));
    ASSERT_TRUE(second.adapter.attach(bottom));
    ASSERT_TRUE(drawn(first.log, 10));
    ASSERT_TRUE(drawn(second.log, 10));
    EXPECT_NE(first.log.context_id, second.log.context_id);
    for (Window w : {top, bottom}) {
        const std::vector<std::uint8_t> rgb = host_.read_pixels(w, kWidth, kHeight);
        EXPECT_EQ(pixel_at(rgb, kWidth, 20, 20).g, 255);
        EXPECT_EQ(pixel_at(rgb, kWidth, 432, 92).r, 255);
    }
    click_at(200, 420 + 140);  // reaches only the lower window
    EXPECT_TRUE(wait_until([&] { return second.log.clicks == 1; }));
    // Read only after the lower editor has counted the click, so the click has been delivered by
    // then.
    EXPECT_EQ(first.log.clicks, 0);
    first.adapter.remove();
    ASSERT_TRUE(drawn(second.log, 3));  // the other window keeps drawing
}

TEST_F(EditorWindowTest, ScaleFactorMapsPointsToPixels) {
    // At scale 1.5 the window is 1956 × 597 pixels, the editor still lays out 1304 × 398 points,
    // the pointer's pixels are divided by the scale and fonts are rasterised for the pixels.
    const Window parent = host_.make_parent(0, 0, 1600, 900);
    SceneEditor editor;
    ASSERT_TRUE(editor.adapter.set_scale(1.5));
    // The pixel size follows the scale at once, before there is a window: 1304 × 1.5 = 1956 and
    // 398 × 1.5 = 597.
    EXPECT_EQ(editor.adapter.size(), (PixelSize{1956, 597}));
    ASSERT_TRUE(editor.adapter.attach(parent));
    ASSERT_TRUE(drawn(editor.log));
    EXPECT_EQ(editor.log.display_size, packed(kWidth, kHeight));
    const std::vector<std::uint8_t> rgb = host_.read_pixels(parent, 1600, 900);
    save_png("editor-window-scale-1.5.png", rgb, 1600, 900);
    EXPECT_EQ(pixel_at(rgb, 1600, 648, 138).r, 255);  // the texture, (432, 92) points
    EXPECT_EQ(pixel_at(rgb, 1600, 648, 138).g, 0);
    click_at(300, 210);  // (200, 140) points: the button
    EXPECT_TRUE(wait_until([&] { return editor.log.clicks == 1; }));

    ASSERT_TRUE(editor.adapter.set_scale(1.0));  // back at 1: the window follows
    // The scene's display size is in points and reads 1304 × 398 at both scales, so it can't show
    // this change. The window's size is polled from the server instead.
    EXPECT_TRUE(wait_until([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(host_.display(), editor.adapter.window_id(), &attributes);
        return attributes.width == 1304 && attributes.height == 398;
    }));
    ASSERT_TRUE(drawn(editor.log));
    EXPECT_EQ(editor.log.display_size, packed(kWidth, kHeight));
    std::lock_guard guard(editor.log.mutex);
    EXPECT_TRUE(editor.log.missing_glyphs.empty());
}

TEST_F(EditorWindowTest, HostDestroysItsWindowFirst) {
    // A host that destroys its window before closing the editor: the X errors that follow on the
    // shell's connection must not end the process.
    Display* d = host_.display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window parent = XCreateWindow(d, RootWindow(d, DefaultScreen(d)), 0, 0, 1400, 500, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(d, parent);
    // The editor looks the parent up over another connection, so the server must have created the
    // window before attach is called.
    XSync(d, False);
    SceneEditor editor;
    ASSERT_TRUE(editor.adapter.attach(parent));
    ASSERT_TRUE(drawn(editor.log));
    // Destroying a window destroys its children too, so the editor's own window goes with it. The
    // XSync below makes sure that this has happened before set_size is called.
    XDestroyWindow(d, parent);
    XSync(d, False);
    editor.adapter.set_size({1000, 300});  // lands on a window that is gone
    // Gives the errors from the lost window time to come in while the editor is still attached.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    editor.adapter.remove();
    EXPECT_FALSE(editor.adapter.is_attached());
    std::lock_guard guard(editor.messages_mutex);
    // The vector is compared as a whole: however many calls fail on the lost window, one message
    // is expected.
    EXPECT_EQ(editor.messages, std::vector<std::string>{"the host's window went away before the editor closed"});
}

TEST_F(EditorWindowTest, MissingParentFailsCleanly) {
    SceneEditor editor;
    EXPECT_FALSE(editor.adapter.attach(0x7fffffff));
    EXPECT_FALSE(editor.adapter.is_attached());
    // The parent is checked before the scene is built, so a failed attach leaves no build behind.
    EXPECT_EQ(editor.log.builds, 0);
    std::lock_guard guard(editor.messages_mutex);
    EXPECT_EQ(editor.messages, std::vector<std::string>{"the parent window does not exist"});
}

}  // namespace
}  // namespace kesmor::window

namespace kesmor::window {
namespace {

using namespace testing;

// Typing into a text field after a click, and the clipboard both ways with another X client.
TEST(EditorWindowInput, KeysAndClipboard) {
    // Declared before the editor and therefore destroyed after it, as with the fixture's member.
    HostDisplay host;
    if (host.display() == nullptr) GTEST_SKIP() << "no X display";
    Display* d = host.display();
    const Window parent = host.make_parent(0, 0, 1400, 500);
    SceneEditor editor;
    ASSERT_TRUE(editor.adapter.attach(parent));
    ASSERT_TRUE(wait_until([&] { return editor.log.drawn_frames >= 2; }));

    XTestFakeMotionEvent(d, DefaultScreen(d), 200, 260, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the field takes the keyboard
    // Backspace takes back the first s and the second one replaces it, so the field holds "kes"
    // before the capital letter is typed.
    for (KeySym sym : {XK_k, XK_e, XK_s, XK_BackSpace, XK_s}) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    }
    // XTest sends keys and not characters, so a capital M needs Shift held down around the whole
    // press and release of m.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_m), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_m), False, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    XFlush(d);
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard guard(editor.log.mutex);
        return editor.log.typed == "kesM";
    })) << editor.log.typed;

    // the editor copies: another client reads it through the CLIPBOARD selection
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // The property on the parent window into which the clipboard's owner writes its answer.
    const Atom property = XInternAtom(d, "TEST_TRANSFER", False);
    editor.log.copy = true;
    // Conversion has to wait until the editor owns the selection; without an owner the answer
    // would come back with no property.
    ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d, clipboard) == editor.adapter.window_id(); }));
    XConvertSelection(d, clipboard, utf8, property, parent, CurrentTime);
    XEvent event;
    // This call doesn't block, so it is polled. It also flushes pending output when no event is
    // found, which sends the conversion request above on its way.
    ASSERT_TRUE(wait_until([&] { return XCheckTypedWindowEvent(d, parent, SelectionNotify, &event) == True; }));
    ASSERT_EQ(event.xselection.property, property);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // Reads up to 1024 units of four bytes, 4096 bytes in all, and deletes the property once it
    // has been read to its end.
    ASSERT_EQ(
        XGetWindowProperty(d, parent, property, 0, 1024, True, AnyPropertyType, &type, &format, &items, &left, &data),
        Success);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), TestScene::kCopiedText);
    XFree(data);

    // another client owns the clipboard: the editor's paste asks it
    XSetSelectionOwner(d, clipboard, parent, CurrentTime);
    // This round trip also makes sure that the server knows the new owner before the editor, on
    // its own connection, is told to paste.
    ASSERT_EQ(XGetSelectionOwner(d, clipboard), parent);
    editor.log.paste = true;
    const std::string offered = "from the host · č";
    // The test is the clipboard's owner now, so the request must be answered from inside the wait;
    // with a plain wait the paste would get no answer.
    EXPECT_TRUE(wait_until([&] {
        while (XCheckTypedWindowEvent(d, parent, SelectionRequest, &event)) {
            const XSelectionRequestEvent& r = event.xselectionrequest;
            // The data must be in the requestor's property before the notification goes out,
            // because the requestor reads it on that event. The length is in bytes, not
            // characters: the last letter and the dot take two each in UTF-8.
            XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.property = r.property;
            reply.time = r.time;
            // With an empty event mask the server sends the event to the client that created the
            // requestor window, which is how selection answers are delivered.
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(d);
        }
        std::lock_guard guard(editor.log.mutex);
        return editor.log.pasted == offered;
    }));
}

}  // namespace
}  // namespace kesmor::window
