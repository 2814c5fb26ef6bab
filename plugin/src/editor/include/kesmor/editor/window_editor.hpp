#pragma once
// The editor as the window shell's adapter takes it: the editor object with the persisted size,
// the callbacks and the scale factor. `params` (the instance's editor-side setter) must outlive
// the object.

#include <memory>

#include "kesmor/editor/editor.hpp"
#include "kesmor/window/editor_adapter.hpp"

namespace kesmor::editor {

window::EditorObject make_editor_object(std::shared_ptr<Editor> editor, plugin::GuiParamSetter& params);

}  // namespace kesmor::editor
