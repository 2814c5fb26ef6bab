#pragma once
// What the editor asks of the window shell for the window's current GUI context. The shell's
// editor adapter implements it (tests use a headless double).

#include <cstdint>
#include <string_view>

#include <imgui.h>

namespace kesmor::editor {

class GuiHost {
public:
    virtual ~GuiHost() = default;
    // Uploads RGBA pixels (8 bits per channel, unmultiplied, rows top to bottom) as a texture of
    // the current context: linear filtering both ways, clamped edges, no mipmaps.
    virtual ImTextureID upload_texture(std::string_view name, const std::uint8_t* rgba, int width, int height) = 0;
    // Draws an opaque picture uploaded with `upload_texture` into the rectangle from `min` to
    // `max` of `list`, the whole texture with a white tint. A window copies its pixels into the
    // frame, which costs a software renderer far less than a textured shape.
    virtual void draw_picture(ImDrawList* list, ImTextureID texture, ImVec2 min, ImVec2 max) {
        list->AddImage(texture, min, max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
    }
    // Fills the rectangle from `min` to `max` of `list` with an opaque colour; a window clears
    // it, which costs a software renderer less than a filled shape.
    virtual void fill_opaque(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour) {
        list->AddRectFilled(min, max, colour);
    }
    // Replaces the font definitions by the toolkit's defaults plus "kalam" (Kalam Bold);
    // the new fonts are usable from the next frame on.
    virtual void install_fonts() = 0;
    // Asks for another frame after this one.
    virtual void request_frame() = 0;
    // Opens a web address in the desktop's browser without making the editor wait.
    virtual void open_url(std::string_view url) = 0;
    // The first font of a family in the installed font set; null when there is none (the
    // editor then looks the font up by its name in the atlas).
    virtual ImFont* font(std::string_view family) {
        (void)family;
        return nullptr;
    }
};

}  // namespace kesmor::editor
