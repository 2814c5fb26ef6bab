#pragma once
// A window's GUI context as the editor sees it inside its callbacks: the toolkit context (already
// current), textures, fonts, the scale factor, "another frame", the web opener.
// Every member is for the editor thread, inside `build` or `update`.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kesmor/window/fonts.hpp"
#include "kesmor/window/window_shell.hpp"

namespace kesmor::window {

class ImGuiWindowClient;
struct PixelBox;

struct TextureOptions {
    bool linear = true;  // linear filtering for magnification and minification, else nearest
};

// A texture uploaded into one GUI context. Copying it does not copy the texture; the context
// deletes its textures when it goes away, so a handle kept longer refers to nothing (see
// `GuiContext::owns`) and needs no release.
struct TextureHandle {
    std::uint64_t context_id = 0;
    unsigned gl_name = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImTextureID id() const noexcept { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_name)); }
    explicit operator bool() const noexcept { return gl_name != 0; }
};

class GuiContext {
public:
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    ImGuiContext* imgui() const noexcept { return imgui_; }
    // Unique for the life of the process (a new context never reuses an old one's id).
    std::uint64_t id() const noexcept { return id_; }

    // Uploads `rgba` (width × height × 4 bytes, rows top to bottom, unmultiplied) as a texture
    // with clamped edges and no mipmaps. Returns an empty handle when the sizes do not match.
    TextureHandle upload_texture(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height, TextureOptions options = {});
    // Adds an opaque picture to `list`: the texture (of this context) fills the rectangle from
    // `min` to `max` (points), clipped like the list's other shapes. Its pixels are copied into
    // the frame, scaled with the texture's filter when the sizes differ, without blending (its
    // alpha is ignored): far cheaper than a textured shape for a software renderer. A texture
    // of another context draws nothing.
    void draw_opaque_texture(ImDrawList* list, const TextureHandle& texture, ImVec2 min, ImVec2 max);
    // Adds an opaque fill of the rectangle from `min` to `max` (points) in `colour` (its alpha is
    // written as it is) to `list`, clipped like its other shapes: cheaper than a filled shape
    // for a software renderer.
    void fill_opaque(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour);
    // The handle of a texture of this context by its toolkit id; empty for an unknown id.
    TextureHandle texture_of(ImTextureID id) const noexcept;
    // Deletes a texture of this context; handles of other contexts are ignored.
    void free_texture(const TextureHandle& texture);
    bool owns(const TextureHandle& texture) const noexcept;
    std::string_view texture_name(const TextureHandle& texture) const;

    // Replaces the font set from the next frame on (the atlas cannot change during a frame).
    void set_fonts(FontDefinitions definitions);
    // The first face of `family` in the installed font set; null before `set_fonts` has taken
    // effect or for an unknown family.
    ImFont* font(std::string_view family) const;
    // The toolkit's default font of the installed set.
    ImFont* default_font() const noexcept;

    // Draw another frame after this one (at the next tick).
    void request_repaint() noexcept { repaint_ = true; }
    // Points to pixels: 1.0 unless the host set another scale.
    float scale() const noexcept { return scale_; }
    ~GuiContext();

    // Opens `address` in the desktop's web browser on a thread of its own; returns at once.
    void open_url(std::string address);

private:
    friend class ImGuiWindowClient;
    GuiContext(WindowShell& shell, ImGuiContext* imgui, std::uint64_t id, float scale, LogHook log);
    bool apply_pending_fonts();  // before a new frame; whether the font set changed
    void install_fonts(const FontDefinitions& definitions);
    void release_all();  // deletes every texture (the GL context is current)
    bool take_repaint() noexcept { return std::exchange(repaint_, false); }
    // Whether a texture was made, changed or deleted since the last call: what the frame's
    // draw data refers to may then look different under the same names.
    bool take_textures_changed() noexcept { return std::exchange(textures_changed_, false); }

    WindowShell& shell_;
    ImGuiContext* imgui_ = nullptr;
    std::uint64_t id_ = 0;
    float scale_ = 1.0f;
    float fonts_scale_ = 1.0f;  // the scale the installed fonts were rasterised for
    bool repaint_ = false;
    bool textures_changed_ = true;
    LogHook log_;
    struct Texture {
        std::string name;
        std::uint32_t width = 0, height = 0;
        bool linear = true;
        // made at the first opaque draw: the texture in the window's pixel layout, a frame
        // buffer on it
        unsigned copy = 0;
        unsigned framebuffer = 0;
    };

public:
    struct OpaqueCopy;  // one opaque draw of a frame, read by the renderer's callback

private:
    static void copy_opaque(const ImDrawList* list, const ImDrawCmd* command);
    bool make_opaque_source(unsigned gl_name, Texture& entry);
    static void run_copy(const ImDrawData& frame, const OpaqueCopy& copy);
    void add_opaque(ImDrawList* list, OpaqueCopy copy);
    // After the toolkit's render, before its draw data is drawn: clears the window's frame
    // buffer where this frame's opaque draws do not cover it, and makes the opaque draws that
    // nothing lies beneath, all within `area` (the frame's opaque draws are kept within it too).
    // `whole`: the area is the whole window.
    void begin_render(const PixelBox& area, bool whole);
    static void delete_opaque_source(Texture& entry);
    std::map<unsigned, Texture> textures_;  // GL name → texture
    std::vector<std::unique_ptr<OpaqueCopy>> copies_;
    int copies_frame_ = -1;  // the toolkit frame `copies_` belong to
    std::unique_ptr<FontDefinitions> pending_fonts_;
    FontDefinitions installed_fonts_;  // keeps the face list the atlas was built from
    std::vector<std::pair<std::string, ImFont*>> families_;
    ImFont* default_font_ = nullptr;
};

}  // namespace kesmor::window
