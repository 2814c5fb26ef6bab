// What the build entry creates for every new instance: the plug-in core, its parameter set and
// the editor (made once per instance, so its state and preset list outlive any window), shown in
// the window shell when the framework makes the instance's editor.
#include <memory>
#include <utility>

#include "kesmor/core/plugin_core.hpp"
#include "kesmor/editor/editor.hpp"
#include "kesmor/editor/window_editor.hpp"
#include "kesmor/entry/entry.hpp"
#include "kesmor/entry/window_plugin_editor.hpp"

namespace kesmor::plugin {

framework::PluginParts make_plugin_parts() {
    auto core = std::make_unique<PluginCore>();
    std::shared_ptr<PluginParams> params = core->params();
    framework::PluginParts parts{params, nullptr};
    std::shared_ptr<editor::Editor> editor = editor::Editor::create(params, core->meter());
    parts.editor = [editor](GuiParamSetter& setter) -> std::unique_ptr<framework::PluginEditor> {
        return std::make_unique<WindowPluginEditor>(editor::make_editor_object(editor, setter));
    };
    parts.processor = std::move(core);
    return parts;
}

}  // namespace kesmor::plugin
