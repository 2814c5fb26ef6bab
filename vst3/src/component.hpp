#pragma once
// One instance of the audio effect as the host sees it: component, audio processor and edit
// controller in one object, around one CLAP plug-in instance.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/render.h"
#include "clap/ext/state.h"
#include "clap/ext/tail.h"
#include "clap/plugin.h"
#include "event_ring.hpp"
#include "kesmor/vst3abi/vst3abi.h"
#include "library.hpp"
#include "view.hpp"

namespace kesmor::vst3 {

// IComponent and IEditController both declare setState and getState with one signature; these
// two sides give each interface's slots a function of its own.
class ComponentSide : public vst3abi::IComponent {
public:
    vst3abi::tresult setState(vst3abi::IBStream* state) noexcept final { return set_component_state(state); }
    vst3abi::tresult getState(vst3abi::IBStream* state) noexcept final { return get_component_state(state); }
    virtual vst3abi::tresult set_component_state(vst3abi::IBStream* state) noexcept = 0;
    virtual vst3abi::tresult get_component_state(vst3abi::IBStream* state) noexcept = 0;
};

class ControllerSide : public vst3abi::IEditController {
public:
    vst3abi::tresult setState(vst3abi::IBStream* state) noexcept final { return set_controller_state(state); }
    vst3abi::tresult getState(vst3abi::IBStream* state) noexcept final { return get_controller_state(state); }
    virtual vst3abi::tresult set_controller_state(vst3abi::IBStream* state) noexcept = 0;
    virtual vst3abi::tresult get_controller_state(vst3abi::IBStream* state) noexcept = 0;
};

class Component final : public ComponentSide,
                        public vst3abi::IAudioProcessor,
                        public ControllerSide,
                        public vst3abi::IProcessContextRequirements {
public:
    Component(Library& library, const ClassRecord& cls) noexcept;
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // FUnknown
    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) noexcept override;
    vst3abi::uint32 addRef() noexcept override;
    vst3abi::uint32 release() noexcept override;

    // IPluginBase [main-thread]
    vst3abi::tresult initialize(vst3abi::FUnknown* context) noexcept override;
    vst3abi::tresult terminate() noexcept override;

    // IComponent [main-thread]
    vst3abi::tresult getControllerClassId(vst3abi::TUID class_id) noexcept override;
    vst3abi::tresult setIoMode(vst3abi::IoMode mode) noexcept override;
    vst3abi::int32 getBusCount(vst3abi::MediaType type, vst3abi::BusDirection dir) noexcept override;
    vst3abi::tresult getBusInfo(vst3abi::MediaType type, vst3abi::BusDirection dir, vst3abi::int32 index,
                                vst3abi::BusInfo& bus) noexcept override;
    vst3abi::tresult getRoutingInfo(vst3abi::RoutingInfo& in_info, vst3abi::RoutingInfo& out_info) noexcept override;
    vst3abi::tresult activateBus(vst3abi::MediaType type, vst3abi::BusDirection dir, vst3abi::int32 index,
                                 vst3abi::TBool state) noexcept override;
    vst3abi::tresult setActive(vst3abi::TBool state) noexcept override;
    // The component state is the plug-in's CLAP state.
    vst3abi::tresult set_component_state(vst3abi::IBStream* state) noexcept override;
    vst3abi::tresult get_component_state(vst3abi::IBStream* state) noexcept override;

    // IAudioProcessor
    vst3abi::tresult setBusArrangements(vst3abi::SpeakerArrangement* inputs, vst3abi::int32 num_ins,
                                        vst3abi::SpeakerArrangement* outputs,
                                        vst3abi::int32 num_outs) noexcept override;
    vst3abi::tresult getBusArrangement(vst3abi::BusDirection dir, vst3abi::int32 index,
                                       vst3abi::SpeakerArrangement& arr) noexcept override;
    vst3abi::tresult canProcessSampleSize(vst3abi::int32 symbolic_sample_size) noexcept override;
    vst3abi::uint32 getLatencySamples() noexcept override;
    vst3abi::tresult setupProcessing(vst3abi::ProcessSetup& setup) noexcept override;
    vst3abi::tresult setProcessing(vst3abi::TBool state) noexcept override;
    vst3abi::tresult process(vst3abi::ProcessData& data) noexcept override;  // [audio-thread]
    vst3abi::uint32 getTailSamples() noexcept override;

    // IProcessContextRequirements: the plug-in reads no transport.
    vst3abi::uint32 getProcessContextRequirements() noexcept override { return 0; }

    // IEditController [main-thread]
    vst3abi::tresult setComponentState(vst3abi::IBStream* state) noexcept override;
    // The controller keeps nothing of its own: everything is in the component state.
    vst3abi::tresult set_controller_state(vst3abi::IBStream* state) noexcept override;
    vst3abi::tresult get_controller_state(vst3abi::IBStream* state) noexcept override;
    vst3abi::int32 getParameterCount() noexcept override;
    vst3abi::tresult getParameterInfo(vst3abi::int32 param_index, vst3abi::ParameterInfo& info) noexcept override;
    vst3abi::tresult getParamStringByValue(vst3abi::ParamID id, vst3abi::ParamValue value_normalized,
                                           vst3abi::String128 string) noexcept override;
    vst3abi::tresult getParamValueByString(vst3abi::ParamID id, vst3abi::TChar* string,
                                           vst3abi::ParamValue& value_normalized) noexcept override;
    vst3abi::ParamValue normalizedParamToPlain(vst3abi::ParamID id,
                                               vst3abi::ParamValue value_normalized) noexcept override;
    vst3abi::ParamValue plainParamToNormalized(vst3abi::ParamID id, vst3abi::ParamValue plain_value) noexcept override;
    vst3abi::ParamValue getParamNormalized(vst3abi::ParamID id) noexcept override;
    vst3abi::tresult setParamNormalized(vst3abi::ParamID id, vst3abi::ParamValue value) noexcept override;
    vst3abi::tresult setComponentHandler(vst3abi::IComponentHandler* handler) noexcept override;
    vst3abi::IPlugView* createView(vst3abi::FIDString name) noexcept override;

    // The plug-in's main-thread work: its requested callback, the handler calls for its
    // gestures and values, latency and parameter changes. The helper thread passes
    // from_helper and skips a turn while a host call holds the instance.
    void run_main_thread_work(bool from_helper) noexcept;
    bool has_run_loop() const noexcept { return run_loop_ != nullptr; }
    // The host's run loop, from its context or from the view's frame: the work then runs
    // there on a timer.
    void attach_run_loop(vst3abi::IRunLoop* run_loop) noexcept;

    static constexpr vst3abi::TimerInterval kRunLoopPeriodMs = 30;

private:
    struct Param {
        clap_param_info_t info;
        vst3abi::int32 step_count;  // 0 continuous
        double normalized;          // the controller's value; guarded by main_mutex_
    };
    // A value the host set on the controller that the plug-in has not received yet; one per
    // parameter, in the order of params_. Written by setParamNormalized on the main thread,
    // taken by process on the audio thread or by the main thread's hand-over.
    struct PendingValue {
        std::atomic<bool> waiting{false};
        std::atomic<double> plain{0.0};
    };
    // Who may call the plug-in's audio-side functions (process, and the parameter flush while
    // active): the audio thread's process, or the main thread for the moment it hands over
    // the controller's values before a state save; never both.
    enum AudioSide : std::uint8_t { kAudioSideFree, kAudioSideProcess, kAudioSideMain };
    struct Bus {
        std::string name;
        std::uint32_t channels;
        bool main;
        bool active;
    };
    enum class Stage : std::uint8_t { created, initialized, active };
    // Work the plug-in asked for through its host interface; set from any thread.
    enum Pending : std::uint32_t {
        kCallback = 1 << 0,
        kLatencyCheck = 1 << 1,
        kRestart = 1 << 2,
        kRescan = 1 << 3,
        kFlush = 1 << 4,
        kResize = 1 << 5,
    };
    friend class View;

    class TimerHandler final : public vst3abi::ITimerHandler {
    public:
        explicit TimerHandler(Component& owner) noexcept : owner_(owner) {}
        vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) noexcept override;
        vst3abi::uint32 addRef() noexcept override { return owner_.addRef(); }
        vst3abi::uint32 release() noexcept override { return owner_.release(); }
        void onTimer() noexcept override { owner_.run_main_thread_work(false); }

    private:
        Component& owner_;
    };

    // Tables of the CLAP host interface handed to the plug-in.
    static const void* host_get_extension(const clap_host_t* host, const char* id) noexcept;
    static void host_request_restart(const clap_host_t* host) noexcept;
    static void host_request_process(const clap_host_t* host) noexcept;
    static void host_request_callback(const clap_host_t* host) noexcept;
    static void host_latency_changed(const clap_host_t* host) noexcept;
    static void host_params_rescan(const clap_host_t* host, clap_param_rescan_flags flags) noexcept;
    static void host_params_clear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags) noexcept;
    static void host_params_request_flush(const clap_host_t* host) noexcept;
    static void host_state_mark_dirty(const clap_host_t* host) noexcept;
    static void host_gui_resize_hints_changed(const clap_host_t* host) noexcept;
    static bool host_gui_request_resize(const clap_host_t* host, std::uint32_t width, std::uint32_t height) noexcept;
    static bool host_gui_request_show(const clap_host_t* host) noexcept;
    static bool host_gui_request_hide(const clap_host_t* host) noexcept;
    static void host_gui_closed(const clap_host_t* host, bool was_destroyed) noexcept;
    static std::uint32_t in_events_size(const clap_input_events_t* list) noexcept;
    static const clap_event_header_t* in_events_get(const clap_input_events_t* list, std::uint32_t index) noexcept;
    static bool out_events_push(const clap_output_events_t* list, const clap_event_header_t* event) noexcept;

    static Component* from_host(const clap_host_t* host) noexcept;
    void request(std::uint32_t bits) noexcept { pending_.fetch_or(bits, std::memory_order_acq_rel); }

    const Param* find_param(vst3abi::ParamID id) const noexcept;
    Param* find_param(vst3abi::ParamID id) noexcept;
    static double to_plain(const Param& param, double normalized) noexcept;
    static double to_normalized(const Param& param, double plain) noexcept;
    void read_params();
    void read_buses();
    void refresh_normalized_values() noexcept;
    // Appends a value event for every pending controller value to in_events_.
    void take_pending_values() noexcept;
    // [main-thread, main_mutex_ held] The controller's pending values go to the plug-in now
    // through its parameter flush, so that a state saved next holds them.
    void hand_over_pending_values() noexcept;
    bool any_value_waiting() const noexcept;
    // [audio-thread] A block the plug-in does not process (the main thread holds its flush).
    static void silence_outputs(vst3abi::ProcessData& data) noexcept;
    bool allocate_process_buffers(std::uint32_t max_frames);
    void deactivate_locked() noexcept;
    void terminate_locked() noexcept;
    // [main-thread, without main_mutex_] The helper thread no longer runs this instance's work.
    void unregister_from_library() noexcept;
    // [main-thread] The view's frame is asked for this size; true when it accepted.
    bool resize_view(std::uint32_t width, std::uint32_t height) noexcept;
    std::vector<Bus>& buses(vst3abi::BusDirection dir) noexcept { return dir == vst3abi::kInput ? inputs_ : outputs_; }

    Library& library_;
    const ClassRecord& class_;
    std::atomic<vst3abi::uint32> refs_{1};

    // Held by every host call on the main thread and by the main-thread work; never by process.
    std::recursive_mutex main_mutex_;
    std::atomic<Stage> stage_{Stage::created};  // written on the main thread, read by process
    bool registered_ = false;                   // in the library's list; guarded by main_mutex_

    std::string host_name_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ext_ = nullptr;
    const clap_plugin_state_t* state_ext_ = nullptr;
    const clap_plugin_latency_t* latency_ext_ = nullptr;
    const clap_plugin_tail_t* tail_ext_ = nullptr;
    const clap_plugin_render_t* render_ext_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ext_ = nullptr;
    const clap_plugin_gui_t* gui_ext_ = nullptr;

    View* view_ = nullptr;                          // the one open view; guarded by main_mutex_
    std::atomic<std::thread::id> main_thread_{};    // the thread that asked for the view
    std::atomic<std::uint64_t> requested_size_{0};  // width << 32 | height, for kResize

    std::vector<Param> params_;                       // sorted by id; fixed from initialization to termination
    std::unique_ptr<PendingValue[]> pending_values_;  // parallel to params_, same lifetime
    std::atomic<std::uint8_t> audio_side_{kAudioSideFree};
    // process calls that have run to their end; written by process, read by the main thread
    std::atomic<std::uint64_t> processed_calls_{0};
    // A controller value has been set since the last hand-over: the plug-in may not have it
    // yet, or a process call may be applying it right now; main thread, under main_mutex_.
    bool unsure_of_controller_values_ = false;
    std::vector<Bus> inputs_;
    std::vector<Bus> outputs_;

    vst3abi::ProcessSetup setup_{};
    bool has_setup_ = false;
    bool processing_requested_ = false;           // setProcessing(true) seen; main thread
    std::atomic<bool> plugin_processing_{false};  // start_processing done; written by process and setProcessing

    vst3abi::IComponentHandler* handler_ = nullptr;  // guarded by main_mutex_
    vst3abi::IRunLoop* run_loop_ = nullptr;          // set at initialization, cleared at termination
    TimerHandler timer_{*this};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<std::uint32_t> reported_latency_{0};  // what the host last read

    // Processing buffers, sized at activation; used by process only.
    std::uint32_t max_frames_ = 0;
    std::vector<float> zeros_;    // stands in for an input bus the host left out or disabled
    std::vector<float> discard_;  // receives an output bus the host left out
    std::vector<std::vector<float*>> in_channels_;
    std::vector<std::vector<float*>> out_channels_;
    std::vector<clap_audio_buffer_t> clap_inputs_;
    std::vector<clap_audio_buffer_t> clap_outputs_;
    std::vector<clap_event_param_value_t> in_events_;  // one per parameter at most
    std::uint32_t in_event_count_ = 0;
    clap_input_events_t clap_in_events_{};
    clap_output_events_t clap_out_events_{};
    std::int64_t steady_time_ = 0;
    EventRing out_ring_;
};

}  // namespace kesmor::vst3
