// What the build entry creates for every new instance: the plug-in core, its parameter set and
// the editor (made once per instance, so its state and preset list outlive any window).
#include <memory>
#include <utility>

#include "kesmor/editor/editor.hpp"
#include "kesmor/editor/window_editor.hpp"
#include "kesmor/plugin/entry.hpp"
#include "kesmor/plugin/plugin_core.hpp"

namespace kesmor::plugin {

framework::PluginParts make_plugin_parts() {
    auto core = std::make_unique<PluginCore>();
    std::shared_ptr<PluginParams> params = core->params();
    framework::PluginParts parts{params, nullptr};
    parts.editor = editor::make_editor_object(editor::Editor::create(params, core->meter()));
    parts.processor = std::move(core);
    return parts;
}

}  // namespace kesmor::plugin
