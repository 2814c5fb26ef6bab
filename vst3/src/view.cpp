/*
 * Presents the plug-in's CLAP gui as a VST3 view embedded in an X11 window of the host. The
 * plug-in's window is created on first need, which can be a size query before attached, and it is
 * destroyed by removed, by a failed attach or with the view. Plug-in, gui extension and lock all
 * belong to the owning Component, and the calls that reach the plug-in take that lock first. Sizes
 * pass between VST3 rectangles and CLAP width and height through two helpers.
 */
#include "view.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "component.hpp"

namespace kesmor::vst3 {

using namespace vst3abi;

namespace {

bool rect_size(const ViewRect& rect, std::uint32_t& width, std::uint32_t& height) noexcept {
    // Subtracts in 64 bits because the edges may lie further apart than int32 can hold: from
    // -2147483648 to 2147483647 is 4294967295, which still fits the unsigned result. An inverted
    // rectangle is refused with the outputs untouched; an empty one passes.
    const std::int64_t w = std::int64_t{rect.right} - rect.left;
    const std::int64_t h = std::int64_t{rect.bottom} - rect.top;
    if (w < 0 || h < 0) return false;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return true;
}

// Keeps the top-left corner and moves the other two edges: left 100 with width 800 gives right
// 900. A sum beyond int32 stops at INT32_MAX instead of wrapping to a negative edge.
void set_rect_size(ViewRect& rect, std::uint32_t width, std::uint32_t height) noexcept {
    rect.right = static_cast<int32>(std::min<std::int64_t>(std::int64_t{rect.left} + width, INT32_MAX));
    rect.bottom = static_cast<int32>(std::min<std::int64_t>(std::int64_t{rect.top} + height, INT32_MAX));
}

}  // namespace

View::View(Component& owner) noexcept : owner_(owner) {
    owner_.addRef();
    // The owner's pointer back is not counted, as two counted references would keep both objects
    // alive for ever; the destructor clears it.
    owner_.view_ = this;
}

View::~View() {
    {
        // The window closes and view_ is cleared in one locked step, so nobody holding the lock
        // finds a half-destroyed view. The mutex is part of the owner, so the guard must end
        // before the owner is released.
        std::lock_guard guard(owner_.main_mutex_);
        close_window();
        owner_.view_ = nullptr;
        if (frame_ != nullptr) frame_->release();
        frame_ = nullptr;
    }
    owner_.release();  // may be the last reference: after the lock is given back
}

// ---- FUnknown -----------------------------------------------------------------------------

tresult View::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    // Both bases derive from FUnknown, so that id goes through IPlugView every time; a COM-style
    // host compares these pointers to tell whether two interfaces are the same object.
    if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid))
        found = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::iid.matches(iid))
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    *obj = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 View::addRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 View::release() noexcept {
    // fetch_sub returns the old count, so 1 means this was the last reference. The acquire-release
    // order makes other threads' earlier writes visible to the one that deletes.
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- the plug-in's window -----------------------------------------------------------------

const clap_plugin_gui_t* View::window() noexcept {
    const clap_plugin_gui_t* gui = owner_.gui_ext_;
    if (owner_.plugin_ == nullptr || gui == nullptr) return nullptr;
    if (created_) return gui;
    // A refused create leaves created_ false, so the next call that needs the window tries again.
    if (!gui->create(owner_.plugin_, CLAP_WINDOW_API_X11, false)) return nullptr;
    created_ = true;
    // A scale that arrived before the window existed was only stored, so it is handed over here,
    // before the window gets a parent.
    if (scale_ > 0.0 && gui->set_scale != nullptr) gui->set_scale(owner_.plugin_, scale_);
    return gui;
}

void View::close_window() noexcept {
    const clap_plugin_gui_t* gui = owner_.gui_ext_;
    if (created_ && owner_.plugin_ != nullptr && gui != nullptr) {
        if (attached_ && gui->hide != nullptr) gui->hide(owner_.plugin_);
        gui->destroy(owner_.plugin_);
    }
    // The flags are cleared even when the plug-in is already gone, which makes a second call do
    // nothing. scale_ is kept, so a window created later gets it again.
    created_ = false;
    attached_ = false;
}

IPlugFrame* View::frame_ref() noexcept {
    // The extra reference lets the caller use the frame after giving the lock back, even if
    // setFrame replaces it meanwhile.
    if (frame_ != nullptr) frame_->addRef();
    return frame_;
}

// ---- IPlugView ----------------------------------------------------------------------------

tresult View::isPlatformTypeSupported(FIDString type) noexcept {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult View::attached(void* parent, FIDString type) noexcept {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    std::lock_guard guard(owner_.main_mutex_);
    if (attached_) return kResultFalse;
    owner_.main_thread_.store(std::this_thread::get_id());
    const clap_plugin_gui_t* gui = window();
    if (gui == nullptr) return kResultFalse;
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    // The host passes the X11 window id itself in the pointer argument, so the value is converted
    // and never dereferenced.
    window.x11 = static_cast<clap_xwnd>(reinterpret_cast<std::uintptr_t>(parent));
    if (!gui->set_parent(owner_.plugin_, &window)) {
        // Destroys the window so that the next attempt starts from a new one. attached_ is still
        // false here, so hide is not called.
        close_window();
        return kResultFalse;
    }
    attached_ = true;
    if (gui->show != nullptr) gui->show(owner_.plugin_);
    return kResultOk;
}

tresult View::removed() noexcept {
    std::lock_guard guard(owner_.main_mutex_);
    if (!attached_) return kResultFalse;
    // Destroys the window rather than only hiding it; a later attached or getSize creates a new
    // one.
    close_window();
    return kResultOk;
}

tresult View::getSize(ViewRect* size) noexcept {
    if (size == nullptr) return kInvalidArgument;
    std::lock_guard guard(owner_.main_mutex_);
    const clap_plugin_gui_t* gui = window();
    std::uint32_t width = 0, height = 0;
    if (gui == nullptr || !gui->get_size(owner_.plugin_, &width, &height)) return kResultFalse;
    size->left = 0;
    size->top = 0;
    // With the corner at 0, 0 the edges equal the size: 800 by 600 gives right 800 and bottom 600.
    set_rect_size(*size, width, height);
    return kResultOk;
}

tresult View::onSize(ViewRect* new_size) noexcept {
    std::uint32_t width = 0, height = 0;
    if (new_size == nullptr || !rect_size(*new_size, width, height)) return kInvalidArgument;
    std::lock_guard guard(owner_.main_mutex_);
    const clap_plugin_gui_t* gui = window();
    if (gui == nullptr) return kResultFalse;
    if (gui->can_resize == nullptr || !gui->can_resize(owner_.plugin_)) {
        // A fixed size: the host may only confirm it.
        std::uint32_t current_w = 0, current_h = 0;
        return gui->get_size(owner_.plugin_, &current_w, &current_h) && current_w == width && current_h == height
                   ? kResultOk
                   : kResultFalse;
    }
    // The plug-in may change the wanted size, and set_size gets the changed one. The host's
    // rectangle is not written back here, unlike in checkSizeConstraint.
    if (gui->adjust_size != nullptr) gui->adjust_size(owner_.plugin_, &width, &height);
    if (gui->set_size == nullptr || !gui->set_size(owner_.plugin_, width, height)) return kResultFalse;
    return kResultOk;
}

tresult View::setFrame(IPlugFrame* frame) noexcept {
    std::lock_guard guard(owner_.main_mutex_);
    if (frame == frame_) return kResultOk;
    // The new frame gains its reference before the old one loses its own. A null frame just drops
    // the old one.
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    // A host that gave no run loop with its context may give one with the frame.
    if (frame != nullptr && owner_.plugin_ != nullptr && !owner_.has_run_loop()) {
        void* loop = nullptr;
        if (frame->queryInterface(IRunLoop::iid.tuid(), &loop) == kResultOk && loop != nullptr) {
            owner_.attach_run_loop(static_cast<IRunLoop*>(loop));
            // Gives back the reference queryInterface returned; the frame keeps its own in frame_.
            static_cast<IRunLoop*>(loop)->release();
        }
    }
    return kResultOk;
}

tresult View::canResize() noexcept {
    std::lock_guard guard(owner_.main_mutex_);
    const clap_plugin_gui_t* gui = window();
    return gui != nullptr && gui->can_resize != nullptr && gui->can_resize(owner_.plugin_) ? kResultTrue : kResultFalse;
}

tresult View::checkSizeConstraint(ViewRect* rect) noexcept {
    std::uint32_t width = 0, height = 0;
    if (rect == nullptr || !rect_size(*rect, width, height)) return kInvalidArgument;
    std::lock_guard guard(owner_.main_mutex_);
    const clap_plugin_gui_t* gui = window();
    if (gui == nullptr) return kResultFalse;
    bool ok = false;
    if (gui->can_resize != nullptr && gui->can_resize(owner_.plugin_) && gui->adjust_size != nullptr)
        ok = gui->adjust_size(owner_.plugin_, &width, &height);
    else
        ok = gui->get_size(owner_.plugin_, &width, &height);  // a fixed size is the only one
    if (!ok) return kResultFalse;
    // Changes the rectangle only on success. For left 10 and right 813 the width is 803; if the
    // plug-in adjusts it to 800, right becomes 810 and left stays.
    set_rect_size(*rect, width, height);
    return kResultTrue;
}

// ---- IPlugViewContentScaleSupport ---------------------------------------------------------

tresult View::setContentScaleFactor(ScaleFactor factor) noexcept {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) return kInvalidArgument;
    std::lock_guard guard(owner_.main_mutex_);
    scale_ = factor;
    const clap_plugin_gui_t* gui = owner_.gui_ext_;
    if (!created_ || owner_.plugin_ == nullptr || gui == nullptr) return kResultOk;  // applied at creation
    return gui->set_scale != nullptr && gui->set_scale(owner_.plugin_, scale_) ? kResultOk : kResultFalse;
}

}  // namespace kesmor::vst3
