/*
 * Forwards the framework's editor calls to the window adapter, converting between the two layers'
 * pixel types and routing the adapter's log lines.
 */
#include "kesmor/entry/window_plugin_editor.hpp"

#include <string_view>
#include <utility>

#include "kesmor/framework/logger.hpp"

namespace kesmor::plugin {

WindowPluginEditor::WindowPluginEditor(window::EditorObject object)
    : adapter_(std::move(object), [](window::LogLevel level, std::string_view text) {
          // The level crosses by number, so both enums must give the same levels the same values.
          framework::log(static_cast<framework::LogLevel>(level), "window", text);
      }) {}

framework::EditorPixels WindowPluginEditor::size() const noexcept {
    const window::PixelSize pixels = adapter_.size();
    return framework::EditorPixels{pixels.width, pixels.height};
}

bool WindowPluginEditor::set_size(framework::EditorPixels pixels) {
    return adapter_.set_size(window::PixelSize{pixels.width, pixels.height});
}

}  // namespace kesmor::plugin
