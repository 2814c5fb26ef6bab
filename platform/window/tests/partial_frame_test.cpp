// Frames drawn in part: after the first frame of a window, a frame draws only what changed since
// the last one (under the software renderer of the test's X server it also presents only that).
// A window whose shapes have moved a few times must show exactly what a window opened anew on
// the same state draws whole: at a scale of 1, at a scale whose pixels fall between points, and at
// one where the toolkit's frame buffer, worked out from the points, ends a row short of the
// window.

#include <stb/stb_image_write.h>

#include <filesystem>

#include "kesmor/testing/window_test_support.hpp"

namespace kesmor::window {
namespace {

using namespace testing;

// A stretched opaque picture (red above, blue below) beside a fill, antialiased shapes and a line
// of text that stand where `step` puts them, shapes that only some steps draw, and a fill whose
// colour `step` sets.
class MovingScene final : public ImGuiEditor {
public:
    MovingScene(std::atomic<int>& step, std::atomic<int>& frames) : step_(step), frames_(frames) {}

    void build(GuiContext&) override { picture_ = {}; }

    void update(GuiContext& context) override {
        if (!picture_ || !context.owns(picture_)) {
            picture_ = context.upload_texture("moving-test", red_over_blue_picture(), 64, 32);
            context.request_repaint();
            return;
        }
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("moving", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar(2);
        ImDrawList* list = ImGui::GetWindowDrawList();
        context.draw_opaque_texture(list, picture_, ImVec2(0, 0), ImVec2(display.x * 0.7f, display.y));
        context.fill_opaque(list, ImVec2(display.x * 0.7f, 0), display, IM_COL32(20, 120, 40, 255));
        const float t = static_cast<float>(step_.load());
        const ImVec2 at(40.3f + 61.7f * t, 30.6f + 23.9f * t);
        list->AddCircleFilled(at, 17.3f, IM_COL32(250, 240, 10, 200), 40);
        // on odd steps a triangle between two shapes that stay; on step 1 a shape with a clip
        // rectangle of its own (a command of its own between the others)
        const bool odd = step_ % 2 == 1;
        list->AddRectFilled(ImVec2(260.2f, 15.3f), ImVec2(300.6f, 40.4f), IM_COL32(200, 60, 200, 255), 3.0f);
        if (odd)
            list->AddTriangleFilled(ImVec2(300.5f, 20.2f), ImVec2(340.1f, 70.8f), ImVec2(280.3f, 60.6f),
                                    IM_COL32(0, 250, 250, 180));
        list->AddCircleFilled(ImVec2(330.4f, 60.2f), 12.5f, IM_COL32(250, 120, 10, 230));
        if (step_ == 1) {
            list->PushClipRect(ImVec2(150.0f, 200.0f), ImVec2(190.5f, 230.5f));
            list->AddCircleFilled(ImVec2(170.2f, 215.7f), 30.0f, IM_COL32(250, 250, 250, 120));
            list->PopClipRect();
        }
        list->AddRectFilled(ImVec2(at.x + 25.1f, at.y - 9.4f), ImVec2(at.x + 90.7f, at.y + 12.2f),
                            IM_COL32(240, 240, 240, 160), 5.5f);
        list->AddLine(ImVec2(at.x - 30.2f, at.y + 40.7f), ImVec2(at.x + 120.9f, at.y + 20.1f), IM_COL32_WHITE, 2.7f);
        list->AddText(ImVec2(at.x + 28.4f, at.y - 7.1f), IM_COL32(10, 10, 10, 255), "step");
        // a fill that changes its colour in place: its box has no margin around it
        context.fill_opaque(list, ImVec2(360.4f, 250.2f), ImVec2(420.7f, 290.6f),
                            IM_COL32(60 * step_.load(), 200, 100, 255));
        ImGui::End();
        ++frames_;
        context.request_repaint();
    }

private:
    std::atomic<int>& step_;
    std::atomic<int>& frames_;
    TextureHandle picture_;
};

// One window of the scene.
struct MovingWindow {
    std::atomic<int> step{0};
    std::atomic<int> frames{0};
    std::shared_ptr<TestSize> size = std::make_shared<TestSize>();
    EditorAdapter adapter;
    MovingWindow(double scale, std::uint32_t height)
        : adapter(EditorObject{size, std::make_unique<MovingScene>(step, frames), scale}, nullptr) {
        size->set_size(PointSize{480, height});
    }
    // Waits for a few frames of the scene as it now is.
    bool settle() {
        const int start = frames;
        return wait_until([&] { return frames >= start + 4; });
    }
};

struct WindowScale {
    double scale;
    std::uint32_t height;  // points
};

class PartialFrameTest : public ::testing::TestWithParam<WindowScale> {
protected:
    void SetUp() override {
        if (host_.display() == nullptr) GTEST_SKIP() << "no X display";
    }
    void save_png(const std::string& name, const std::vector<std::uint8_t>& rgb) {
        std::filesystem::create_directories(KESMOR_WINDOW_SHOTS);
        const std::string path = std::string(KESMOR_WINDOW_SHOTS) + "/" + name;
        stbi_write_png(path.c_str(), kSide, kSide, 3, rgb.data(), kSide * 3);
    }
    static int different_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] ? 1 : 0;
        return n;
    }
    static constexpr unsigned kSide = 700;  // the parents' size, larger than any window here
    HostDisplay host_;
};

TEST_P(PartialFrameTest, MovedShapesLookAsInAWindowOpenedAnew) {
    const auto [scale, height] = GetParam();
    const std::string tag = "partial-frame-" + std::to_string(static_cast<int>(scale * 100));
    const Window moved_parent = host_.make_parent(0, 0, kSide, kSide);
    const Window fresh_parent = host_.make_parent(kSide + 20, 0, kSide, kSide);

    MovingWindow moved(scale, height);
    ASSERT_TRUE(moved.adapter.attach(moved_parent));
    ASSERT_TRUE(moved.settle());
    const std::vector<std::uint8_t> first = host_.read_pixels(moved_parent, kSide, kSide);
    for (int step : {1, 3, 2}) {  // forth and back, over where the shapes were
        moved.step = step;
        ASSERT_TRUE(moved.settle());
    }
    const std::vector<std::uint8_t> after = host_.read_pixels(moved_parent, kSide, kSide);
    EXPECT_GT(different_pixels(first, after), 2000) << "the shapes did not move";

    MovingWindow fresh(scale, height);
    fresh.step = 2;
    ASSERT_TRUE(fresh.adapter.attach(fresh_parent));
    ASSERT_TRUE(fresh.settle());
    const std::vector<std::uint8_t> whole = host_.read_pixels(fresh_parent, kSide, kSide);
    const int differ = different_pixels(after, whole);
    EXPECT_EQ(differ, 0) << "pixels drawn in part differ from a window drawn whole";
    if (differ != 0) {
        save_png(tag + "-moved.png", after);
        save_png(tag + "-whole.png", whole);
    }
    moved.adapter.remove();
    fresh.adapter.remove();
}

// At 1.3, 305 points are 397 pixels, and 397 / 1.3 × 1.3 in floats truncates to 396.
INSTANTIATE_TEST_SUITE_P(Scales, PartialFrameTest,
                         ::testing::Values(WindowScale{1.0, 300}, WindowScale{1.25, 300}, WindowScale{1.3, 305}),
                         [](const ::testing::TestParamInfo<WindowScale>& info) {
                             return "scale_" + std::to_string(static_cast<int>(info.param.scale * 100));
                         });

}  // namespace
}  // namespace kesmor::window
