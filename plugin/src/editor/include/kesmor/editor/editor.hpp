#pragma once
// The editor object the plug-in hands to the framework: the shared parameter set and meter,
// the editor's state behind its lock, and the two callbacks the window shell runs on the
// editor thread, build (a window opens) and update (every frame).

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "kesmor/editor/editor_ui_state.hpp"
#include "kesmor/editor/gui_host.hpp"
#include "kesmor/core/gain_reduction_meter.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::editor {

// Layout of the window: a top bar of fixed height over the central panel.
inline constexpr float kTopBarHeight = 30.0f;  // points

class Editor {
public:
    // [main thread, at instance creation] Reads the preset list from disk.
    static std::shared_ptr<Editor> create(std::shared_ptr<plugin::PluginParams> params,
                                          std::shared_ptr<const plugin::GainReductionMeter> meter);

    // [editor thread] A window opens: forget what was installed for the previous GUI context.
    void build();
    // [editor thread] One frame in the current GUI context (between NewFrame and Render).
    void update(GuiHost& host, plugin::GuiParamSetter& setter);

    // The callbacks on a given state, as the adapter runs them under the lock.
    static void build(EditorUiState& state);
    static void update(EditorUiState& state, GuiHost& host, plugin::GuiParamSetter& setter,
                       const plugin::PluginParams& params, const plugin::GainReductionMeter& meter);

    const std::shared_ptr<plugin::EditorSize>& editor_size() const noexcept { return editor_size_; }
    // The host's scale factor (plug-in GUI extension); 1.0 until the host sets one.
    float scale_factor() const noexcept { return scale_factor_; }
    void set_scale_factor(float factor) noexcept { scale_factor_ = factor; }

    // Runs `f` on the state under the write lock.
    template <typename F>
    decltype(auto) with_state(F&& f) {
        std::unique_lock lock(state_lock_);
        return f(state_);
    }

private:
    Editor(std::shared_ptr<plugin::PluginParams> params, std::shared_ptr<const plugin::GainReductionMeter> meter);

    std::shared_ptr<plugin::PluginParams> params_;
    std::shared_ptr<const plugin::GainReductionMeter> meter_;
    std::shared_ptr<plugin::EditorSize> editor_size_;
    std::shared_mutex state_lock_;  // taken by build and update on the editor thread
    EditorUiState state_;
    float scale_factor_ = 1.0f;  // written and read on the main thread
};

}  // namespace kesmor::editor
