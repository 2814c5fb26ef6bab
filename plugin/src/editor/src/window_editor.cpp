#include "kesmor/editor/window_editor.hpp"

#include <string>

#include "kesmor/window/gui_context.hpp"

namespace kesmor::editor {

namespace {

// What the editor asks of a window, answered by the window's GUI context.
class ContextHost final : public GuiHost {
public:
    explicit ContextHost(window::GuiContext& context) : context_(context) {}

    ImTextureID upload_texture(std::string_view name, const std::uint8_t* rgba, int width, int height) override {
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        const window::TextureHandle texture =
            context_.upload_texture(name, {rgba, bytes}, static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height), window::TextureOptions{.linear = true});
        return texture.id();
    }
    void draw_picture(ImDrawList* list, ImTextureID texture, ImVec2 min, ImVec2 max) override {
        context_.draw_opaque_texture(list, context_.texture_of(texture), min, max);
    }
    void fill_opaque(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour) override {
        context_.fill_opaque(list, min, max, colour);
    }
    void install_fonts() override { context_.set_fonts(window::FontDefinitions::with_kalam()); }
    void request_frame() override { context_.request_repaint(); }
    void open_url(std::string_view url) override { context_.open_url(std::string(url)); }
    ImFont* font(std::string_view family) override { return context_.font(family); }

private:
    window::GuiContext& context_;
};

class WindowEditor final : public window::ImGuiEditor {
public:
    explicit WindowEditor(std::shared_ptr<Editor> editor) : editor_(std::move(editor)) {}

    void build(window::GuiContext&) override { editor_->build(); }
    void update(window::GuiContext& context, plugin::GuiParamSetter& params) override {
        ContextHost host(context);
        editor_->update(host, params);
    }

private:
    std::shared_ptr<Editor> editor_;
};

}  // namespace

window::EditorObject make_editor_object(std::shared_ptr<Editor> editor) {
    window::EditorObject object;
    object.size = editor->editor_size();
    object.scale = editor->scale_factor();
    object.editor = std::make_unique<WindowEditor>(std::move(editor));
    return object;
}

}  // namespace kesmor::editor
