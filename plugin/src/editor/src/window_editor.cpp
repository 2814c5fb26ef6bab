/*
 * Connects the editor to the window layer by adapting interfaces in both directions.
 * make_editor_object bundles a WindowEditor, which takes the window's build and update calls, with
 * a PersistedSize and the editor's scale factor. For each update a ContextHost is made around the
 * context passed in, so the editor's requests for textures, fonts, repaints and links reach the
 * window it is being drawn in.
 */
#include "kesmor/editor/window_editor.hpp"

#include <optional>
#include <string>

#include "kesmor/window/gui_context.hpp"

namespace kesmor::editor {

namespace {

// What the editor asks of a window, answered by the window's GUI context.
class ContextHost final : public GuiHost {
public:
    explicit ContextHost(window::GuiContext& context) : context_(context) {}

    ImTextureID upload_texture(std::string_view name, const std::uint8_t* rgba, int width, int height) override {
        // The pixel data must hold four bytes per pixel with no gaps between rows. The factors are
        // widened first, so the product isn't computed in int.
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
    WindowEditor(std::shared_ptr<Editor> editor, plugin::GuiParamSetter& params)
        : editor_(std::move(editor)), params_(params) {}

    void build(window::GuiContext&) override { editor_->build(); }
    void update(window::GuiContext& context) override {
        // Holds a reference to the context and lives for this call, so the editor must not keep
        // it.
        ContextHost host(context);
        editor_->update(host, params_);
    }

private:
    std::shared_ptr<Editor> editor_;
    // A reference, so the setter must outlive this object; the editor itself is shared.
    plugin::GuiParamSetter& params_;
};

// The persisted editor size of the parameter set, as the window's adapter reads and writes it.
class PersistedSize final : public window::EditorSizeStore {
public:
    // Keeps a share of the size object rather than a copy, so it sees later changes and requests.
    explicit PersistedSize(std::shared_ptr<plugin::EditorSize> size) : size_(std::move(size)) {}

    window::PointSize size() const noexcept override { return to_window(size_->size()); }
    void set_size(window::PointSize size) noexcept override {
        size_->set_size(plugin::EditorDimensions{size.width, size.height});
    }
    std::optional<window::PointSize> take_requested_size() noexcept override {
        const std::optional<plugin::EditorDimensions> wanted = size_->take_requested_size();
        if (!wanted) return std::nullopt;
        return to_window(*wanted);
    }

private:
    static window::PointSize to_window(plugin::EditorDimensions size) noexcept {
        return window::PointSize{size.width, size.height};
    }

    std::shared_ptr<plugin::EditorSize> size_;
};

}  // namespace

window::EditorObject make_editor_object(std::shared_ptr<Editor> editor, plugin::GuiParamSetter& params) {
    window::EditorObject object;
    object.size = std::make_shared<PersistedSize>(editor->editor_size());
    object.scale = editor->scale_factor();
    // Comes last, because it moves the editor away, and the two lines above still read from it.
    object.editor = std::make_unique<WindowEditor>(std::move(editor), params);
    return object;
}

}  // namespace kesmor::editor
