#pragma once
// The window shell's editor adapter as the framework's editor: what "clap.gui" asks of an
// instance's editor, answered by an `EditorAdapter` over the editor object; the window's log
// lines go to the framework's logger (module "window").

#include <memory>

#include "kesmor/framework/plugin_editor.hpp"
#include "kesmor/window/editor_adapter.hpp"

namespace kesmor::plugin {

class WindowPluginEditor final : public framework::PluginEditor {
public:
    explicit WindowPluginEditor(window::EditorObject object);

    bool attach(unsigned long parent) override { return adapter_.attach(parent); }
    void remove() override { adapter_.remove(); }
    bool is_attached() const noexcept override { return adapter_.is_attached(); }
    framework::EditorPixels size() const noexcept override;
    bool set_size(framework::EditorPixels pixels) override;
    void set_visible(bool visible) override { adapter_.set_visible(visible); }
    bool set_scale(double scale) override { return adapter_.set_scale(scale); }
    void set_resize_request(ResizeRequest request) override { adapter_.set_resize_request(std::move(request)); }

    window::EditorAdapter& adapter() noexcept { return adapter_; }

private:
    window::EditorAdapter adapter_;
};

}  // namespace kesmor::plugin
