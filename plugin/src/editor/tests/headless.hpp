#pragma once
// Test doubles and a headless ImGui driver: a context with a built font atlas (no GL), input fed
// frame by frame, the editor's update run between NewFrame and Render.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kesmor/editor/editor.hpp"
#include "kesmor/params/host_state.hpp"

namespace kesmor::editor::testing {

// Records the editor's gestures and applies each set at once, as the framework does later.
class RecordingSetter final : public plugin::GuiParamSetter {
public:
    struct Event {
        char kind;  // 'b', 's', 'e'
        plugin::ParamId id;
        double value;
        bool operator==(const Event&) const = default;
    };

    explicit RecordingSetter(plugin::PluginParams& params) : params_(params) {}

    void begin_gesture(plugin::ParamId id) override { events.push_back({'b', id, 0.0}); }
    void set_normalized(plugin::ParamId id, double normalized) override {
        events.push_back({'s', id, normalized});
        params_.set_normalized(id, static_cast<float>(normalized));
    }
    void end_gesture(plugin::ParamId id) override { events.push_back({'e', id, 0.0}); }
    plugin::HostState current_state() const override { return plugin::HostState::snapshot(params_); }

    // Every gesture is begin, one or more sets, end, on one parameter, never nested.
    bool well_formed() const {
        bool open = false;
        plugin::ParamId param{};
        int sets = 0;
        for (const Event& e : events) {
            if (e.kind == 'b') {
                if (open) return false;
                open = true;
                param = e.id;
                sets = 0;
            } else if (e.kind == 's') {
                if (!open || e.id != param) return false;
                ++sets;
            } else {
                if (!open || e.id != param || sets == 0) return false;
                open = false;
            }
        }
        return !open;
    }

    std::vector<Event> events;

private:
    plugin::PluginParams& params_;
};

class HeadlessHost final : public GuiHost {
public:
    ImTextureID upload_texture(std::string_view name, const std::uint8_t*, int width, int height) override {
        uploads.emplace_back(name);
        last_width = width;
        last_height = height;
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads.size() + 100));
    }
    void install_fonts() override { ++font_installs; }
    void request_frame() override { ++frame_requests; }
    void open_url(std::string_view url) override { opened.emplace_back(url); }

    std::vector<std::string> uploads;
    std::vector<std::string> opened;
    int last_width = 0, last_height = 0;
    int font_installs = 0;
    int frame_requests = 0;
};

// One ImGui context of the given display size with the default font and a face named "kalam".
class HeadlessGui {
public:
    HeadlessGui(float width, float height) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.Fonts->AddFontDefault();
        ImFontConfig kalam;
        std::strcpy(kalam.Name, "kalam");
        io.Fonts->AddFontDefault(&kalam);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // Input of the next frame.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool left = false, right = false, shift = false;
    double time_step = 1.0 / 60.0;

    // One frame with the current input; `body` runs between NewFrame and Render.
    template <typename Body>
    void frame(Body&& body) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = static_cast<float>(time_step);
        io.MousePos = mouse;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        io.KeyShift = shift;
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

    ImGuiContext* context() const { return context_; }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace kesmor::editor::testing
