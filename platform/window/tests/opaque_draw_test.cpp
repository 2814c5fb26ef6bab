// Opaque pictures and fills of a GUI context in a real window: a picture lands upright at one
// pixel per pixel and scaled, inside its clip rectangle, over what was drawn before it and under
// what is drawn after it; a fill is its colour; the rest of the window is cleared.

#include "kesmor/testing/window_test_support.hpp"

namespace kesmor::window {
namespace {

using namespace testing;

constexpr unsigned kWidth = 1304, kHeight = 398;
constexpr ImU32 kYellow = IM_COL32(255, 255, 0, 255), kWhite = IM_COL32(255, 255, 255, 255),
                kMagenta = IM_COL32(255, 0, 255, 255);

// A 64 × 32 picture: its upper half red, its lower half blue.
class OpaqueScene final : public ImGuiEditor {
public:
    explicit OpaqueScene(std::atomic<int>& frames) : frames_(frames) {}

    void build(GuiContext&) override { picture_ = {}; }

    void update(GuiContext& context) override {
        if (!picture_ || !context.owns(picture_)) {
            picture_ = context.upload_texture("opaque-test", red_over_blue_picture(), 64, 32);
            context.request_repaint();
            return;
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("opaque", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar(2);
        ImDrawList* list = ImGui::GetWindowDrawList();
        // with nothing beneath (made before the frame's shapes), a shape on top of it
        context.draw_opaque_texture(list, picture_, ImVec2(10, 10), ImVec2(74, 42));
        list->AddRectFilled(ImVec2(20, 12), ImVec2(24, 16), kWhite);
        // scaled twice
        context.draw_opaque_texture(list, picture_, ImVec2(100, 10), ImVec2(228, 74));
        // over a shape drawn before it
        list->AddRectFilled(ImVec2(300, 10), ImVec2(320, 20), kYellow);
        context.draw_opaque_texture(list, picture_, ImVec2(300, 10), ImVec2(364, 42));
        // clipped at x = 430
        list->PushClipRect(ImVec2(400, 10), ImVec2(430, 50));
        context.draw_opaque_texture(list, picture_, ImVec2(400, 10), ImVec2(464, 42));
        list->PopClipRect();
        // a fill, a shape on top of it
        context.fill_opaque(list, ImVec2(500, 10), ImVec2(540, 40), kMagenta);
        list->AddRectFilled(ImVec2(510, 20), ImVec2(514, 24), kWhite);
        ImGui::End();
        ++frames_;
        context.request_repaint();
    }

private:
    std::atomic<int>& frames_;
    TextureHandle picture_;
};

class OpaqueDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (host_.display() == nullptr) GTEST_SKIP() << "no X display";
    }
    HostDisplay host_;
};

TEST_F(OpaqueDrawTest, PicturesAndFillsLandWhereTheyAreDrawnInDrawingOrder) {
    const Window parent = host_.make_parent(0, 0, kWidth, kHeight);
    std::atomic<int> frames{0};
    auto size = std::make_shared<TestSize>();
    EditorAdapter adapter(EditorObject{size, std::make_unique<OpaqueScene>(frames), 1.0}, nullptr);
    ASSERT_TRUE(adapter.attach(parent));
    ASSERT_TRUE(wait_until([&] { return frames >= 3; }));
    const std::vector<std::uint8_t> rgb = host_.read_pixels(parent, kWidth, kHeight);
    ASSERT_EQ(rgb.size(), std::size_t{kWidth} * kHeight * 3);
    auto is = [&](unsigned x, unsigned y, int r, int g, int b) {
        const Rgb p = pixel_at(rgb, kWidth, x, y);
        return ::testing::AssertionResult(p.r == r && p.g == g && p.b == b)
               << "(" << x << ", " << y << ") is (" << p.r << ", " << p.g << ", " << p.b << ")";
    };
    // upright: red above, blue below, exactly in its box
    EXPECT_TRUE(is(10, 10, 255, 0, 0));
    EXPECT_TRUE(is(73, 25, 255, 0, 0));
    EXPECT_TRUE(is(10, 26, 0, 0, 255));
    EXPECT_TRUE(is(73, 41, 0, 0, 255));
    EXPECT_TRUE(is(74, 20, 56, 56, 59));  // the window's clear colour beside it
    EXPECT_TRUE(is(30, 42, 56, 56, 59));
    EXPECT_TRUE(is(21, 13, 255, 255, 255));  // the shape drawn after it
    // scaled: 64 rows of 2 × 2 pixels
    EXPECT_TRUE(is(100, 10, 255, 0, 0));
    EXPECT_TRUE(is(227, 38, 255, 0, 0));
    EXPECT_TRUE(is(100, 45, 0, 0, 255));
    EXPECT_TRUE(is(227, 73, 0, 0, 255));
    EXPECT_TRUE(is(228, 40, 56, 56, 59));
    // the yellow shape beneath is covered
    EXPECT_TRUE(is(305, 12, 255, 0, 0));
    EXPECT_TRUE(is(319, 19, 255, 0, 0));
    // clipped
    EXPECT_TRUE(is(429, 12, 255, 0, 0));
    EXPECT_TRUE(is(431, 12, 56, 56, 59));
    // the fill and the shape on it
    EXPECT_TRUE(is(500, 10, 255, 0, 255));
    EXPECT_TRUE(is(539, 39, 255, 0, 255));
    EXPECT_TRUE(is(511, 21, 255, 255, 255));
    EXPECT_TRUE(is(540, 20, 56, 56, 59));
    // the rest of the window
    EXPECT_TRUE(is(800, 300, 56, 56, 59));
    EXPECT_TRUE(is(kWidth - 1, kHeight - 1, 56, 56, 59));
    adapter.remove();
}

}  // namespace
}  // namespace kesmor::window
