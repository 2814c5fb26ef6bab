#pragma once
// An editor on fresh parameters in a headless window of the default size, its preset folder in a
// temporary directory of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "headless.hpp"
#include "kesmor/editor/editor_style.hpp"
#include "kesmor/core/gain_reduction_meter.hpp"

namespace kesmor::editor::testing {

class EditorFixture : public ::testing::Test {
protected:
    static constexpr float kWidth = 1304.0f;
    static constexpr float kHeight = 398.0f;

    EditorFixture() {
        char pattern[] = "/tmp/kesmor-editor-XXXXXX";
        data_home = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        params = std::make_shared<plugin::PluginParams>();
        meter = std::make_shared<plugin::GainReductionMeter>();
        editor = Editor::create(params, meter);
        setter = std::make_unique<RecordingSetter>(*params);
        gui.frame([&] { editor->update(host, *setter); });  // installs font and texture
    }
    ~EditorFixture() override { std::filesystem::remove_all(data_home); }

    void frame() {
        gui.frame([&] { editor->update(host, *setter); });
    }
    // A primary click at p: press in one frame, release in the next.
    void click(ImVec2 p) {
        gui.mouse = p;
        frame();
        gui.left = true;
        frame();
        gui.left = false;
        frame();
    }
    void right_click(ImVec2 p) {
        gui.mouse = p;
        frame();
        gui.right = true;
        frame();
        gui.right = false;
        frame();
    }

    // A plate point on screen at the default size: the central panel starts below the top bar.
    ImVec2 plate_point(float x, float y) const {
        const float s = plate_scale(kWidth, kHeight - kTopBarHeight);
        return ImVec2(s * x, kTopBarHeight + s * y);
    }
    float scale() const { return plate_scale(kWidth, kHeight - kTopBarHeight); }

    std::string data_home;
    std::shared_ptr<plugin::PluginParams> params;
    std::shared_ptr<plugin::GainReductionMeter> meter;
    std::shared_ptr<Editor> editor;
    std::unique_ptr<RecordingSetter> setter;
    HeadlessHost host;
    HeadlessGui gui{kWidth, kHeight};
};

}  // namespace kesmor::editor::testing
