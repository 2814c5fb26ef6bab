/*
 * Presents one CLAP plug-in instance to a VST3 host, with a single object serving as component,
 * processor, edit controller and the plug-in's CLAP host. The host moves it from created through
 * initialize to initialized and, once setupProcessing has given a setup, through setActive to
 * active, where process translates buffers and parameter changes. Controller values travel to the
 * plug-in through pending slots and a shared input event array. The plug-in's own edits go into a
 * ring that run_main_thread_work drains into the host's handler. main_mutex_ guards the
 * main-thread state, while process takes no lock and relies on the atomic stage and audio_side_.
 */
#include "component.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "text.hpp"

namespace kesmor::vst3 {

using namespace vst3abi;

namespace {

constexpr clap_version_t kClapVersion = {1, 2, 2};

// The speaker arrangement a bus of this many channels has; only these are accepted.
SpeakerArrangement arrangement_for(std::uint32_t channels) noexcept {
    // Mono and stereo use the named constants; other counts set one bit for each channel from the
    // lowest up. Six channels, for example, give (1 << 6) - 1 = 63, the six lowest bits.
    if (channels == 1) return speaker::kMono;
    if (channels == 2) return speaker::kStereo;
    return static_cast<SpeakerArrangement>((std::uint64_t{1} << channels) - 1);
}

// The host's state stream as the plug-in's byte streams.
std::int64_t stream_read(const clap_istream_t* stream, void* buffer, std::uint64_t size) noexcept {
    auto* host_stream = static_cast<IBStream*>(stream->ctx);
    // VST3 counts bytes in a signed 32-bit value while CLAP asks with 64 bits, so a larger request
    // is cut to INT32_MAX. The plug-in gets the smaller count back and has to call again for the
    // rest.
    const auto count = static_cast<int32>(std::min<std::uint64_t>(size, INT32_MAX));
    int32 read = 0;
    // A failed read that still delivered bytes reports those bytes, so that the tail of a stream
    // is not lost. A failure with nothing read becomes -1, CLAP's error value, while a successful
    // read of zero bytes passes on as the end of the stream.
    if (host_stream->read(buffer, count, &read) != kResultOk) return read > 0 ? read : -1;
    return read;
}

std::int64_t stream_write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) noexcept {
    auto* host_stream = static_cast<IBStream*>(stream->ctx);
    const auto count = static_cast<int32>(std::min<std::uint64_t>(size, INT32_MAX));
    int32 written = 0;
    // A failed write is an error even if some bytes went out, unlike in stream_read: the plug-in
    // must not take a partly written state for a complete one.
    if (host_stream->write(const_cast<void*>(buffer), count, &written) != kResultOk) return -1;
    return written;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------

Component::Component(Library& library, const ClassRecord& cls) noexcept : library_(library), class_(cls) {
    host_.clap_version = kClapVersion;
    // The way back from the plug-in: from_host casts host_data to the Component, so this must hold
    // the Component pointer itself. The event lists below carry the same pointer in ctx.
    host_.host_data = this;
    host_.name = "";
    host_.vendor = "";
    host_.url = "";
    host_.version = "";
    host_.get_extension = &Component::host_get_extension;
    host_.request_restart = &Component::host_request_restart;
    host_.request_process = &Component::host_request_process;
    host_.request_callback = &Component::host_request_callback;
    clap_in_events_.ctx = this;
    clap_in_events_.size = &Component::in_events_size;
    clap_in_events_.get = &Component::in_events_get;
    clap_out_events_.ctx = this;
    clap_out_events_.try_push = &Component::out_events_push;
}

Component::~Component() {
    // Leaving the library comes first, and without the instance's lock, so that the helper thread
    // no longer reaches this object while it is torn down. After an earlier terminate both steps
    // find nothing left to do.
    unregister_from_library();
    std::lock_guard guard(main_mutex_);
    terminate_locked();
}

// The helper thread runs an instance's main-thread work, which takes the instance's lock, while
// it holds the library's lock: the library's lock is taken only without the instance's.
void Component::unregister_from_library() noexcept {
    bool registered = false;
    {
        std::lock_guard guard(main_mutex_);
        // The exchange makes the removal happen once: terminate and the destructor both come
        // through here, and the second one finds false. The flag is read under the lock, but the
        // library is called after the block has released it.
        registered = std::exchange(registered_, false);
    }
    if (registered) library_.remove_instance(this);
}

// ---- FUnknown -----------------------------------------------------------------------------

tresult Component::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    // The object inherits FUnknown and IPluginBase along several interface bases. Both are
    // answered through the IComponent base, so a query for FUnknown yields the same pointer each
    // time, which is how COM-style hosts compare identity.
    if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid) || IComponent::iid.matches(iid))
        found = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(iid))
        found = static_cast<IEditController*>(this);
    else if (IProcessContextRequirements::iid.matches(iid))
        found = static_cast<IProcessContextRequirements*>(this);
    *obj = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

// A relaxed increment is enough because the caller already holds a reference, so the object cannot
// vanish meanwhile. The decrement in release uses acquire-release, so that the thread that deletes
// sees the writes of the threads that let go before it.
uint32 Component::addRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Component::release() noexcept {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Component::TimerHandler::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || ITimerHandler::iid.matches(iid)) {
        addRef();
        *obj = static_cast<ITimerHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ---- IPluginBase --------------------------------------------------------------------------

tresult Component::initialize(FUnknown* context) noexcept {
    // A unique_lock and not a lock_guard, because the lock has to be dropped before the library is
    // called at the end. The mutex must be recursive: attach_run_loop takes it again on this
    // thread while it is held here.
    std::unique_lock guard(main_mutex_);
    // The one object is both component and controller: a host that initializes the controller
    // side as well gets a clean refusal for the second call.
    if (stage_ != Stage::created) return kResultFalse;
    const clap_plugin_factory_t* factory = library_.plugin_factory();
    if (factory == nullptr || factory->create_plugin == nullptr) return kInternalError;
    // The name conversion and the containers filled below may throw, and no exception may leave a
    // noexcept interface method. The whole construction of the plug-in therefore sits inside this
    // block.
    try {
        if (context != nullptr) {
            void* app = nullptr;
            if (context->queryInterface(IHostApplication::iid.tuid(), &app) == kResultOk && app != nullptr) {
                auto* host_app = static_cast<IHostApplication*>(app);
                String128 name{};
                if (host_app->getName(name) == kResultOk) host_name_ = utf16_to_utf8(name, 128);
                host_app->release();
            }
        }
        // The plug-in sees the host's name through this raw pointer. It is set before
        // create_plugin, and host_name_ must not change afterwards while the plug-in lives, or the
        // pointer would dangle.
        host_.name = host_name_.c_str();

        const clap_plugin_t* plugin = factory->create_plugin(factory, &host_, class_.clap_id.c_str());
        if (plugin == nullptr) return kResultFalse;
        // The plug-in is destroyed by hand on a failed init, since plugin_ is not set yet and
        // terminate_locked would not find it. The stage stays at created, so the host may call
        // initialize again.
        if (plugin->init == nullptr || !plugin->init(plugin)) {
            if (plugin->destroy != nullptr) plugin->destroy(plugin);
            return kResultFalse;
        }
        // Stored before anything below can throw: read_params and read_buses call the plug-in
        // through this member, and the catch block relies on it to destroy the instance.
        plugin_ = plugin;
        auto ext = [plugin](const char* id) {
            return plugin->get_extension != nullptr ? plugin->get_extension(plugin, id) : nullptr;
        };
        // The extension tables are asked for once, after init, and kept until terminate_locked.
        // Any of them may be null, and so may single functions in them, which is why the users of
        // these pointers test both the table and the function.
        params_ext_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
        state_ext_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
        latency_ext_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
        tail_ext_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
        render_ext_ = static_cast<const clap_plugin_render_t*>(ext(CLAP_EXT_RENDER));
        ports_ext_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
        gui_ext_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
        read_params();
        read_buses();
        // room for each parameter's pending controller value and the host's last point
        in_events_.assign(2 * params_.size(), clap_event_param_value_t{});
        // One slot for each parameter, at the same index as in params_. setParamNormalized and
        // take_pending_values depend on that match, so params_ must not be reordered or resized
        // without rebuilding this array.
        pending_values_ = std::make_unique<PendingValue[]>(params_.size());
    } catch (...) {
        // The stage is still created here, so this destroys the plug-in without trying to
        // deactivate it. The parameter list is emptied as well, because the pending slots that go
        // with it may not have been allocated.
        terminate_locked();
        params_.clear();
        return kOutOfMemory;
    }
    stage_ = Stage::initialized;

    if (context != nullptr) {
        void* loop = nullptr;
        if (context->queryInterface(IRunLoop::iid.tuid(), &loop) == kResultOk && loop != nullptr) {
            attach_run_loop(static_cast<IRunLoop*>(loop));
            static_cast<IRunLoop*>(loop)->release();
        }
    }
    // Set while the lock is still held, so that unregister_from_library knows of the registration.
    // The lock is then released before add_instance, which keeps to the lock order described
    // there.
    registered_ = true;
    guard.unlock();
    library_.add_instance(this);
    return kResultOk;
}

tresult Component::terminate() noexcept {
    // After this call the helper thread no longer serves the instance. It has to come before the
    // lock is taken, because it calls the library, whose lock must not be requested while the
    // instance's is held.
    unregister_from_library();
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kResultFalse;
    terminate_locked();
    return kResultOk;
}

// The caller holds main_mutex_. The order matters: the timer goes first so that no more work is
// triggered, then processing stops, then the window closes, and then the plug-in that owns the
// window's content is destroyed. Each step tests for null or for the stage, so the method also
// serves a half-built instance and a second call.
void Component::terminate_locked() noexcept {
    if (run_loop_ != nullptr) {
        run_loop_->unregisterTimer(&timer_);
        run_loop_->release();
        run_loop_ = nullptr;
    }
    if (stage_ == Stage::active) deactivate_locked();
    if (view_ != nullptr) view_->close_window();
    if (plugin_ != nullptr && plugin_->destroy != nullptr) plugin_->destroy(plugin_);
    plugin_ = nullptr;
    params_ext_ = nullptr;
    state_ext_ = nullptr;
    latency_ext_ = nullptr;
    tail_ext_ = nullptr;
    render_ext_ = nullptr;
    ports_ext_ = nullptr;
    gui_ext_ = nullptr;
    if (handler_ != nullptr) {
        handler_->release();
        handler_ = nullptr;
    }
    stage_ = Stage::created;
}

void Component::attach_run_loop(IRunLoop* run_loop) noexcept {
    std::lock_guard guard(main_mutex_);
    // The first run loop stays for the life of the instance and a later one is ignored, so there
    // is a single timer to unregister. The reference is taken after the registration succeeded,
    // hence terminate_locked releases exactly what was acquired.
    if (run_loop == nullptr || run_loop_ != nullptr) return;
    if (run_loop->registerTimer(&timer_, kRunLoopPeriodMs) != kResultOk) return;
    run_loop->addRef();
    run_loop_ = run_loop;
}

// ---- parameters and buses -----------------------------------------------------------------

void Component::read_params() {
    params_.clear();
    if (params_ext_ == nullptr || params_ext_->count == nullptr || params_ext_->get_info == nullptr) return;
    const std::uint32_t count = params_ext_->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
        Param param{};
        // A parameter whose info cannot be read is left out, so the indices the host sees run
        // without gaps over those that were read.
        if (!params_ext_->get_info(plugin_, i, &param.info)) continue;
        param.info.name[sizeof(param.info.name) - 1] = '\0';
        // The step count is the number of steps, not of values: a stepped parameter from 0 to 4
        // has 4 steps and five values. Continuous parameters and stepped ones with an empty range
        // get 0, which to_plain treats as continuous.
        const double range = param.info.max_value - param.info.min_value;
        param.step_count =
            (param.info.flags & CLAP_PARAM_IS_STEPPED) != 0 && range > 0 ? static_cast<int32>(std::lround(range)) : 0;
        // The default is a fallback for the current value. It stays if the plug-in cannot report
        // one in refresh_normalized_values.
        param.normalized = to_normalized(param, param.info.default_value);
        params_.push_back(param);
    }
    // Sorting by id is what allows the binary search in find_param. It also fixes the index under
    // which getParameterInfo presents a parameter, which can differ from the plug-in's own index.
    std::stable_sort(params_.begin(), params_.end(),
                     [](const Param& a, const Param& b) { return a.info.id < b.info.id; });
    refresh_normalized_values();
}

void Component::refresh_normalized_values() noexcept {
    if (params_ext_ == nullptr || params_ext_->get_value == nullptr) return;
    for (Param& param : params_) {
        double value = 0.0;
        // A parameter that the plug-in gives no value for keeps the one cached before. The cache
        // is what getParamNormalized answers from, so the host's reads do not call into the
        // plug-in.
        if (params_ext_->get_value(plugin_, param.info.id, &value)) param.normalized = to_normalized(param, value);
    }
}

void Component::read_buses() {
    inputs_.clear();
    outputs_.clear();
    if (ports_ext_ == nullptr || ports_ext_->count == nullptr || ports_ext_->get == nullptr) return;
    for (bool is_input : {true, false}) {
        const std::uint32_t count = ports_ext_->count(plugin_, is_input);
        for (std::uint32_t i = 0; i < count; ++i) {
            clap_audio_port_info_t port{};
            if (!ports_ext_->get(plugin_, i, is_input, &port)) continue;
            port.name[sizeof(port.name) - 1] = '\0';
            const bool main = (port.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            // Main buses start active, the sidechain starts switched off.
            (is_input ? inputs_ : outputs_).push_back(Bus{port.name, port.channel_count, main, main});
        }
    }
}

const Component::Param* Component::find_param(ParamID id) const noexcept {
    // Needs params_ sorted by id. The search finds the first id not below the key, so the id must
    // still be compared: with ids 3, 7 and 9, a search for 5 stops at 7 and gives null.
    auto it = std::lower_bound(params_.begin(), params_.end(), id,
                               [](const Param& p, ParamID key) { return p.info.id < key; });
    return it != params_.end() && it->info.id == id ? &*it : nullptr;
}

Component::Param* Component::find_param(ParamID id) noexcept {
    return const_cast<Param*>(static_cast<const Component*>(this)->find_param(id));
}

double Component::to_plain(const Param& param, double normalized) noexcept {
    // The negated comparison also catches NaN, which compares false with everything, and turns it
    // into 0. The value is then within 0 to 1 whatever the host sent.
    if (!(normalized >= 0.0)) normalized = 0.0;
    if (normalized > 1.0) normalized = 1.0;
    const double range = param.info.max_value - param.info.min_value;
    // Stepped values snap to the nearest whole step above the minimum. With a minimum of 0 and 4
    // steps, 0.6 gives round(2.4) = 2, so the plug-in receives 2 and not 2.4.
    if (param.step_count > 0) return param.info.min_value + std::round(normalized * param.step_count);
    return param.info.min_value + normalized * range;
}

double Component::to_normalized(const Param& param, double plain) noexcept {
    const double range = param.info.max_value - param.info.min_value;
    // An empty or NaN range would mean dividing by zero or worse, so such a parameter always sits
    // at 0. Otherwise the result is clamped: from -60 to 12, a plain value of -24 gives 36 / 72 =
    // 0.5, and 20 gives 1.
    if (!(range > 0.0)) return 0.0;
    const double normalized = (plain - param.info.min_value) / range;
    if (!(normalized >= 0.0)) return 0.0;
    return normalized > 1.0 ? 1.0 : normalized;
}

int32 Component::getParameterCount() noexcept {
    std::lock_guard guard(main_mutex_);
    return static_cast<int32>(params_.size());
}

tresult Component::getParameterInfo(int32 param_index, ParameterInfo& info) noexcept {
    std::lock_guard guard(main_mutex_);
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= params_.size()) return kInvalidArgument;
    const Param& param = params_[static_cast<std::size_t>(param_index)];
    std::memset(&info, 0, sizeof(info));
    info.id = param.info.id;
    utf8_to_utf16(param.info.name, info.title, 128);
    utf8_to_utf16(param.info.name, info.shortTitle, 128);
    info.units[0] = u'\0';
    info.stepCount = param.step_count;
    // Computed from the plug-in's default and not taken from param.normalized, which holds the
    // current value.
    info.defaultNormalizedValue = to_normalized(param, param.info.default_value);
    info.unitId = kRootUnitId;
    const auto flags = param.info.flags;
    int32 out = 0;
    if ((flags & CLAP_PARAM_IS_AUTOMATABLE) != 0) out |= ParameterInfo::kCanAutomate;
    if ((flags & CLAP_PARAM_IS_READONLY) != 0) out |= ParameterInfo::kIsReadOnly;
    if ((flags & CLAP_PARAM_IS_PERIODIC) != 0) out |= ParameterInfo::kIsWrapAround;
    if ((flags & CLAP_PARAM_IS_HIDDEN) != 0) out |= ParameterInfo::kIsHidden;
    if ((flags & CLAP_PARAM_IS_BYPASS) != 0) out |= ParameterInfo::kIsBypass;
    // A list needs discrete entries, so the enum flag counts only together with a step count above
    // 0.
    if ((flags & CLAP_PARAM_IS_ENUM) != 0 && param.step_count > 0) out |= ParameterInfo::kIsList;
    info.flags = out;
    return kResultOk;
}

tresult Component::getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) noexcept {
    std::lock_guard guard(main_mutex_);
    const Param* param = find_param(id);
    if (param == nullptr || string == nullptr) return kInvalidArgument;
    if (params_ext_->value_to_text == nullptr) return kNotImplemented;
    char text[128] = {};
    if (!params_ext_->value_to_text(plugin_, id, to_plain(*param, value_normalized), text, sizeof(text)))
        return kResultFalse;
    text[sizeof(text) - 1] = '\0';
    utf8_to_utf16(text, string, 128);
    return kResultOk;
}

tresult Component::getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) noexcept {
    std::lock_guard guard(main_mutex_);
    const Param* param = find_param(id);
    if (param == nullptr || string == nullptr) return kInvalidArgument;
    if (params_ext_->text_to_value == nullptr) return kNotImplemented;
    try {
        // The host's string comes without a length, so the conversion is given an upper bound of
        // 4096. It allocates and may throw, which the catch turns into a result code.
        const std::string text = utf16_to_utf8(string, 4096);
        double plain = 0.0;
        if (!params_ext_->text_to_value(plugin_, id, text.c_str(), &plain)) return kResultFalse;
        value_normalized = to_normalized(*param, plain);
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

ParamValue Component::normalizedParamToPlain(ParamID id, ParamValue value_normalized) noexcept {
    std::lock_guard guard(main_mutex_);
    const Param* param = find_param(id);
    return param != nullptr ? to_plain(*param, value_normalized) : 0.0;
}

ParamValue Component::plainParamToNormalized(ParamID id, ParamValue plain_value) noexcept {
    std::lock_guard guard(main_mutex_);
    const Param* param = find_param(id);
    return param != nullptr ? to_normalized(*param, plain_value) : 0.0;
}

ParamValue Component::getParamNormalized(ParamID id) noexcept {
    std::lock_guard guard(main_mutex_);
    const Param* param = find_param(id);
    return param != nullptr ? param->normalized : 0.0;
}

tresult Component::setParamNormalized(ParamID id, ParamValue value) noexcept {
    std::lock_guard guard(main_mutex_);
    Param* param = find_param(id);
    if (param == nullptr) return kInvalidArgument;
    // Out-of-range values and NaN are refused here, not clamped as in to_plain, so the cached
    // value stays within 0 to 1.
    if (!(value >= 0.0 && value <= 1.0)) return kInvalidArgument;
    param->normalized = value;
    // The host sends the value to the processor in its next process call as well, but a state
    // may be saved before that call: the plug-in gets the value from here, at once while
    // inactive, else at the next process or the next state save, whichever comes first.
    PendingValue& pending = pending_values_[static_cast<std::size_t>(param - params_.data())];
    // The value is written first and the flag then set with release order. take_pending_values
    // clears the flag with acquire order before it reads the value, so a set flag guarantees that
    // the value behind it is visible.
    pending.plain.store(to_plain(*param, value), std::memory_order_relaxed);
    pending.waiting.store(true, std::memory_order_release);
    unsure_of_controller_values_ = true;
    if (stage_ != Stage::active) hand_over_pending_values();
    return kResultOk;
}

// Moves the waiting controller values into in_events_, behind the events already counted. It
// neither locks nor allocates, since process calls it on the audio thread. The caller must own the
// event array: either it holds audio_side_ or the instance is inactive.
void Component::take_pending_values() noexcept {
    for (std::size_t i = 0; i < params_.size() && in_event_count_ < in_events_.size(); ++i) {
        PendingValue& pending = pending_values_[i];
        // The plain load skips idle slots cheaply, and the exchange then claims a waiting one. If
        // setParamNormalized stores a newer value between the exchange and the read below, it also
        // sets the flag again, so the newer value is sent once more and not lost.
        if (!pending.waiting.load(std::memory_order_relaxed) ||
            !pending.waiting.exchange(false, std::memory_order_acquire))
            continue;
        const Param& param = params_[i];
        clap_event_param_value_t& event = in_events_[in_event_count_++];
        event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = param.info.id;
        event.cookie = param.info.cookie;
        // Minus one for note, port, channel and key is CLAP's wildcard: the event addresses the
        // parameter as a whole and no single voice.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = pending.plain.load(std::memory_order_relaxed);
    }
}

// Brings the controller's values into the plug-in from the main thread, with main_mutex_ held by
// the caller. It flushes directly while inactive. While active it first gives process the chance
// to deliver them, and takes the audio side over if that does not happen in time. It may therefore
// block its caller for up to about two seconds before the takeover begins.
void Component::hand_over_pending_values() noexcept {
    // Set by setParamNormalized and cleared once delivery is certain. Without it each state save
    // during playback would wait for two process calls, even when no value had changed.
    if (!unsure_of_controller_values_) return;
    if (plugin_ == nullptr || pending_values_ == nullptr || params_ext_ == nullptr || params_ext_->flush == nullptr)
        return;
    const bool active = stage_ == Stage::active;
    if (active) {
        // While active the flush belongs to the audio side. While the host keeps processing,
        // the values reach the plug-in through process: wait until two whole calls have run
        // since now (the second began after every value waiting now was set) and nothing waits.
        using Clock = std::chrono::steady_clock;
        constexpr auto kIdle = std::chrono::milliseconds(250);  // no call in this long: the audio side is idle
        constexpr auto kLongest = std::chrono::seconds(2);
        const auto begin = Clock::now();
        // The counter rises at the end of a call. If it reads 100 here, a call may be running that
        // has already passed its take_pending_values; it ends as 101. The call that ends as 102
        // began later and saw all the values, hence the test for first + 2.
        const std::uint64_t first = processed_calls_.load(std::memory_order_acquire);
        std::uint64_t seen = first;
        auto last_progress = begin;
        for (;;) {
            const std::uint64_t now_calls = processed_calls_.load(std::memory_order_acquire);
            if (now_calls >= first + 2 && !any_value_waiting()) {
                unsure_of_controller_values_ = false;
                return;
            }
            const auto now = Clock::now();
            if (now_calls != seen) {
                seen = now_calls;
                last_progress = now;
            }
            // Two ways out of the wait: no call finished for 250 ms, or two seconds went by in
            // total. The second limit ends the wait even when calls keep coming but the condition
            // above is never met.
            if (now - last_progress >= kIdle || now - begin >= kLongest) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The audio side is idle: the main thread takes the flush over between two process
        // calls (a process call that comes meanwhile finds it taken and outputs silence; it
        // never waits). Taking it over waits for a call that is still running.
        std::uint8_t expected = kAudioSideFree;
        while (!audio_side_.compare_exchange_weak(expected, kAudioSideMain, std::memory_order_acquire)) {
            // A failed exchange writes the value it found into expected. It has to be reset, or
            // the next attempt would compare against the busy state and take the side from a
            // running process call.
            expected = kAudioSideFree;
            std::this_thread::yield();
        }
    }
    // The event array and its count are shared with process. They may be rewritten here because
    // the audio side is held, or because process returns early while the stage is not active.
    in_event_count_ = 0;
    take_pending_values();
    if (in_event_count_ > 0) params_ext_->flush(plugin_, &clap_in_events_, &clap_out_events_);
    in_event_count_ = 0;
    // The release pairs with the acquire in process, so the next audio call sees the count and
    // events as left here. In the inactive case the side was not taken and must not be given back.
    if (active) audio_side_.store(kAudioSideFree, std::memory_order_release);
    unsure_of_controller_values_ = false;
}

bool Component::any_value_waiting() const noexcept {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (pending_values_[i].waiting.load(std::memory_order_acquire)) return true;
    return false;
}

tresult Component::setComponentHandler(IComponentHandler* handler) noexcept {
    std::lock_guard guard(main_mutex_);
    if (handler == handler_) return kResultOk;
    // The new handler gains its reference before the old one loses its own. A null handler
    // detaches the present one, and setting the same handler again changes no count.
    if (handler != nullptr) handler->addRef();
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* Component::createView(FIDString name) noexcept {
    if (name == nullptr || std::string_view(name) != "editor") return nullptr;
    std::lock_guard guard(main_mutex_);
    // One editor at a time, embedded in an X11 window of the host.
    if (plugin_ == nullptr || view_ != nullptr || gui_ext_ == nullptr || gui_ext_->is_api_supported == nullptr ||
        gui_ext_->create == nullptr || gui_ext_->destroy == nullptr || gui_ext_->set_parent == nullptr ||
        gui_ext_->get_size == nullptr || !gui_ext_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false))
        return nullptr;
    // The thread that creates the view counts as the main thread from now on.
    // host_gui_request_resize compares against it to decide between asking the frame directly and
    // leaving the size to the main-thread work.
    main_thread_.store(std::this_thread::get_id());
    return new (std::nothrow) View(*this);
}

bool Component::resize_view(std::uint32_t width, std::uint32_t height) noexcept {
    // ViewRect has signed 32-bit edges, so a larger size would turn negative in the casts below.
    if (width > INT32_MAX || height > INT32_MAX) return false;
    View* view = nullptr;
    IPlugFrame* frame = nullptr;
    {
        std::lock_guard guard(main_mutex_);
        if (view_ == nullptr || (frame = view_->frame_ref()) == nullptr) return false;
        view = view_;
        // With the lock released, the host may drop its view or its frame during the call. The
        // references held on both keep them alive until resizeView has returned.
        view->addRef();
    }
    // The frame is called without the instance's lock (the helper thread alone keeps it, see
    // run_main_thread_work): it answers with onSize on this thread.
    ViewRect rect{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
    const bool accepted = frame->resizeView(view, &rect) == kResultOk;
    frame->release();
    view->release();
    return accepted;
}

// ---- IComponent ---------------------------------------------------------------------------

tresult Component::getControllerClassId(TUID /*class_id*/) noexcept {
    // No separate controller class: this object is its own controller.
    return kResultFalse;
}

tresult Component::setIoMode(IoMode /*mode*/) noexcept { return kNotImplemented; }

int32 Component::getBusCount(MediaType type, BusDirection dir) noexcept {
    std::lock_guard guard(main_mutex_);
    // Event buses are not offered, so a query for them gets a count of 0 instead of an error.
    if (type != kAudio || (dir != kInput && dir != kOutput)) return 0;
    return static_cast<int32>(buses(dir).size());
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept {
    std::lock_guard guard(main_mutex_);
    if (type != kAudio || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    const auto& list = buses(dir);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kInvalidArgument;
    const Bus& b = list[static_cast<std::size_t>(index)];
    std::memset(&bus, 0, sizeof(bus));
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = static_cast<int32>(b.channels);
    utf8_to_utf16(b.name, bus.name, 128);
    bus.busType = b.main ? kMain : kAux;
    bus.flags = b.main ? static_cast<uint32>(BusInfo::kDefaultActive) : 0u;
    return kResultOk;
}

tresult Component::getRoutingInfo(RoutingInfo& /*in_info*/, RoutingInfo& /*out_info*/) noexcept {
    return kNotImplemented;
}

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept {
    std::lock_guard guard(main_mutex_);
    if (type != kAudio || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    auto& list = buses(dir);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kInvalidArgument;
    // process reads the active flags without a lock, so they may change only while the instance is
    // inactive.
    if (stage_ == Stage::active) return kResultFalse;
    list[static_cast<std::size_t>(index)].active = state != 0;
    return kResultOk;
}

// Sizes everything process needs, so that the audio thread does not allocate. The silent input and
// the scratch output hold max_frames samples, and process refuses longer blocks to stay within
// them. A stereo input bus gets one row of two channel pointers, filled anew in each block.
// Running out of memory throws, and setActive catches it.
bool Component::allocate_process_buffers(std::uint32_t max_frames) {
    max_frames_ = max_frames;
    zeros_.assign(max_frames, 0.0f);
    discard_.assign(max_frames, 0.0f);
    in_channels_.assign(inputs_.size(), {});
    out_channels_.assign(outputs_.size(), {});
    clap_inputs_.assign(inputs_.size(), clap_audio_buffer_t{});
    clap_outputs_.assign(outputs_.size(), clap_audio_buffer_t{});
    for (std::size_t i = 0; i < inputs_.size(); ++i) in_channels_[i].assign(inputs_[i].channels, nullptr);
    for (std::size_t i = 0; i < outputs_.size(); ++i) out_channels_[i].assign(outputs_[i].channels, nullptr);
    return true;
}

tresult Component::setActive(TBool state) noexcept {
    std::unique_lock guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    if (state == 0) {
        if (stage_ == Stage::active) deactivate_locked();
        return kResultOk;
    }
    if (stage_ == Stage::active) return kResultOk;
    if (!has_setup_) return kNotInitialized;
    try {
        // Allocated before the plug-in is activated: if memory runs out, the plug-in has not been
        // activated and there is nothing to undo.
        allocate_process_buffers(static_cast<std::uint32_t>(setup_.maxSamplesPerBlock));
    } catch (...) {
        return kOutOfMemory;
    }
    // The host's offline processing is the plug-in's render mode; it takes effect at activation.
    if (render_ext_ != nullptr && render_ext_->set != nullptr)
        render_ext_->set(plugin_, setup_.processMode == kOffline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    // The plug-in is promised blocks of 1 up to maxSamplesPerBlock frames. process keeps to that,
    // since it sends an empty block through flush and rejects one that is too long.
    if (plugin_->activate == nullptr ||
        !plugin_->activate(plugin_, setup_.sampleRate, 1, static_cast<std::uint32_t>(setup_.maxSamplesPerBlock)))
        return kResultFalse;
    steady_time_ = 0;
    // This store publishes the buffers and the setup to the audio thread. process loads the stage
    // with acquire order before it touches them, so it must come after they are complete.
    stage_ = Stage::active;
    // A latency other than the one the host last read is announced here, on the host's own
    // thread, so that the host can take it into account before it starts processing.
    if (latency_ext_ != nullptr && latency_ext_->get != nullptr) {
        const std::uint32_t latency = latency_ext_->get(plugin_);
        // The exchange stores the new latency before the host is told, so a host that calls
        // getLatencySamples from within restartComponent gets the value being announced. An
        // unchanged latency causes no call.
        if (latency != reported_latency_.exchange(latency) && handler_ != nullptr)
            handler_->restartComponent(kLatencyChanged);
    }
    // the library's lock only without the instance's (see unregister_from_library)
    guard.unlock();
    library_.ensure_helper_started();
    return kResultOk;
}

// The caller holds main_mutex_ and has checked that the stage is active. CLAP wants
// stop_processing before deactivate, and the exchange skips it if processing never began or
// setProcessing has stopped it already.
void Component::deactivate_locked() noexcept {
    if (plugin_processing_.exchange(false) && plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
    processing_requested_ = false;
    if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
    stage_ = Stage::initialized;
}

tresult Component::set_component_state(IBStream* state) noexcept {
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    if (state == nullptr) return kInvalidArgument;
    if (state_ext_ == nullptr || state_ext_->load == nullptr) return kNotImplemented;
    // The stream object lives on this stack frame and is valid during load alone. The host's
    // stream travels in its ctx and is borrowed, so no reference is taken.
    const clap_istream_t stream{state, &stream_read};
    if (!state_ext_->load(plugin_, &stream)) return kResultFalse;
    // the restored values replace what the controller had set before
    for (std::size_t i = 0; i < params_.size(); ++i) pending_values_[i].waiting.store(false, std::memory_order_relaxed);
    // The controller's cache still holds the values from before the load, so it is read anew from
    // the plug-in.
    refresh_normalized_values();
    return kResultOk;
}

tresult Component::get_component_state(IBStream* state) noexcept {
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    if (state == nullptr) return kInvalidArgument;
    if (state_ext_ == nullptr || state_ext_->save == nullptr) return kNotImplemented;
    // the controller's last values are part of every saved state
    hand_over_pending_values();
    const clap_ostream_t stream{state, &stream_write};
    return state_ext_->save(plugin_, &stream) ? kResultOk : kResultFalse;
}

tresult Component::setComponentState(IBStream* /*state*/) noexcept {
    // The component side has already loaded this state into the plug-in; the controller only
    // takes over the plug-in's values.
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    refresh_normalized_values();
    return kResultOk;
}

tresult Component::set_controller_state(IBStream* /*state*/) noexcept {
    std::lock_guard guard(main_mutex_);
    // The controller has nothing of its own to store: its values are the plug-in's and travel with
    // the component state. Saving and loading here succeed without touching the stream.
    return stage_ == Stage::created ? kNotInitialized : kResultOk;
}

tresult Component::get_controller_state(IBStream* /*state*/) noexcept {
    std::lock_guard guard(main_mutex_);
    return stage_ == Stage::created ? kNotInitialized : kResultOk;
}

// ---- IAudioProcessor ----------------------------------------------------------------------

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                      int32 num_outs) noexcept {
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    if (stage_ == Stage::active) return kResultFalse;
    if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && inputs == nullptr) || (num_outs > 0 && outputs == nullptr))
        return kInvalidArgument;
    // The plug-in has one layout; any other arrangement is refused.
    if (static_cast<std::size_t>(num_ins) != inputs_.size() || static_cast<std::size_t>(num_outs) != outputs_.size())
        return kResultFalse;
    // Each bus must match its own channel count exactly. A host offering mono for a two-channel
    // bus is refused and can ask getBusArrangement for the layout that fits.
    for (int32 i = 0; i < num_ins; ++i)
        if (inputs[i] != arrangement_for(inputs_[static_cast<std::size_t>(i)].channels)) return kResultFalse;
    for (int32 i = 0; i < num_outs; ++i)
        if (outputs[i] != arrangement_for(outputs_[static_cast<std::size_t>(i)].channels)) return kResultFalse;
    return kResultTrue;
}

tresult Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept {
    std::lock_guard guard(main_mutex_);
    if (dir != kInput && dir != kOutput) return kInvalidArgument;
    const auto& list = buses(dir);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kInvalidArgument;
    arr = arrangement_for(list[static_cast<std::size_t>(index)].channels);
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 symbolic_sample_size) noexcept {
    return symbolic_sample_size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Component::getLatencySamples() noexcept {
    std::lock_guard guard(main_mutex_);
    // The plug-in knows its latency once activated; before that the last known value stands.
    if (stage_ == Stage::active && latency_ext_ != nullptr && latency_ext_->get != nullptr)
        reported_latency_ = latency_ext_->get(plugin_);
    return reported_latency_;
}

uint32 Component::getTailSamples() noexcept {
    std::lock_guard guard(main_mutex_);
    if (plugin_ == nullptr || tail_ext_ == nullptr || tail_ext_->get == nullptr) return kNoTail;
    const std::uint32_t tail = tail_ext_->get(plugin_);
    // CLAP treats a tail of INT32_MAX or more as endless, so such values map to VST3's own
    // constant. A tail of 48000 samples passes through unchanged.
    return tail >= static_cast<std::uint32_t>(INT32_MAX) ? kInfiniteTail : tail;
}

tresult Component::setupProcessing(ProcessSetup& setup) noexcept {
    std::lock_guard guard(main_mutex_);
    if (stage_ == Stage::created) return kNotInitialized;
    if (stage_ == Stage::active) return kResultFalse;
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    // The negated comparison refuses a NaN sample rate along with zero and negative ones, and
    // isfinite refuses infinity. setActive can thus cast the block size to unsigned without a
    // check.
    if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate))
        return kInvalidArgument;
    // The setup is merely stored. It takes effect at the next setActive, which is why a change is
    // refused while active.
    setup_ = setup;
    has_setup_ = true;
    return kResultOk;
}

tresult Component::setProcessing(TBool state) noexcept {
    std::lock_guard guard(main_mutex_);
    // Switching off an inactive instance succeeds, as there is nothing to stop, while switching it
    // on is an error.
    if (stage_ != Stage::active) return state != 0 ? kNotInitialized : kResultOk;
    processing_requested_ = state != 0;
    // The plug-in starts processing on the audio thread, in the first process call.
    if (state == 0 && plugin_processing_.exchange(false) && plugin_->stop_processing != nullptr)
        plugin_->stop_processing(plugin_);
    return kResultOk;
}

void Component::silence_outputs(ProcessData& data) noexcept {
    if (data.outputs == nullptr || data.numSamples <= 0) return;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        if (bus.channelBuffers32 == nullptr) continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (float* out = bus.channelBuffers32[c]; out != nullptr) std::fill(out, out + data.numSamples, 0.0f);
        // One bit for each silent channel: two channels give (1 << 2) - 1 = 3. From 64 channels on
        // the full mask is used directly, because shifting a 64-bit value by 64 is undefined.
        bus.silenceFlags = bus.numChannels >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bus.numChannels) - 1;
    }
}

// Runs on the audio thread without taking main_mutex_. It claims the audio side, gathers the
// parameter events, maps the host's buffers to the plug-in's fixed bus layout and runs the
// plug-in. The parameter and bus lists it reads must therefore stay unchanged while active.
tresult Component::process(ProcessData& data) noexcept {
    if (stage_.load(std::memory_order_acquire) != Stage::active) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    if (data.numSamples < 0 || static_cast<std::uint32_t>(data.numSamples) > max_frames_) return kInvalidArgument;
    if (data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;

    // The main thread may be handing over the controller's values to an idle plug-in: this
    // call does not wait for it, it outputs silence.
    std::uint8_t expected = kAudioSideFree;
    // The strong form is used because there is no retry: a spurious failure would silence a block
    // for no reason. Acquire order makes the writes of the side's previous holder visible.
    if (!audio_side_.compare_exchange_strong(expected, kAudioSideProcess, std::memory_order_acquire)) {
        silence_outputs(data);
        return kResultOk;
    }
    struct Release {
        std::atomic<std::uint8_t>& side;
        std::atomic<std::uint64_t>& calls;
        ~Release() {
            // Runs on each return below, failures included. The count rises before the side is
            // freed, so hand_over_pending_values sees the finished call no later than the free
            // side. The silent early return above is not counted, as it delivered no values.
            calls.fetch_add(1, std::memory_order_release);
            side.store(kAudioSideFree, std::memory_order_release);
        }
    } release_audio_side{audio_side_, processed_calls_};

    // The controller's values the plug-in has not had yet, then the last point of each of the
    // host's queues (which wins where both name a parameter), each as one event before the block.
    in_event_count_ = 0;
    take_pending_values();
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        // in_events_ has two places for each parameter. Ten parameters give 20 places, of which
        // the pending values fill at most 10, leaving 10 for the host's queues. The bound also
        // holds if a host sends more queues than that.
        for (int32 q = 0; q < queues && in_event_count_ < in_events_.size(); ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const int32 points = queue->getPointCount();
            int32 offset = 0;
            ParamValue value = 0.0;
            // Points lie in time order, so the last one is the value the block ends with. Its
            // offset is dropped, and the event goes out at time 0.
            if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk) continue;
            const Param* param = find_param(queue->getParameterId());
            if (param == nullptr) continue;
            clap_event_param_value_t& event = in_events_[in_event_count_++];
            event.header.size = sizeof(event);
            event.header.time = 0;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_PARAM_VALUE;
            event.header.flags = 0;
            event.param_id = param->info.id;
            event.cookie = param->info.cookie;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = to_plain(*param, value);
        }
    }

    // Hosts send empty blocks to pass on parameter changes alone. The plug-in gets them through
    // flush, without being started and without an audio block of zero frames.
    if (data.numSamples == 0) {
        if (params_ext_ != nullptr && params_ext_->flush != nullptr)
            params_ext_->flush(plugin_, &clap_in_events_, &clap_out_events_);
        return kResultOk;
    }

    // Done here because CLAP wants start_processing on the audio thread. If the plug-in refuses,
    // the flag stays false and the next call tries again.
    if (!plugin_processing_.load(std::memory_order_acquire)) {
        if (plugin_->start_processing != nullptr && !plugin_->start_processing(plugin_)) return kResultFalse;
        plugin_processing_.store(true, std::memory_order_release);
    }

    const auto frames = static_cast<std::uint32_t>(data.numSamples);
    // Buses the host left out or switched off read silence; missing outputs write to a scratch.
    for (std::size_t b = 0; b < inputs_.size(); ++b) {
        // A bus counts as given if it has at least the channels the plug-in expects, and surplus
        // ones are ignored. With fewer, the whole bus reads silence instead of mixing real and
        // missing channels.
        const bool given = static_cast<int32>(b) < data.numInputs && data.inputs != nullptr && inputs_[b].active &&
                           data.inputs[b].channelBuffers32 != nullptr &&
                           data.inputs[b].numChannels >= static_cast<int32>(inputs_[b].channels);
        for (std::size_t c = 0; c < in_channels_[b].size(); ++c) {
            float* host = given ? data.inputs[b].channelBuffers32[c] : nullptr;
            // Even within a given bus single channel pointers may be null, so the replacement is
            // chosen for each channel. Several channels may share the one block of zeros, since it
            // is meant for reading only.
            in_channels_[b][c] = host != nullptr ? host : zeros_.data();
        }
        clap_inputs_[b] = clap_audio_buffer_t{in_channels_[b].data(), nullptr,
                                              static_cast<std::uint32_t>(in_channels_[b].size()), 0, 0};
    }
    for (std::size_t b = 0; b < outputs_.size(); ++b) {
        const bool given = static_cast<int32>(b) < data.numOutputs && data.outputs != nullptr &&
                           data.outputs[b].channelBuffers32 != nullptr &&
                           data.outputs[b].numChannels >= static_cast<int32>(outputs_[b].channels);
        for (std::size_t c = 0; c < out_channels_[b].size(); ++c) {
            float* host = given ? data.outputs[b].channelBuffers32[c] : nullptr;
            // Missing output channels all share one scratch buffer. Their contents overwrite each
            // other, which does no harm as nobody reads them.
            out_channels_[b][c] = host != nullptr ? host : discard_.data();
        }
        clap_outputs_[b] = clap_audio_buffer_t{out_channels_[b].data(), nullptr,
                                               static_cast<std::uint32_t>(out_channels_[b].size()), 0, 0};
        // The flags are cleared because the plug-in is about to write the bus; a stale bit would
        // let the host skip real audio.
        if (given) data.outputs[b].silenceFlags = 0;
    }

    clap_process_t block{};
    block.steady_time = steady_time_;
    block.frames_count = frames;
    block.transport = nullptr;
    block.audio_inputs = clap_inputs_.data();
    block.audio_outputs = clap_outputs_.data();
    block.audio_inputs_count = static_cast<std::uint32_t>(clap_inputs_.size());
    block.audio_outputs_count = static_cast<std::uint32_t>(clap_outputs_.size());
    block.in_events = &clap_in_events_;
    block.out_events = &clap_out_events_;
    const clap_process_status status =
        plugin_->process != nullptr ? plugin_->process(plugin_, &block) : CLAP_PROCESS_ERROR;
    // Counts the frames since activation: blocks of 512 start at 0, 512, 1024. It advances after
    // an error as well, because the host's time has moved on too.
    steady_time_ += frames;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

// ---- event lists handed to the plug-in ----------------------------------------------------

std::uint32_t Component::in_events_size(const clap_input_events_t* list) noexcept {
    return static_cast<const Component*>(list->ctx)->in_event_count_;
}

const clap_event_header_t* Component::in_events_get(const clap_input_events_t* list, std::uint32_t index) noexcept {
    const auto* self = static_cast<const Component*>(list->ctx);
    // The header is the first member of the event, so the plug-in can cast this pointer to the
    // full event type. The pointer stays valid until the event array is filled again, and an index
    // past the count gives null.
    return index < self->in_event_count_ ? &self->in_events_[index].header : nullptr;
}

bool Component::out_events_push(const clap_output_events_t* list, const clap_event_header_t* event) noexcept {
    auto* self = static_cast<Component*>(list->ctx);
    // Events that the host's handler has no use for are reported as accepted. Returning false
    // would tell the plug-in that the list is out of room.
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    OutputEvent out;
    // The size is checked before the cast, as a shorter event under the same type would be read
    // past its end.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
        out = {OutputEvent::Kind::perform_edit, value->param_id, value->value};
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size >= sizeof(clap_event_param_gesture_t)) {
        const auto* gesture = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        out = {
            event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? OutputEvent::Kind::begin_edit : OutputEvent::Kind::end_edit,
            gesture->param_id, 0.0};
    } else {
        return true;  // nothing the host's handler takes
    }
    // The handler is not called from here, because the plug-in may push from the audio thread.
    // run_main_thread_work takes the events out later, and the result of the push goes back to the
    // plug-in.
    return self->out_ring_.push(out);
}

// ---- the CLAP host interface --------------------------------------------------------------

Component* Component::from_host(const clap_host_t* host) noexcept {
    return host != nullptr ? static_cast<Component*>(host->host_data) : nullptr;
}

const void* Component::host_get_extension(const clap_host_t* /*host*/, const char* id) noexcept {
    // The tables are static, so the pointers handed out stay valid for as long as the plug-in may
    // keep them. They hold no instance data: each callback finds its Component through the host
    // argument.
    static const clap_host_latency_t latency = {&Component::host_latency_changed};
    static const clap_host_params_t params = {&Component::host_params_rescan, &Component::host_params_clear,
                                              &Component::host_params_request_flush};
    static const clap_host_state_t state = {&Component::host_state_mark_dirty};
    static const clap_host_gui_t gui = {&Component::host_gui_resize_hints_changed, &Component::host_gui_request_resize,
                                        &Component::host_gui_request_show, &Component::host_gui_request_hide,
                                        &Component::host_gui_closed};
    if (id == nullptr) return nullptr;
    const std::string_view name(id);
    if (name == CLAP_EXT_LATENCY) return &latency;
    if (name == CLAP_EXT_PARAMS) return &params;
    if (name == CLAP_EXT_STATE) return &state;
    if (name == CLAP_EXT_GUI) return &gui;
    return nullptr;
}

void Component::host_request_restart(const clap_host_t* host) noexcept {
    if (Component* self = from_host(host)) self->request(kRestart);
}

void Component::host_request_process(const clap_host_t* /*host*/) noexcept {
    // The host processes continuously while active; nothing to ask for.
}

void Component::host_request_callback(const clap_host_t* host) noexcept {
    if (Component* self = from_host(host)) self->request(kCallback);
}

void Component::host_latency_changed(const clap_host_t* host) noexcept {
    if (Component* self = from_host(host)) self->request(kLatencyCheck);
}

void Component::host_params_rescan(const clap_host_t* host, clap_param_rescan_flags /*flags*/) noexcept {
    if (Component* self = from_host(host)) self->request(kRescan);
}

void Component::host_params_clear(const clap_host_t* /*host*/, clap_id /*id*/,
                                  clap_param_clear_flags /*flags*/) noexcept {}

void Component::host_params_request_flush(const clap_host_t* host) noexcept {
    if (Component* self = from_host(host)) self->request(kFlush);
}

void Component::host_state_mark_dirty(const clap_host_t* /*host*/) noexcept {}

// The host reads the resize hints again at its next canResize; VST3 has no call to announce them.
void Component::host_gui_resize_hints_changed(const clap_host_t* /*host*/) noexcept {}

bool Component::host_gui_request_resize(const clap_host_t* host, std::uint32_t width, std::uint32_t height) noexcept {
    Component* self = from_host(host);
    if (self == nullptr) return false;
    if (std::this_thread::get_id() == self->main_thread_.load()) return self->resize_view(width, height);
    // From another thread the frame is asked in the main-thread work; the last size wins.
    self->requested_size_.store(std::uint64_t{width} << 32 | height, std::memory_order_release);
    self->request(kResize);
    return true;
}

// An embedded view is shown and hidden by its host only; floating windows are not offered.
bool Component::host_gui_request_show(const clap_host_t* /*host*/) noexcept { return false; }
bool Component::host_gui_request_hide(const clap_host_t* /*host*/) noexcept { return false; }
void Component::host_gui_closed(const clap_host_t* /*host*/, bool /*was_destroyed*/) noexcept {}

// ---- main-thread work ---------------------------------------------------------------------

void Component::run_main_thread_work(bool from_helper) noexcept {
    static constexpr std::size_t kBatch = 256;
    OutputEvent events[kBatch];
    double normalized[kBatch];
    std::size_t count = 0;
    int32 restart = 0;
    IComponentHandler* handler = nullptr;
    bool resize = false;
    // The helper thread holds the library's instance lock while it serves an instance, and the
    // host's thread takes that lock while it holds the instance's lock (initialize, terminate).
    // So the helper only ever try-locks the instance's lock and keeps it for the frame and handler
    // calls too: the host's answers on this thread (onSize, reads of values) take it again
    // without waiting. The host's own thread calls the frame and the handler without it.
    std::unique_lock lock(main_mutex_, std::defer_lock);
    {
        if (from_helper) {
            // Giving up here loses nothing: the request bits and the ring have not been touched
            // yet, so a later run finds them.
            if (!lock.try_lock()) return;
        } else {
            lock.lock();
        }
        if (plugin_ == nullptr) return;
        // Takes all requests in one step. A bit raised after this, for example by the plug-in
        // inside on_main_thread, stays for the next run.
        const std::uint32_t pending = pending_.exchange(0, std::memory_order_acq_rel);
        resize = (pending & kResize) != 0;
        if ((pending & kCallback) != 0 && plugin_->on_main_thread != nullptr) plugin_->on_main_thread(plugin_);
        // While inactive nothing processes, so the plug-in's parameter changes are flushed here.
        if ((pending & kFlush) != 0 && stage_ != Stage::active && params_ext_ != nullptr &&
            params_ext_->flush != nullptr) {
            // An empty input list: this flush serves to collect what the plug-in wants to report,
            // which lands in out_ring_ and is drained just below.
            in_event_count_ = 0;
            params_ext_->flush(plugin_, &clap_in_events_, &clap_out_events_);
        }
        OutputEvent event;
        // The count is tested before the pop, so that a full batch does not take an event out and
        // drop it. Events beyond 256 stay in the ring for the next run.
        while (count < kBatch && out_ring_.pop(event)) {
            Param* param = find_param(event.param_id);
            if (param == nullptr) continue;
            if (event.kind == OutputEvent::Kind::perform_edit) {
                // The cache is updated together with the copy for the handler, so a host reading
                // the parameter back during performEdit gets the same value. normalized is filled
                // for edits alone and is not read for the begin and end of a gesture.
                param->normalized = to_normalized(*param, event.plain_value);
                normalized[count] = param->normalized;
            }
            events[count++] = event;
        }
        if ((pending & kRescan) != 0) {
            refresh_normalized_values();
            restart |= kParamValuesChanged;
        }
        bool latency_changed = false;
        if ((pending & (kLatencyCheck | kRestart)) != 0 && stage_ == Stage::active && latency_ext_ != nullptr &&
            latency_ext_->get != nullptr)
            latency_changed = latency_ext_->get(plugin_) != reported_latency_;
        // A restart request whose cause is a new latency becomes the lighter latency notice;
        // otherwise the host is asked to reload the component. reported_latency_ is left alone
        // here and changes when the host reads the latency or activates again.
        if (latency_changed)
            restart |= kLatencyChanged;
        else if ((pending & kRestart) != 0)
            restart |= kReloadComponent;
        handler = handler_;
        // The extra reference keeps the handler alive after the lock is released, even if the host
        // replaces it through setComponentHandler meanwhile.
        if (handler != nullptr) handler->addRef();
    }
    if (!from_helper) lock.unlock();
    if (resize) {
        const std::uint64_t size = requested_size_.load(std::memory_order_acquire);
        // The upper half is the width, and the cast to 32 bits keeps the lower half, the height.
        // This runs before the handler test, so a resize also works for a host that set no
        // handler.
        resize_view(static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size));
    }
    // The host's handler is called without the instance's lock, so it may call back freely.
    if (handler == nullptr) return;
    // Replayed in the order the plug-in pushed them, so that a value change stays between the
    // begin and the end of its gesture. The restart flags follow after the edits, in one combined
    // call.
    for (std::size_t i = 0; i < count; ++i) {
        switch (events[i].kind) {
            case OutputEvent::Kind::begin_edit: handler->beginEdit(events[i].param_id); break;
            case OutputEvent::Kind::perform_edit: handler->performEdit(events[i].param_id, normalized[i]); break;
            case OutputEvent::Kind::end_edit: handler->endEdit(events[i].param_id); break;
        }
    }
    if (restart != 0) handler->restartComponent(restart);
    handler->release();
}

}  // namespace kesmor::vst3
