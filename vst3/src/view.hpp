#pragma once
// The instance's editor as a VST3 view: the plug-in's embedded X11 window through its CLAP
// gui extension. Every call runs on the host's main thread under the instance's lock.

#include <atomic>

#include "clap/ext/gui.h"
#include "kesmor/vst3abi/vst3abi.h"

namespace kesmor::vst3 {

class Component;

class View final : public vst3abi::IPlugView, public vst3abi::IPlugViewContentScaleSupport {
public:
    // Holds a reference on the owner for its whole life; the owner's lock must be held.
    explicit View(Component& owner) noexcept;
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // FUnknown
    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) noexcept override;
    vst3abi::uint32 addRef() noexcept override;
    vst3abi::uint32 release() noexcept override;

    // IPlugView
    vst3abi::tresult isPlatformTypeSupported(vst3abi::FIDString type) noexcept override;
    vst3abi::tresult attached(void* parent, vst3abi::FIDString type) noexcept override;
    vst3abi::tresult removed() noexcept override;
    vst3abi::tresult onWheel(float) noexcept override { return vst3abi::kResultFalse; }
    vst3abi::tresult onKeyDown(vst3abi::char16, vst3abi::int16, vst3abi::int16) noexcept override {
        return vst3abi::kResultFalse;
    }
    vst3abi::tresult onKeyUp(vst3abi::char16, vst3abi::int16, vst3abi::int16) noexcept override {
        return vst3abi::kResultFalse;
    }
    vst3abi::tresult getSize(vst3abi::ViewRect* size) noexcept override;
    vst3abi::tresult onSize(vst3abi::ViewRect* new_size) noexcept override;
    vst3abi::tresult onFocus(vst3abi::TBool) noexcept override { return vst3abi::kResultOk; }
    vst3abi::tresult setFrame(vst3abi::IPlugFrame* frame) noexcept override;
    vst3abi::tresult canResize() noexcept override;
    vst3abi::tresult checkSizeConstraint(vst3abi::ViewRect* rect) noexcept override;

    // IPlugViewContentScaleSupport
    vst3abi::tresult setContentScaleFactor(vst3abi::ScaleFactor factor) noexcept override;

    // [owner's lock held] The frame with a reference for the caller, or null.
    vst3abi::IPlugFrame* frame_ref() noexcept;
    // [owner's lock held] The plug-in goes away: its window is closed first.
    void close_window() noexcept;

private:
    // [owner's lock held] The gui, its window created on first need; null when impossible.
    const clap_plugin_gui_t* window() noexcept;

    Component& owner_;
    std::atomic<vst3abi::uint32> refs_{1};
    vst3abi::IPlugFrame* frame_ = nullptr;
    bool created_ = false;   // gui->create done, destroy not yet
    bool attached_ = false;  // between attached and removed
    double scale_ = 0.0;     // the host's content scale; 0 while it gave none
};

}  // namespace kesmor::vst3
