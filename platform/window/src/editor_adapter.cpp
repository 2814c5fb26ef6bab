#include "kesmor/window/editor_adapter.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>

#include "frame_damage.hpp"
#include "kesmor/window/url_opener.hpp"

namespace kesmor::window {

namespace {

// The toolkit's current context is one per process: frames of two windows never overlap, and
// creating or destroying a context happens under the same lock.
std::mutex& frame_mutex() {
    static std::mutex mutex;
    return mutex;
}

// written under frame_mutex
std::uint64_t g_next_context_id = 1;

// Sets the toolkit's current context for one entry and clears it again on the way out.
class CurrentContext {
public:
    // Take frame_mutex before constructing this. Declared after the lock guard, it is destroyed
    // first, so the toolkit's context is null again before another window's thread can enter.
    explicit CurrentContext(ImGuiContext* context) { ImGui::SetCurrentContext(context); }
    ~CurrentContext() { ImGui::SetCurrentContext(nullptr); }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;
};

ImGuiKey imgui_key(Key key) {
    switch (key) {
        case Key::Tab: return ImGuiKey_Tab;
        case Key::Left: return ImGuiKey_LeftArrow;
        case Key::Right: return ImGuiKey_RightArrow;
        case Key::Up: return ImGuiKey_UpArrow;
        case Key::Down: return ImGuiKey_DownArrow;
        case Key::PageUp: return ImGuiKey_PageUp;
        case Key::PageDown: return ImGuiKey_PageDown;
        case Key::Home: return ImGuiKey_Home;
        case Key::End: return ImGuiKey_End;
        case Key::Insert: return ImGuiKey_Insert;
        case Key::Delete: return ImGuiKey_Delete;
        case Key::Backspace: return ImGuiKey_Backspace;
        case Key::Space: return ImGuiKey_Space;
        case Key::Enter: return ImGuiKey_Enter;
        case Key::Escape: return ImGuiKey_Escape;
        case Key::KeypadEnter: return ImGuiKey_KeyPadEnter;
        case Key::A: return ImGuiKey_A;
        case Key::C: return ImGuiKey_C;
        case Key::V: return ImGuiKey_V;
        case Key::X: return ImGuiKey_X;
        case Key::Y: return ImGuiKey_Y;
        case Key::Z: return ImGuiKey_Z;
    }
    // Reached only by a value outside the enum. The switch has no default, so the compiler can
    // warn when a new Key lacks a case.
    return ImGuiKey_Tab;
}

PointerShape cursor_of(ImGuiMouseCursor cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_None: return PointerShape::Hidden;
        case ImGuiMouseCursor_TextInput: return PointerShape::Text;
        case ImGuiMouseCursor_ResizeAll: return PointerShape::ResizeAll;
        case ImGuiMouseCursor_ResizeNS: return PointerShape::ResizeVertical;
        case ImGuiMouseCursor_ResizeEW: return PointerShape::ResizeHorizontal;
        case ImGuiMouseCursor_Hand: return PointerShape::Hand;
        case ImGuiMouseCursor_NotAllowed: return PointerShape::NotAllowed;
        // Takes the diagonal resize cursors too, since PointerShape has no shape for them.
        default: return PointerShape::Arrow;
    }
}

}  // namespace

// ---- GuiContext ---------------------------------------------------------------------------------

GuiContext::GuiContext(WindowShell& shell, ImGuiContext* imgui, std::uint64_t id, float scale, LogHook log)
    : shell_(shell), imgui_(imgui), id_(id), scale_(scale), log_(std::move(log)) {}

GuiContext::~GuiContext() = default;

TextureHandle GuiContext::upload_texture(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, TextureOptions options) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return {};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return {};
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);  // no mipmaps
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    textures_.emplace(texture, Texture{std::string(name), width, height, options.linear, 0, 0});
    textures_changed_ = true;
    return TextureHandle{id_, texture, width, height};
}

struct GuiContext::OpaqueCopy {
    GLuint framebuffer = 0;  // the picture's source; 0: a fill with `colour`
    GLint width = 0, height = 0;
    GLenum filter = GL_LINEAR;
    ImVec2 min{}, max{};            // points
    ImVec2 clip_min{}, clip_max{};  // the list's clip rectangle when it was added
    ImVec4 colour{};                // of a fill
    bool done = false;              // drawn before the frame's shapes
    PixelBox limit{};               // the pixels this frame draws (frame-buffer pixels, y upwards)
};

namespace {

// Frame-buffer pixels of the current draw data, y upwards.
PixelBox pixel_box(const ImDrawData& frame, ImVec2 min, ImVec2 max) {
    const ImVec2 scale = frame.FramebufferScale;
    const float height = frame.DisplaySize.y * scale.y;
    const auto x = [&](float v) { return static_cast<GLint>(std::lround((v - frame.DisplayPos.x) * scale.x)); };
    const auto y = [&](float v) {
        return static_cast<GLint>(std::lround(height - (v - frame.DisplayPos.y) * scale.y));
    };
    return PixelBox{x(min.x), y(max.y), x(max.x), y(min.y)};
}

bool overlap(const PixelBox& a, const PixelBox& b) { return !intersection(a, b).empty(); }

bool inside(const PixelBox& inner, const PixelBox& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// The pixels an opaque draw writes: its box within its clip rectangle and the frame buffer.
PixelBox written(const ImDrawData& frame, const GuiContext::OpaqueCopy& copy) {
    const PixelBox all{0, 0, INT_MAX, INT_MAX};
    return intersection(
        intersection(pixel_box(frame, copy.min, copy.max), pixel_box(frame, copy.clip_min, copy.clip_max)), all);
}

void clear_box(const PixelBox& box) {
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// Draws an opaque copy or fill into the current frame buffer (the window's) inside its clip
// rectangle. A fill is a clear of its box. A picture at one pixel per frame-buffer pixel is a
// plain copy of rows (no scissor, no scaling, the copy's rows top to bottom in memory as the
// window's are, the window's pixel layout), which a software renderer does without a shader.
void GuiContext::run_copy(const ImDrawData& frame, const OpaqueCopy& copy) {
    const PixelBox box = pixel_box(frame, copy.min, copy.max);
    const PixelBox clip = intersection(written(frame, copy), copy.limit);
    if (clip.empty()) return;
    if (copy.framebuffer == 0) {
        GLfloat previous[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
        glClearColor(copy.colour.x, copy.colour.y, copy.colour.z, copy.colour.w);
        glEnable(GL_SCISSOR_TEST);
        clear_box(clip);
        glClearColor(previous[0], previous[1], previous[2], previous[3]);
        return;
    }
    // The texture's row 0 is the picture's top row; it goes to the top (y1) of the box.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copy.framebuffer);
    if (box.x1 - box.x0 == copy.width && box.y1 - box.y0 == copy.height) {
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(clip.x0 - box.x0, box.y1 - clip.y1, clip.x1 - box.x0, box.y1 - clip.y0, clip.x0, clip.y1,
                          clip.x1, clip.y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glEnable(GL_SCISSOR_TEST);
        glScissor(clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
        glBlitFramebuffer(0, 0, copy.width, copy.height, box.x0, box.y1, box.x1, box.y0, GL_COLOR_BUFFER_BIT,
                          copy.filter);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Runs in the renderer, in draw order, unless the draw was made before the frame's shapes.
void GuiContext::copy_opaque(const ImDrawList*, const ImDrawCmd* command) {
    const auto* copy = static_cast<const OpaqueCopy*>(command->UserCallbackData);
    const ImDrawData* frame = ImGui::GetDrawData();
    if (copy == nullptr || frame == nullptr || copy->done) return;
    run_copy(*frame, *copy);
    glEnable(GL_SCISSOR_TEST);  // the renderer sets a scissor box for each later command
}

void GuiContext::begin_render(const PixelBox& area, bool whole) {
    glDisable(GL_SCISSOR_TEST);
    const ImDrawData* frame = ImGui::GetDrawData();
    const bool copies = frame != nullptr && copies_frame_ == ImGui::GetFrameCount() && !copies_.empty();
    if (copies)
        for (const std::unique_ptr<OpaqueCopy>& copy : copies_) copy->limit = area;
    if (!copies) {
        if (!whole) {
            glEnable(GL_SCISSOR_TEST);
            clear_box(area);
            glDisable(GL_SCISSOR_TEST);
        } else {
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return;
    }
    // An opaque draw with nothing beneath it and no other opaque draw on it is made first, into
    // the frame buffer as the last frame left it (pictures before fills): the renderer then draws
    // the frame in one go instead of stopping at a copy.
    std::vector<OpaqueCopy*> early;
    std::vector<PixelBox> covered;  // written by an opaque draw: no clear needed
    std::vector<PixelBox> below;    // what the frame draws before the command at hand
    for (int l = 0; l < frame->CmdListsCount; ++l) {
        for (const ImDrawCmd& command : frame->CmdLists[l]->CmdBuffer) {
            if (command.UserCallback == &copy_opaque && command.UserCallbackData != nullptr) {
                auto* copy = static_cast<OpaqueCopy*>(command.UserCallbackData);
                const PixelBox box = intersection(written(*frame, *copy), area);
                if (box.empty()) continue;
                covered.push_back(box);
                const bool free =
                    std::none_of(below.begin(), below.end(), [&](const PixelBox& b) { return overlap(b, box); });
                if (free) early.push_back(copy);
                below.push_back(box);
            } else if (command.ElemCount > 0) {
                below.push_back(intersection(scissor_of(*frame, command.ClipRect), area));
            }
        }
    }
    // no other opaque draw of the frame may overlap an early one (their order would change)
    std::erase_if(early, [&](OpaqueCopy* copy) {
        const PixelBox box = intersection(written(*frame, *copy), area);
        int overlapping = 0;
        for (const PixelBox& b : covered) overlapping += overlap(b, box) ? 1 : 0;
        return overlapping > 1;
    });
    std::stable_partition(early.begin(), early.end(), [](const OpaqueCopy* copy) { return copy->framebuffer != 0; });
    for (OpaqueCopy* copy : early) {
        run_copy(*frame, *copy);
        copy->done = true;
    }
    // Clear the rest: the cells of the grid of the covered boxes' edges that no box holds.
    std::vector<GLint> xs{area.x0, area.x1}, ys{area.y0, area.y1};
    for (const PixelBox& b : covered) {
        xs.insert(xs.end(), {std::clamp(b.x0, area.x0, area.x1), std::clamp(b.x1, area.x0, area.x1)});
        ys.insert(ys.end(), {std::clamp(b.y0, area.y0, area.y1), std::clamp(b.y1, area.y0, area.y1)});
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        PixelBox run;  // cells of this row to clear, joined left to right
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const PixelBox cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            const bool held =
                std::any_of(covered.begin(), covered.end(), [&](const PixelBox& b) { return inside(cell, b); });
            if (!held) {
                run = run.empty() ? cell : PixelBox{run.x0, run.y0, cell.x1, run.y1};
            } else if (!run.empty()) {
                clear_box(run);
                run = {};
            }
        }
        if (!run.empty()) clear_box(run);
    }
    glDisable(GL_SCISSOR_TEST);
}

// Once per texture: a copy of it in the window's pixel layout (blue, green, red, alpha), made on
// the GPU, with a frame buffer on it to copy from.
bool GuiContext::make_opaque_source(unsigned gl_name, Texture& entry) {
    GLint previous_read = 0, previous_draw = 0, previous_texture = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_draw);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    const auto w = static_cast<GLsizei>(entry.width), h = static_cast<GLsizei>(entry.height);
    GLuint copy = 0;
    glGenTextures(1, &copy);
    glBindTexture(GL_TEXTURE_2D, copy);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // the unsized format lets the driver keep the byte order it is given
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    GLuint framebuffers[2] = {};
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl_name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy, 0);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                          glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
    glDeleteFramebuffers(1, &framebuffers[0]);
    if (!complete) {
        glDeleteFramebuffers(1, &framebuffers[1]);
        glDeleteTextures(1, &copy);
        return false;
    }
    entry.copy = copy;
    entry.framebuffer = framebuffers[1];
    return true;
}

void GuiContext::delete_opaque_source(Texture& entry) {
    const GLuint framebuffer = entry.framebuffer, copy = entry.copy;
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (copy != 0) glDeleteTextures(1, &copy);
    entry.framebuffer = entry.copy = 0;
}

void GuiContext::draw_opaque_texture(ImDrawList* list, const TextureHandle& texture, ImVec2 min, ImVec2 max) {
    if (list == nullptr || !owns(texture)) return;
    Texture& entry = textures_.at(texture.gl_name);
    if (entry.framebuffer == 0 && !make_opaque_source(texture.gl_name, entry)) {
        // a textured shape does the same job at a higher cost
        list->AddImage(texture.id(), min, max);
        return;
    }
    add_opaque(list, OpaqueCopy{.framebuffer = entry.framebuffer,
                                .width = static_cast<GLint>(entry.width),
                                .height = static_cast<GLint>(entry.height),
                                .filter = static_cast<GLenum>(entry.linear ? GL_LINEAR : GL_NEAREST),
                                .min = min,
                                .max = max});
}

void GuiContext::fill_opaque(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour) {
    if (list == nullptr) return;
    add_opaque(
        list,
        OpaqueCopy{.filter = GL_NEAREST, .min = min, .max = max, .colour = ImGui::ColorConvertU32ToFloat4(colour)});
}

void GuiContext::add_opaque(ImDrawList* list, OpaqueCopy copy) {
    if (copies_frame_ != ImGui::GetFrameCount()) {
        copies_.clear();  // the previous frame has been rendered
        copies_frame_ = ImGui::GetFrameCount();
    }
    copy.clip_min = list->GetClipRectMin();
    copy.clip_max = list->GetClipRectMax();
    copies_.push_back(std::make_unique<OpaqueCopy>(copy));
    list->AddCallback(&copy_opaque, copies_.back().get());
}

TextureHandle GuiContext::texture_of(ImTextureID id) const noexcept {
    const auto name = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(id));
    const auto found = textures_.find(name);
    if (found == textures_.end()) return {};
    return TextureHandle{id_, name, found->second.width, found->second.height};
}

void GuiContext::free_texture(const TextureHandle& texture) {
    if (!owns(texture)) return;
    const GLuint name = texture.gl_name;
    delete_opaque_source(textures_.at(name));
    glDeleteTextures(1, &name);
    textures_.erase(name);
    textures_changed_ = true;
}

bool GuiContext::owns(const TextureHandle& texture) const noexcept {
    // GL names can repeat from one context to the next, so the name alone does not identify a
    // texture. The id keeps a handle from an earlier window from matching a new texture with the
    // same number.
    return texture.context_id == id_ && textures_.contains(texture.gl_name);
}

std::string_view GuiContext::texture_name(const TextureHandle& texture) const {
    if (!owns(texture)) return {};
    return textures_.at(texture.gl_name).name;
}

void GuiContext::release_all() {
    for (auto& [name, entry] : textures_) {
        delete_opaque_source(entry);
        const GLuint n = name;
        glDeleteTextures(1, &n);
    }
    textures_.clear();
    copies_.clear();
    textures_changed_ = true;
}

void GuiContext::set_fonts(FontDefinitions definitions) {
    // Only stored here: the atlas must not change between NewFrame and Render, so on_frame
    // installs the set before its next NewFrame. A second call before then replaces the first.
    pending_fonts_ = std::make_unique<FontDefinitions>(std::move(definitions));
}

// Returns the first match, or null for a family that is unknown or not yet installed. The pointer
// is good until the next install_fonts, which a scale change also causes, so look it up again in
// each frame.
ImFont* GuiContext::font(std::string_view family) const {
    for (const auto& [name, font] : families_)
        if (name == family) return font;
    return nullptr;
}

ImFont* GuiContext::default_font() const noexcept { return default_font_; }

void GuiContext::open_url(std::string address) { window::open_url(std::move(address), log_); }

bool GuiContext::apply_pending_fonts() {
    // A new scale with no new fonts requests the installed set again, so its glyphs are rasterised
    // at the new size.
    if (!pending_fonts_ && fonts_scale_ != scale_) pending_fonts_ = std::make_unique<FontDefinitions>(installed_fonts_);
    if (!pending_fonts_) return false;
    // Moving the request out empties pending_fonts_, so it is applied once.
    const std::unique_ptr<FontDefinitions> definitions = std::move(pending_fonts_);
    install_fonts(*definitions);
    return true;
}

void GuiContext::install_fonts(const FontDefinitions& definitions) {
    installed_fonts_ = definitions;  // the atlas keeps pointers into the face data only
    // rasterised at the window's pixel size and drawn at the points' size, so text stays sharp
    // at any scale factor
    fonts_scale_ = scale_;
    ImGui::GetIO().FontGlobalScale = 1.0f / scale_;
    AtlasFonts fonts = build_font_atlas(*ImGui::GetIO().Fonts, installed_fonts_, scale_);
    for (const std::string& family : fonts.without_data)
        if (log_) log_(LogLevel::Warn, "no font data for the family " + family);
    if (!fonts.built && log_) log_(LogLevel::Error, "the font atlas could not be built");
    default_font_ = fonts.default_font;
    families_ = std::move(fonts.families);
    ImGui::GetIO().FontDefault = default_font_;
}

// ---- the window client --------------------------------------------------------------------------

class ImGuiWindowClient final : public WindowClient {
public:
    explicit ImGuiWindowClient(EditorAdapter& adapter) : adapter_(adapter) {}

    bool on_open(WindowShell& shell) override {
        shell_ = &shell;
        std::lock_guard frame(frame_mutex());
        imgui_ = ImGui::CreateContext();
        CurrentContext current(imgui_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // nothing written to the host's working folder
        io.LogFilename = nullptr;
        io.BackendPlatformName = "kesmor-x11";
        io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        io.ClipboardUserData = this;
        io.GetClipboardTextFn = [](void* self) -> const char* {
            auto* client = static_cast<ImGuiWindowClient*>(self);
            client->clipboard_ = client->shell_->clipboard();
            return client->clipboard_.c_str();
        };
        io.SetClipboardTextFn = [](void* self, const char* text) {
            static_cast<ImGuiWindowClient*>(self)->shell_->set_clipboard(text != nullptr ? text : "");
        };

        context_.reset(
            new GuiContext(shell, imgui_, g_next_context_id++, static_cast<float>(adapter_.scale()), adapter_.log_));
        context_->install_fonts(FontDefinitions{});
        if (!ImGui_ImplOpenGL3_Init("#version 330 core") || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
            shell.log(LogLevel::Error, "the GUI renderer could not start");
            return false;
        }
        renderer_ = true;
        try {
            std::unique_lock state(adapter_.state_lock_);
            adapter_.object_.editor->build(*context_);
        } catch (const std::exception& e) {
            shell.log(LogLevel::Error, std::string("the editor failed to open its window: ") + e.what());
            return false;
        }
        last_frame_ = std::chrono::steady_clock::now();
        return true;
    }

    // Needs no lock, since on_frame empties the queue on the same thread.
    void on_input(const InputEvent& event) override { input_.push_back(event); }

    FrameResult on_frame(const FrameTarget& target) override {
        std::lock_guard frame(frame_mutex());
        CurrentContext current(imgui_);
        ImGuiIO& io = ImGui::GetIO();
        const PixelSize size = target.size;
        const float scale = static_cast<float>(adapter_.scale());
        context_->scale_ = scale;
        bool whole = !target.keeps_last_frame;
        if (context_->apply_pending_fonts()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            whole = true;
        }
        const bool input_left = feed_input(io, scale);
        if (input_left || !input_.empty()) settle_frames_ = kSettleFrames;

        const auto now = std::chrono::steady_clock::now();
        io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - last_frame_).count());
        last_frame_ = now;
        io.DisplaySize = ImVec2(static_cast<float>(size.width) / scale, static_cast<float>(size.height) / scale);
        io.DisplayFramebufferScale = ImVec2(scale, scale);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        try {
            std::unique_lock state(adapter_.state_lock_);
            adapter_.object_.editor->update(*context_);
        } catch (const std::exception& e) {
            if (!update_failed_) shell_->log(LogLevel::Error, std::string("the editor's frame failed: ") + e.what());
            update_failed_ = true;
        }
        ImGui::Render();
        ImDrawData* data = ImGui::GetDrawData();

        // Only what this frame draws differently from the last one is drawn, when the shell
        // keeps the last frame: a software renderer then rasterises just that.
        whole = context_->take_textures_changed() || whole;
        const PixelBox buffer = frame_buffer_of(*data);
        PixelBox damage = damage_.update(*data, whole);
        if (!(damage == buffer) && !restrict_to(*data, damage)) damage = buffer;
        whole = damage == buffer;
        glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        glClearColor(56.0f / 255.0f, 56.0f / 255.0f, 59.0f / 255.0f, 1.0f);
        if (whole) {
            context_->begin_render(PixelBox{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)}, true);
            ImGui_ImplOpenGL3_RenderDrawData(data);
        } else if (!damage.empty()) {
            context_->begin_render(damage, false);
            ImGui_ImplOpenGL3_RenderDrawData(data);
        }

        shell_->set_cursor(cursor_of(ImGui::GetMouseCursor()));
        handle_size_request();

        FrameResult result;
        result.whole = whole;
        if (!whole && !damage.empty())  // frame-buffer rows count from the window's bottom, its rows from the top
            result.damage = PixelRect{damage.x0, static_cast<int>(size.height) - damage.y1,
                                      static_cast<std::uint32_t>(damage.x1 - damage.x0),
                                      static_cast<std::uint32_t>(damage.y1 - damage.y0)};
        result.next = next_frame(input_left);
        return result;
    }

    void on_close() override {
        std::lock_guard frame(frame_mutex());
        if (imgui_ == nullptr) return;
        {
            // The order matters: textures and renderer go while both the GL and the toolkit
            // context are current, then the toolkit context itself. context_ goes last because
            // release_all needs it.
            CurrentContext current(imgui_);
            if (context_) context_->release_all();
            if (renderer_) ImGui_ImplOpenGL3_Shutdown();
            renderer_ = false;
            ImGui::DestroyContext(imgui_);
        }
        imgui_ = nullptr;
        context_.reset();
    }

private:
    static constexpr int kSettleFrames = 2;

    NextFrame next_frame(bool input_left) {
        if (input_left) return NextFrame::Immediately;
        if (context_->take_repaint()) return NextFrame::Tick;
        if (settle_frames_ > 0) {
            --settle_frames_;  // the toolkit settles hover and pop-up states a frame or two after input
            return NextFrame::Tick;
        }
        return NextFrame::Idle;
    }

    // What a callback of the frame draws: an opaque picture or fill in its box; anything else
    // is not known.
    static CallbackFootprint describe(const ImDrawData& frame, const ImDrawCmd& command) {
        CallbackFootprint footprint;
        if (command.UserCallback != &GuiContext::copy_opaque || command.UserCallbackData == nullptr) {
            footprint.always = true;
            return footprint;
        }
        const auto& copy = *static_cast<const GuiContext::OpaqueCopy*>(command.UserCallbackData);
        const float words[] = {copy.min.x,      copy.min.y,      copy.max.x,      copy.max.y,
                               copy.clip_min.x, copy.clip_min.y, copy.clip_max.x, copy.clip_max.y,
                               copy.colour.x,   copy.colour.y,   copy.colour.z,   copy.colour.w};
        std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the copy's words
        const auto mix = [&](std::uint32_t w) { h = (h ^ w) * 0x100000001b3ull; };
        for (float w : words) mix(std::bit_cast<std::uint32_t>(w));
        for (auto w : {copy.framebuffer, static_cast<GLuint>(copy.width), static_cast<GLuint>(copy.height),
                       static_cast<GLuint>(copy.filter)})
            mix(w);
        footprint.hash = h;
        footprint.box = written(frame, copy);
        return footprint;
    }

    // Hands the queued input to the toolkit in the order it came. The toolkit reads the pointer,
    // the buttons, the keys and the modifiers once per frame and takes all that changed since
    // the last frame as having happened at once. So a frame takes at most one change of a
    // button, a key, a modifier or the focus, and only as its first event; a button change also
    // ends its frame, as the toolkit takes a press where the pointer is at the frame's end.
    // Motion before a press is then seen a frame before it and motion after it a frame later (a
    // press is never read as a jump of a drag, nor lost on a widget the pointer has only just
    // reached), and a key pressed with a modifier that is let go before the key keeps it.
    // Motion, text and wheel steps after a key or modifier change join its frame. Returns
    // whether input is left for the next frame, which then follows at once.
    bool feed_input(ImGuiIO& io, float scale) {
        bool fed = false;
        while (!input_.empty()) {
            const InputEvent& e = input_.front();
            if (changes_state(io, e)) {
                if (fed) return true;
                const ImVec2 at(e.x / scale, e.y / scale);
                if (e.kind == InputKind::Button && (io.MousePos.x != at.x || io.MousePos.y != at.y)) {
                    io.MousePos = at;  // the pointer reaches the place of the press first
                    return true;
                }
            }
            io.KeyShift = e.modifiers.shift;
            io.KeyCtrl = e.modifiers.ctrl;
            io.KeyAlt = e.modifiers.alt;
            io.KeySuper = e.modifiers.super;
            switch (e.kind) {
                case InputKind::PointerMove: io.MousePos = ImVec2(e.x / scale, e.y / scale); break;
                case InputKind::PointerLeave: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
                case InputKind::Button:
                    io.MousePos = ImVec2(e.x / scale, e.y / scale);
                    io.MouseDown[e.button] = e.pressed;
                    break;
                case InputKind::Scroll:
                    io.MouseWheel += e.scroll_y;
                    io.MouseWheelH += e.scroll_x;
                    break;
                case InputKind::Key: io.KeysDown[imgui_key(e.key)] = e.pressed; break;
                case InputKind::Text: io.AddInputCharacter(static_cast<unsigned>(e.character)); break;
                case InputKind::FocusLost:
                    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
                    io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
                    break;
            }
            const bool button = e.kind == InputKind::Button;
            fed = true;
            input_.pop_front();
            if (button) return !input_.empty();
        }
        return false;
    }

    // Whether the event changes a button, a key, a modifier or the focus for the toolkit.
    static bool changes_state(const ImGuiIO& io, const InputEvent& e) {
        if (e.kind == InputKind::FocusLost) return true;
        if (io.KeyShift != e.modifiers.shift || io.KeyCtrl != e.modifiers.ctrl || io.KeyAlt != e.modifiers.alt ||
            io.KeySuper != e.modifiers.super)
            return true;
        if (e.kind == InputKind::Button) return io.MouseDown[e.button] != e.pressed;
        if (e.kind == InputKind::Key) return io.KeysDown[imgui_key(e.key)] != e.pressed;
        return false;
    }

    void handle_size_request() {
        EditorSizeStore& size = *adapter_.object_.size;
        const std::optional<PointSize> wanted = size.take_requested_size();
        if (!wanted || wanted->width == 0 || wanted->height == 0) return;
        const PixelSize pixels = adapter_.to_pixels(*wanted);
        const bool accepted = adapter_.resize_request_ ? adapter_.resize_request_(pixels.width, pixels.height) : true;
        if (!accepted) {
            shell_->log(LogLevel::Info, "the host did not accept the editor's size " + std::to_string(pixels.width) +
                                            "x" + std::to_string(pixels.height));
            return;
        }
        size.set_size(*wanted);
        shell_->resize(pixels);
    }

    EditorAdapter& adapter_;
    // Everything below belongs to the window thread.
    WindowShell* shell_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<GuiContext> context_;
    DamageTracker damage_{&describe};
    bool renderer_ = false;
    bool update_failed_ = false;
    int settle_frames_ = 0;
    std::deque<InputEvent> input_;
    std::string clipboard_;
    std::chrono::steady_clock::time_point last_frame_{};
};

// ---- EditorAdapter ------------------------------------------------------------------------------

EditorAdapter::EditorAdapter(EditorObject object, LogHook log) : object_(std::move(object)), log_(std::move(log)) {
    if (std::isfinite(object_.scale) && object_.scale > 0.0) scale_.store(object_.scale);
}

EditorAdapter::~EditorAdapter() { remove(); }

bool EditorAdapter::attach(unsigned long parent) {
    if (shell_) {
        if (log_) log_(LogLevel::Warn, "the editor window is open already");
        return false;
    }
    if (!object_.editor || !object_.size) {
        if (log_) log_(LogLevel::Error, "no editor to show");
        return false;
    }
    auto client = std::make_unique<ImGuiWindowClient>(*this);
    WindowOptions options;
    options.parent = parent;
    options.size = to_pixels(object_.size->size());
    options.log = log_;
    // Returns after on_open has run on the window thread, so the client must be complete before
    // this call.
    Result<std::unique_ptr<WindowShell>> shell = WindowShell::open(std::move(options), *client);
    // The client dies here and shell_ stays null, so attach can be tried again.
    if (!shell) return false;  // the shell has logged why
    client_ = std::move(client);
    shell_ = std::move(shell).value();
    return true;
}

void EditorAdapter::remove() {
    // The shell goes first because its thread calls the client until it is joined. Both resets do
    // nothing when no window is open, so remove may be repeated.
    shell_.reset();  // joins the window thread, which closes the GUI context
    client_.reset();
}

bool EditorAdapter::is_attached() const noexcept { return shell_ != nullptr; }

PixelSize EditorAdapter::size() const noexcept { return to_pixels(object_.size ? object_.size->size() : PointSize{}); }

bool EditorAdapter::set_size(PixelSize pixels) {
    if (pixels.width == 0 || pixels.height == 0 || !object_.size) return false;
    object_.size->set_size(to_points(pixels));
    // The window gets the host's exact pixels rather than the rounded points: at scale 1.5, 100
    // pixels are stored as 67 points, which would convert back to 101.
    if (shell_) shell_->resize(pixels);
    return true;
}

void EditorAdapter::set_visible(bool visible) {
    if (shell_) shell_->set_visible(visible);
}

bool EditorAdapter::set_scale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) return false;
    scale_.store(scale);
    if (shell_) {
        // The size in points stays and the pixels follow: 1304 by 398 points become 1956 by 597
        // pixels when the scale goes from 1 to 1.5. The wake brings a frame in which the fonts are
        // rebuilt.
        shell_->resize(size());
        shell_->wake();
    }
    return true;
}

double EditorAdapter::scale() const noexcept { return scale_.load(); }

// Set it before attach, as the window thread reads it without a lock.
void EditorAdapter::set_resize_request(ResizeRequest request) { resize_request_ = std::move(request); }

unsigned long EditorAdapter::window_id() const noexcept { return shell_ ? shell_->window_id() : 0; }

PixelSize EditorAdapter::to_pixels(PointSize points) const noexcept {
    const double s = scale_.load();
    return PixelSize{static_cast<std::uint32_t>(std::lround(points.width * s)),
                     static_cast<std::uint32_t>(std::lround(points.height * s))};
}

PointSize EditorAdapter::to_points(PixelSize pixels) const noexcept {
    const double s = scale_.load();
    return PointSize{static_cast<std::uint32_t>(std::lround(pixels.width / s)),
                     static_cast<std::uint32_t>(std::lround(pixels.height / s))};
}

}  // namespace kesmor::window
