// The plug-in record and its extensions around a processor. Every entry point checks the call
// order before it forwards (a call in the wrong state gets the interface's failure value) and
// turns any exception into that failure value.

#include "kesmor/framework/plugin_instance.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "clap/ext/audio-ports-config.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/remote-controls.h"
#include "clap/ext/render.h"
#include "clap/ext/state.h"
#include "clap/ext/tail.h"
#include "kesmor/framework/clap_gui.hpp"
#include "kesmor/framework/flush_to_zero.hpp"
#include "kesmor/framework/gui_param_queue.hpp"
#include "kesmor/framework/logger.hpp"
#include "kesmor/framework/task_executor.hpp"
#include "kesmor/params/host_state.hpp"

namespace kesmor::framework {

namespace {

using plugin::ParamId;
using plugin::ParamKind;

constexpr std::uint32_t kMaxPortChannels = 8;      // more host channels than this are ignored
constexpr std::size_t kMaxStateBytes = 16u << 20;  // a larger saved state is refused
constexpr std::uint32_t kPortChannels = 2;         // every port is stereo
constexpr clap_id kMainInputId = 0;
constexpr clap_id kSidechainInputId = 1;
constexpr clap_id kMainOutputId = 0;
constexpr clap_id kPortsConfigId = 0;
constexpr const char* kPortsConfigName = "Stereo with sidechain";
constexpr std::uint32_t kParamsPerPage = CLAP_REMOTE_CONTROLS_COUNT;

// Call-order state. init, activate and start_processing each move one step forward;
// stop_processing and deactivate each move one step back. A step asked for from another stage is
// refused or ignored, so deactivate has no effect while the stage is still Processing.
enum class Stage : std::uint8_t { Created, Initialized, Active, Processing };

// Copies `text` into a fixed-size field, cut at a whole UTF-8 character, always NUL-terminated.
void copy_text(char* dst, std::size_t capacity, std::string_view text) noexcept {
    if (capacity == 0) return;
    // One byte is kept for the terminator. With capacity 4 and the four bytes of "abé", n starts
    // at 3, where text[3] is the second byte of é; the loop steps back to 2, the start of that
    // character, and "ab" is stored.
    std::size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Ids double as positions in the parameter table, so a range check is enough. It also rejects
// CLAP_INVALID_ID, the largest 32-bit value.
bool is_param(clap_id id) noexcept { return id < plugin::kParamCount; }

// Ties the C record held by the host to the processor, parameters, task executor and editor. Host
// calls enter through the static c_ functions, which recover the instance from plugin_data and
// forward to a member. Audio passes from process through run_piece to the processor. Host events
// and state loading write params_, which is also the source of the values reported for editor
// changes. c_destroy deletes the object, so it has to be created with new.
class Instance final : public InitContext {
public:
    Instance(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, PluginParts parts)
        : host_(host), params_(std::move(parts.params)), processor_(std::move(parts.processor)) {
        record_.desc = descriptor;
        record_.plugin_data = this;
        record_.init = &Instance::c_init;
        record_.destroy = &Instance::c_destroy;
        record_.activate = &Instance::c_activate;
        record_.deactivate = &Instance::c_deactivate;
        record_.start_processing = &Instance::c_start_processing;
        record_.stop_processing = &Instance::c_stop_processing;
        record_.reset = &Instance::c_reset;
        record_.process = &Instance::c_process;
        record_.get_extension = &Instance::c_get_extension;
        record_.on_main_thread = &Instance::c_on_main_thread;
        // The executor keeps the processor's background handle until its thread has stopped, so
        // whatever the handle owns outlives the last task. The parameter queue comes next because
        // the editor factory needs it. An empty factory, or one returning null, leaves editor_
        // null, and the GUI extension is then not offered.
        tasks_ = std::make_unique<TaskExecutor>(processor_->background_handle());
        gui_ = std::make_unique<GuiParamQueue>(params_, [this] { request_flush(); });
        if (parts.editor)
            if (std::unique_ptr<PluginEditor> editor = parts.editor(*gui_))
                editor_ = std::make_unique<ClapEditor>(host_, std::move(editor));
    }

    ~Instance() {
        editor_.reset();     // the editor window closes first
        tasks_->shutdown();  // no background task runs while the processor goes away
        processor_.reset();
    }

    const clap_plugin_t* record() const noexcept { return &record_; }
    GuiParamQueue& gui() noexcept { return *gui_; }

    // The cast trusts plugin_data to be an Instance. Where a record may come from elsewhere, owns
    // has to be asked first.
    static Instance* from(const clap_plugin_t* plugin) noexcept {
        if (plugin == nullptr || plugin->plugin_data == nullptr) return nullptr;
        return static_cast<Instance*>(plugin->plugin_data);
    }

    // Whether `plugin` is a record made by this framework.
    static bool owns(const clap_plugin_t* plugin) noexcept {
        // The address of c_init serves as the mark of this class; the function is compared, not
        // called.
        return plugin != nullptr && plugin->plugin_data != nullptr && plugin->init == &Instance::c_init;
    }

    // Only notes the value. Queries keep seeing the old latency until publish_latency moves it
    // into latency_.
    void set_latency(std::uint32_t samples) noexcept override { pending_latency_ = samples; }

private:
    // ---- lifecycle --------------------------------------------------------------------------

    bool init() {
        // The host is first queried here and not in the constructor, because CLAP does not allow
        // host callbacks before init. An extension the host lacks leaves a null pointer, which the
        // later users test before calling. A second init fails on this stage check.
        if (stage_ != Stage::Created) return false;
        if (host_->get_extension != nullptr) {
            host_latency_ = static_cast<const clap_host_latency_t*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
            host_params_ = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        }
        stage_ = Stage::Initialized;
        return true;
    }

    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
        if (stage_ != Stage::Initialized) return false;
        // Written as a negated comparison so that NaN is refused too: NaN > 0.0 is false. Infinity
        // passes that test and is stopped by isfinite.
        if (!(sample_rate > 0.0) || !std::isfinite(sample_rate) || max_frames == 0) return false;
        BufferSettings settings;
        settings.sample_rate = static_cast<float>(sample_rate);
        // A minimum of zero leaves the default from BufferSettings in place.
        if (min_frames > 0) settings.min_block_size = min_frames;
        settings.max_block_size = max_frames;
        settings.mode = next_mode_.load();
        {
            std::lock_guard guard(plugin_lock_);
            // Seeded with the current latency, so an initialize that does not call set_latency
            // counts as no change.
            pending_latency_ = latency_.load();
            processor_->initialize(settings, *this);
        }
        // Reached only when initialize did not throw. After an exception the stage is still
        // Initialized and the former settings are kept, so the host can try to activate again.
        last_activation_ = settings;
        // Called after the lock is released: the host may call back into the plug-in from its
        // latency callback, and plugin_lock_ is not recursive.
        publish_latency(/*during_activation=*/true);
        stage_ = Stage::Active;
        return true;
    }

    // Taking the lock and dropping it at once waits for a piece or reset still running on another
    // thread before the stage changes.
    void deactivate() {
        if (stage_ != Stage::Active) return;
        { std::lock_guard guard(plugin_lock_); }
        stage_ = Stage::Initialized;
    }

    // The processor is reset before the stage becomes Processing, so process refuses blocks until
    // that is done. If the reset throws, the stage remains Active and the host receives false.
    bool start_processing() {
        if (stage_ != Stage::Active) return false;
        {
            std::lock_guard guard(plugin_lock_);
            ScopedFlushToZero ftz;
            processor_->reset();
        }
        stage_ = Stage::Processing;
        return true;
    }

    void stop_processing() {
        if (stage_ == Stage::Processing) stage_ = Stage::Active;
    }

    // Accepted both while processing and while merely active. The lock keeps the reset from
    // falling in the middle of a piece.
    void reset() {
        if (stage_ != Stage::Active && stage_ != Stage::Processing) return;
        std::lock_guard guard(plugin_lock_);
        ScopedFlushToZero ftz;
        processor_->reset();
    }

    // Latency of the last initialize; tells the host when it changed. During an activation the
    // host is told directly; elsewhere it is asked for a restart, after which it re-reads it.
    void publish_latency(bool during_activation) {
        // The exchange stores the new value before the host is told, so a host that queries from
        // inside the callback reads the new one. Going from 0 to 512 notifies once; a later
        // initialize that gives 512 again returns at the next line.
        const std::uint32_t previous = latency_.exchange(pending_latency_);
        if (previous == pending_latency_) return;
        if (during_activation) {
            if (host_latency_ != nullptr && host_latency_->changed != nullptr) host_latency_->changed(host_);
        } else if (host_->request_restart != nullptr) {
            host_->request_restart(host_);
        }
    }

    // ---- audio ------------------------------------------------------------------------------

    void apply_event(const clap_event_header_t* event) noexcept {
        // Ids in other event spaces have their own meaning, so the type is looked at only after
        // the space matches.
        if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        // The size is checked before the cast, so a truncated event is not read past its end.
        // Event types other than parameter values are ignored.
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
            if (is_param(value->param_id))
                params_->set_plain(static_cast<ParamId>(value->param_id), static_cast<float>(value->value));
        }
    }

    // Reports the editor's queued gestures to the host, applying each value first.
    void drain_gui(const clap_output_events_t* out) noexcept {
        gui_->drain([&](const GuiParamEvent& event) {
            // Without a usable output list the event is still taken from the queue, but nothing is
            // reported.
            if (out == nullptr || out->try_push == nullptr) return;
            const auto id = static_cast<clap_id>(event.param);
            if (event.kind == GuiEventKind::Set) {
                clap_event_param_value_t value{};
                // Time 0 places the event at the start of the block. The -1 fields below are
                // CLAP's wildcards: the change applies to the whole plug-in, not to one note,
                // port, channel or key.
                value.header = {sizeof(value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                value.param_id = id;
                value.cookie = nullptr;
                value.note_id = -1;
                value.port_index = -1;
                value.channel = -1;
                value.key = -1;
                // The queued event carries a normalized value while CLAP expects the plain one, so
                // the value is read back from the parameters.
                value.value = params_->plain(event.param);
                out->try_push(out, &value.header);
            } else {
                clap_event_param_gesture_t gesture{};
                const auto type = static_cast<std::uint16_t>(
                    event.kind == GuiEventKind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END);
                gesture.header = {sizeof(gesture), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
                gesture.param_id = id;
                out->try_push(out, &gesture.header);
            }
        });
    }

    clap_process_status process(const clap_process_t* p) noexcept {
        // The stage check also guarantees that activate has run, so last_activation_ is set
        // whenever the code below is reached.
        if (stage_ != Stage::Processing || p == nullptr) return CLAP_PROCESS_ERROR;
        ScopedFlushToZero ftz;
        // Drained before the host's events are applied, so a host event for the same parameter in
        // this block has the last word.
        drain_gui(p->out_events);

        const std::uint32_t frames = p->frames_count;
        const clap_audio_buffer_t* out = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
        const clap_audio_buffer_t* in = p->audio_inputs_count > 0 ? p->audio_inputs : nullptr;
        const clap_audio_buffer_t* side = p->audio_inputs_count > 1 ? p->audio_inputs + 1 : nullptr;

        // main slices: the host's output channels, holding a copy of its main input
        std::uint32_t main_count = 0;
        // Only the leading usable channels count: the first null channel pointer ends the count,
        // even if later ones are set. With no output buffer main_count stays 0, and neither the
        // copy nor run_piece touches out.
        if (out != nullptr && out->data32 != nullptr) {
            const std::uint32_t wanted = std::min(out->channel_count, kMaxPortChannels);
            while (main_count < wanted && out->data32[main_count] != nullptr) ++main_count;
        }
        // The processor works in place on the output, so the input has to be there first. With a
        // mono input and a stereo output, channel 0 is copied and channel 1 filled with zeros. A
        // host that passes the same buffer for both needs no copy.
        for (std::uint32_t c = 0; c < main_count; ++c) {
            float* dst = out->data32[c];
            const float* src =
                (in != nullptr && in->data32 != nullptr && c < in->channel_count) ? in->data32[c] : nullptr;
            if (src == nullptr)
                std::fill(dst, dst + frames, 0.0f);
            else if (src != dst)
                std::memmove(dst, src, sizeof(float) * frames);
        }
        std::uint32_t side_count = 0;
        if (side != nullptr && side->data32 != nullptr) {
            const std::uint32_t wanted = std::min(side->channel_count, kMaxPortChannels);
            while (side_count < wanted && side->data32[side_count] != nullptr) ++side_count;
        }

        const clap_input_events_t* events = p->in_events;
        // An absent or incomplete event list counts as empty.
        const std::uint32_t event_count =
            (events != nullptr && events->size != nullptr && events->get != nullptr) ? events->size(events) : 0;
        const std::uint32_t max_piece = last_activation_ ? last_activation_->max_block_size : frames;

        ProcessStatus status = ProcessStatus::Normal;
        std::uint32_t next_event = 0;
        std::uint32_t start = 0;
        // Each pass handles the span from start to end. Take 512 frames with a parameter event at
        // 100, a transport event at 256 and a parameter event at 300. The first pass applies the
        // event at 100, stops at 256 and renders frames 0 to 255; the second skips the transport
        // event, applies the one at 300 and renders 256 to 511. A parameter change therefore takes
        // effect from the start of its span, not at its own time.
        for (;;) {
            // apply events up to the next transport event inside the block; it ends this piece
            std::uint32_t end = frames;
            while (next_event < event_count) {
                const clap_event_header_t* event = events->get(events, next_event);
                // The strict comparison with start lets the next pass step over the transport
                // event that ended this one; without it the loop would stop at the same event
                // forever. A second transport event at the same time causes no further split.
                if (event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                    event->type == CLAP_EVENT_TRANSPORT && event->time > start && event->time < frames) {
                    end = event->time;
                    break;
                }
                apply_event(event);
                ++next_event;
            }
            // a host block longer than it promised at activation is cut to the promised size
            for (std::uint32_t piece = start; piece < end;) {
                // With a promised maximum of 256, a span of 600 frames runs as 256, 256 and 88.
                // The lower bound of 1 keeps piece advancing.
                const std::uint32_t length = std::min(end - piece, std::max<std::uint32_t>(max_piece, 1));
                // A failing piece marks the whole block as failed, but the remaining pieces still
                // run. A block of zero frames applies its events and never gets here.
                if (run_piece(out, main_count, side, side_count, piece, length) == ProcessStatus::Error)
                    status = ProcessStatus::Error;
                piece += length;
            }
            if (end >= frames) break;
            start = end;
        }
        // On success the host is asked to keep processing until the output falls quiet.
        return status == ProcessStatus::Normal ? CLAP_PROCESS_CONTINUE_IF_NOT_QUIET : CLAP_PROCESS_ERROR;
    }

    ProcessStatus run_piece(const clap_audio_buffer_t* out, std::uint32_t main_count, const clap_audio_buffer_t* side,
                            std::uint32_t side_count, std::uint32_t start, std::uint32_t length) noexcept {
        // Pointer arrays on the stack, shifted to the start of the piece, spare the audio thread
        // an allocation. The blocks they describe are valid only during this call.
        float* main[kMaxPortChannels] = {};
        const float* aux_channels[kMaxPortChannels] = {};
        for (std::uint32_t c = 0; c < main_count; ++c) main[c] = out->data32[c] + start;
        for (std::uint32_t c = 0; c < side_count; ++c) aux_channels[c] = side->data32[c] + start;
        const AuxInput aux{std::span<const float* const>(aux_channels, side_count)};
        ProcessBlock block;
        block.main = std::span<float* const>(main, main_count);
        block.frames = length;
        // A null aux means the host gave no sidechain port. A port without usable channels gives
        // an empty span instead, so the processor can tell the two apart.
        block.aux = side != nullptr ? &aux : nullptr;
        // Locked for each piece and not for the whole block, so a reset or state load waiting on
        // another thread can get in between pieces.
        std::lock_guard guard(plugin_lock_);
        return processor_->process(block, *tasks_);
    }

    // ---- parameters -------------------------------------------------------------------------

    bool param_info(std::uint32_t index, clap_param_info_t* info) const noexcept {
        if (info == nullptr || index >= plugin::kParamCount) return false;
        const plugin::ParamDescriptor& d = plugin::kParamDescriptors[index];
        // Clears every field first, so text fields are padded with zeros and nothing undefined
        // reaches the host.
        std::memset(info, 0, sizeof(*info));
        info->id = static_cast<clap_id>(d.param);
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // An enumerated parameter gets both flags, since its values are whole steps as well; other
        // kinds that are not Float get only the stepped one.
        if (d.kind != ParamKind::Float) info->flags |= CLAP_PARAM_IS_STEPPED;
        if (d.kind == ParamKind::Enumerated) info->flags |= CLAP_PARAM_IS_ENUM;
        info->cookie = nullptr;
        copy_text(info->name, sizeof(info->name), d.name);
        info->module[0] = '\0';
        info->min_value = d.min;
        info->max_value = d.max;
        info->default_value = d.default_value;
        return true;
    }

    // The route for parameter changes when no audio block carries them. Host events are applied
    // before the editor queue is drained, the reverse of the order in process. Before init the
    // call does nothing and the queue keeps its events.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
        if (stage_ == Stage::Created) return;
        if (in != nullptr && in->size != nullptr && in->get != nullptr) {
            const std::uint32_t count = in->size(in);
            for (std::uint32_t i = 0; i < count; ++i) apply_event(in->get(in, i));
        }
        drain_gui(out);
    }

    // The parameter queue calls this after a push. Before init, or with a host that lacks the
    // callback, nothing is asked, and the events wait for the next process or flush.
    void request_flush() {
        if (host_params_ != nullptr && host_params_->request_flush != nullptr) host_params_->request_flush(host_);
    }

    // ---- state ------------------------------------------------------------------------------

    bool save(const clap_ostream_t* stream) {
        if (stage_ == Stage::Created || stream == nullptr || stream->write == nullptr) return false;
        // The text is complete before the first write, so parameter changes made while the stream
        // is being written do not reach it.
        const std::string text = plugin::HostState::snapshot(*params_).to_json();
        std::size_t written = 0;
        // A stream may take less than it is offered. If 5000 bytes are offered and 4096 accepted,
        // the next round offers the remaining 904. Zero counts as failure, as the loop would
        // otherwise not advance.
        while (written < text.size()) {
            const std::int64_t n = stream->write(stream, text.data() + written, text.size() - written);
            if (n <= 0) return false;
            written += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Works in two halves: read and parse everything, then apply it. A stream error, an oversized
    // text or a parse failure returns before the parameters are touched, so the current settings
    // survive.
    bool load(const clap_istream_t* stream) {
        if (stage_ == Stage::Created || stream == nullptr || stream->read == nullptr) return false;
        std::string text;
        char chunk[4096];
        for (;;) {
            const std::int64_t n = stream->read(stream, chunk, sizeof(chunk));
            // more than was asked for cannot have landed in the buffer: a broken stream
            if (n < 0 || n > static_cast<std::int64_t>(sizeof(chunk))) return false;
            if (n == 0) break;
            // Checked before appending, so the text never grows past the limit; exactly 16 MiB is
            // still accepted.
            if (text.size() + static_cast<std::size_t>(n) > kMaxStateBytes) return false;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        auto state = plugin::HostState::from_json(text);
        if (!state.ok()) {
            log(LogLevel::Warn, "framework", "refused a saved state: " + state.error());
            return false;
        }
        state.value().restore_into(*params_);
        // a restored editor size outside the window's bounds opens at the nearest allowed size
        if (editor_) editor_->gui().restore_size();
        // last_activation_ survives deactivate, so a load into a stopped instance initializes the
        // processor as well. Before the first activation there are no settings to use, and the
        // next activate picks up the restored parameters.
        if (last_activation_) {
            // the restored settings take effect at once, as after an activation
            std::lock_guard guard(plugin_lock_);
            pending_latency_ = latency_.load();
            // Reuses the mode of the last activation; a render mode chosen since then still waits
            // for the next activate.
            processor_->initialize(*last_activation_, *this);
            ScopedFlushToZero ftz;
            processor_->reset();
        }
        // Kept outside the block above so that the lock is free when the host is called.
        if (last_activation_) publish_latency(/*during_activation=*/false);
        // The values changed without events, so the host is told to read them again.
        if (host_params_ != nullptr && host_params_->rescan != nullptr)
            host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // ---- extension tables -------------------------------------------------------------------

    template <typename R, typename F>
    static R guarded(const clap_plugin_t* plugin, R failure, F&& body) noexcept {
        // R is the type of the failure value, and the body's result must convert to it. Entries
        // that return nothing to the host pass 0 and return 0 to fit the same template.
        Instance* self = from(plugin);
        if (self == nullptr) return failure;
        try {
            return body(*self);
        } catch (...) {
            return failure;
        }
    }

    static bool c_init(const clap_plugin_t* p) noexcept {
        return guarded(p, false, [](Instance& s) { return s.init(); });
    }
    // The record is a member of the instance, so the host's pointer is dead after this. A null
    // plugin deletes nothing.
    static void c_destroy(const clap_plugin_t* p) noexcept { delete from(p); }
    static bool c_activate(const clap_plugin_t* p, double rate, std::uint32_t min_frames,
                           std::uint32_t max_frames) noexcept {
        return guarded(p, false, [&](Instance& s) { return s.activate(rate, min_frames, max_frames); });
    }
    static void c_deactivate(const clap_plugin_t* p) noexcept {
        guarded(p, 0, [](Instance& s) {
            s.deactivate();
            return 0;
        });
    }
    static bool c_start_processing(const clap_plugin_t* p) noexcept {
        return guarded(p, false, [](Instance& s) { return s.start_processing(); });
    }
    static void c_stop_processing(const clap_plugin_t* p) noexcept {
        guarded(p, 0, [](Instance& s) {
            s.stop_processing();
            return 0;
        });
    }
    static void c_reset(const clap_plugin_t* p) noexcept {
        guarded(p, 0, [](Instance& s) {
            s.reset();
            return 0;
        });
    }
    // process is noexcept itself, so this entry adds only the check for a missing instance.
    static clap_process_status c_process(const clap_plugin_t* p, const clap_process_t* process) noexcept {
        Instance* self = from(p);
        return self != nullptr ? self->process(process) : CLAP_PROCESS_ERROR;
    }
    static void c_on_main_thread(const clap_plugin_t*) noexcept {}
    static const void* c_get_extension(const clap_plugin_t* p, const char* id) noexcept;
    // Asks owns before casting, so a foreign record yields null, as does an instance without an
    // editor.
    static ClapGui* find_gui(const clap_plugin_t* p) noexcept {
        Instance* self = owns(p) ? from(p) : nullptr;
        return self != nullptr && self->editor_ ? &self->editor_->gui() : nullptr;
    }

    // audio ports
    static std::uint32_t c_ports_count(const clap_plugin_t* p, bool is_input) noexcept {
        return from(p) != nullptr ? (is_input ? 2u : 1u) : 0u;
    }
    static bool c_ports_get(const clap_plugin_t* p, std::uint32_t index, bool is_input,
                            clap_audio_port_info_t* info) noexcept {
        if (from(p) == nullptr || info == nullptr) return false;
        // Inputs have indices 0 and 1, the output only index 0.
        if (is_input ? index > 1 : index > 0) return false;
        std::memset(info, 0, sizeof(*info));
        info->channel_count = kPortChannels;
        info->port_type = CLAP_PORT_STEREO;
        if (is_input && index == 1) {
            info->id = kSidechainInputId;
            copy_text(info->name, sizeof(info->name), "Sidechain");
            info->flags = 0;
            // The sidechain is read separately and has no output to share a buffer with.
            info->in_place_pair = CLAP_INVALID_ID;
        } else {
            info->id = is_input ? kMainInputId : kMainOutputId;
            copy_text(info->name, sizeof(info->name), is_input ? "Input" : "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            // Main input and main output name each other, which allows the host to pass one buffer
            // for both. Their ids may both be 0 because inputs and outputs are numbered
            // separately.
            info->in_place_pair = is_input ? kMainOutputId : kMainInputId;
        }
        return true;
    }

    // audio ports config
    static std::uint32_t c_config_count(const clap_plugin_t* p) noexcept { return from(p) != nullptr ? 1u : 0u; }
    static bool c_config_get(const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) noexcept {
        if (from(p) == nullptr || config == nullptr || index != 0) return false;
        std::memset(config, 0, sizeof(*config));
        config->id = kPortsConfigId;
        copy_text(config->name, sizeof(config->name), kPortsConfigName);
        config->input_port_count = 2;
        config->output_port_count = 1;
        config->has_main_input = true;
        config->main_input_channel_count = kPortChannels;
        config->main_input_port_type = CLAP_PORT_STEREO;
        config->has_main_output = true;
        config->main_output_channel_count = kPortChannels;
        config->main_output_port_type = CLAP_PORT_STEREO;
        return true;
    }
    static bool c_config_select(const clap_plugin_t* p, clap_id config_id) noexcept {
        // With a single configuration there is nothing to switch: the call only confirms the id,
        // and refuses while the plug-in is active, when CLAP does not allow a port change.
        const Instance* self = from(p);
        return self != nullptr && config_id == kPortsConfigId && self->stage_ != Stage::Active &&
               self->stage_ != Stage::Processing;
    }

    // latency, tail
    static std::uint32_t c_latency_get(const clap_plugin_t* p) noexcept {
        // Gives the last published value, which is 0 until an initialize has set another.
        const Instance* self = from(p);
        return self != nullptr ? self->latency_.load() : 0u;
    }
    static std::uint32_t c_tail_get(const clap_plugin_t*) noexcept { return 0; }

    // params
    static std::uint32_t c_params_count(const clap_plugin_t* p) noexcept {
        return from(p) != nullptr ? static_cast<std::uint32_t>(plugin::kParamCount) : 0u;
    }
    static bool c_params_info(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) noexcept {
        const Instance* self = from(p);
        return self != nullptr && self->param_info(index, info);
    }
    static bool c_params_value(const clap_plugin_t* p, clap_id id, double* value) noexcept {
        const Instance* self = from(p);
        // The id is checked before the cast to ParamId, and on failure the caller's value is left
        // untouched.
        if (self == nullptr || value == nullptr || !is_param(id)) return false;
        *value = self->params_->plain(static_cast<ParamId>(id));
        return true;
    }
    static bool c_params_to_text(const clap_plugin_t* p, clap_id id, double value, char* buffer,
                                 std::uint32_t capacity) noexcept {
        // The instance serves only to prove the record is valid; the text depends on the id and
        // value alone. Text longer than the buffer is cut and still counts as success.
        return guarded(p, false, [&](Instance&) {
            if (buffer == nullptr || capacity == 0 || !is_param(id)) return false;
            copy_text(buffer, capacity, plugin::value_to_text(static_cast<ParamId>(id), static_cast<float>(value)));
            return true;
        });
    }
    static bool c_params_from_text(const clap_plugin_t* p, clap_id id, const char* text, double* value) noexcept {
        return guarded(p, false, [&](Instance&) {
            if (text == nullptr || value == nullptr || !is_param(id)) return false;
            const auto parsed = plugin::text_to_value(static_cast<ParamId>(id), text);
            // Text that cannot be parsed leaves the caller's value as it was.
            if (!parsed) return false;
            *value = *parsed;
            return true;
        });
    }
    static void c_params_flush(const clap_plugin_t* p, const clap_input_events_t* in,
                               const clap_output_events_t* out) noexcept {
        Instance* self = from(p);
        if (self != nullptr) self->flush(in, out);
    }

    // remote controls: the parameters in table order, eight to a page
    static std::uint32_t c_remote_count(const clap_plugin_t* p) noexcept {
        if (from(p) == nullptr) return 0;
        // Rounds up so that a partly filled page counts. Seventeen parameters at eight to a page
        // give (17 + 7) / 8 = 3 pages, the last holding one parameter.
        return static_cast<std::uint32_t>((plugin::kParamCount + kParamsPerPage - 1) / kParamsPerPage);
    }
    static bool c_remote_get(const clap_plugin_t* p, std::uint32_t page_index,
                             clap_remote_controls_page_t* page) noexcept {
        // A null plugin has a page count of 0, so this comparison refuses it for every index.
        if (page == nullptr || page_index >= c_remote_count(p)) return false;
        std::memset(page, 0, sizeof(*page));
        page->page_id = page_index;
        char name[32];
        std::snprintf(name, sizeof(name), "Parameters %u", static_cast<unsigned>(page_index + 1));
        copy_text(page->page_name, sizeof(page->page_name), name);
        for (std::uint32_t i = 0; i < kParamsPerPage; ++i) {
            const std::uint32_t index = page_index * kParamsPerPage + i;
            // The index is used directly as the parameter id, so pages follow the table only while
            // ids equal table positions. Places past the last parameter are marked empty with
            // CLAP_INVALID_ID.
            page->param_ids[i] = index < plugin::kParamCount ? index : CLAP_INVALID_ID;
        }
        page->is_for_preset = false;
        return true;
    }

    // render
    static bool c_render_hard_realtime(const clap_plugin_t*) noexcept { return false; }
    static bool c_render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) noexcept {
        Instance* self = from(p);
        if (self == nullptr) return false;
        // The choice is only stored: a running processor keeps its mode until the host activates
        // again. An unknown mode is refused and leaves the former choice standing.
        if (mode == CLAP_RENDER_REALTIME)
            self->next_mode_ = ProcessMode::Realtime;
        else if (mode == CLAP_RENDER_OFFLINE)
            self->next_mode_ = ProcessMode::Offline;
        else
            return false;
        return true;
    }

    // state
    static bool c_state_save(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
        return guarded(p, false, [&](Instance& s) { return s.save(stream); });
    }
    static bool c_state_load(const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
        return guarded(p, false, [&](Instance& s) { return s.load(stream); });
    }

    // Static members, so the tables can name the private entry points and one set serves all
    // instances. They hold no instance state; each entry finds its instance from the record passed
    // in.
    static const clap_plugin_audio_ports_t kAudioPorts;
    static const clap_plugin_audio_ports_config_t kAudioPortsConfig;
    static const clap_plugin_latency_t kLatency;
    static const clap_plugin_params_t kParams;
    static const clap_plugin_remote_controls_t kRemoteControls;
    static const clap_plugin_render_t kRender;
    static const clap_plugin_state_t kState;
    static const clap_plugin_tail_t kTail;

    // The host keeps a pointer to this member, so the instance must stay at one address until
    // destroy.
    clap_plugin_t record_{};
    const clap_host_t* host_;
    // set by init on the main thread before any other entry can run; read by the main thread
    // and, for request_flush, by the editor thread
    const clap_host_latency_t* host_latency_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    std::shared_ptr<plugin::PluginParams> params_;
    // Declaration order matters from here to editor_. If the constructor throws, its destructor
    // body does not run and members are destroyed in reverse: editor, queue, executor, then
    // processor, the same safe order for the executor and processor as in the destructor.
    std::unique_ptr<Processor> processor_;
    std::unique_ptr<TaskExecutor> tasks_;
    std::unique_ptr<GuiParamQueue> gui_;
    std::unique_ptr<ClapEditor> editor_;  // main thread; its window runs on its own thread
    // the plug-in lock: initialize, reset and every process piece hold it
    std::mutex plugin_lock_;
    // written by the host's main and audio threads as the host calls in order, read by all entries
    std::atomic<Stage> stage_{Stage::Created};
    // written on the main thread after initialize, read by the host's latency query
    std::atomic<std::uint32_t> latency_{0};
    // written by initialize under the plug-in lock, taken on the main thread
    std::uint32_t pending_latency_ = 0;
    // written on the main thread by activate; read by process and restore (never during activate)
    std::optional<BufferSettings> last_activation_;
    // written by the host's render choice, read at the next activation
    std::atomic<ProcessMode> next_mode_{ProcessMode::Realtime};
};

// Each initializer fills the CLAP struct by position, so the functions must stay in the order of
// its fields.
const clap_plugin_audio_ports_t Instance::kAudioPorts{&Instance::c_ports_count, &Instance::c_ports_get};
const clap_plugin_audio_ports_config_t Instance::kAudioPortsConfig{&Instance::c_config_count, &Instance::c_config_get,
                                                                   &Instance::c_config_select};
const clap_plugin_latency_t Instance::kLatency{&Instance::c_latency_get};
const clap_plugin_params_t Instance::kParams{&Instance::c_params_count,     &Instance::c_params_info,
                                             &Instance::c_params_value,     &Instance::c_params_to_text,
                                             &Instance::c_params_from_text, &Instance::c_params_flush};
const clap_plugin_remote_controls_t Instance::kRemoteControls{&Instance::c_remote_count, &Instance::c_remote_get};
const clap_plugin_render_t Instance::kRender{&Instance::c_render_hard_realtime, &Instance::c_render_set};
const clap_plugin_state_t Instance::kState{&Instance::c_state_save, &Instance::c_state_load};
const clap_plugin_tail_t Instance::kTail{&Instance::c_tail_get};

const void* Instance::c_get_extension(const clap_plugin_t* p, const char* id) noexcept {
    if (from(p) == nullptr || id == nullptr) return nullptr;
    // A string_view compares characters; comparing the pointers would fail for a host with its own
    // copy of the id.
    const std::string_view name(id);
    if (name == CLAP_EXT_AUDIO_PORTS) return &kAudioPorts;
    if (name == CLAP_EXT_AUDIO_PORTS_CONFIG) return &kAudioPortsConfig;
    if (name == CLAP_EXT_LATENCY) return &kLatency;
    if (name == CLAP_EXT_PARAMS) return &kParams;
    if (name == CLAP_EXT_REMOTE_CONTROLS) return &kRemoteControls;
    if (name == CLAP_EXT_RENDER) return &kRender;
    if (name == CLAP_EXT_STATE) return &kState;
    if (name == CLAP_EXT_TAIL) return &kTail;
    // Offered only with an editor, so a host sees no window support otherwise. The table is built
    // around find_gui, which looks the window up again from the record on each use.
    if (name == CLAP_EXT_GUI && from(p)->editor_) return clap_gui_extension<&Instance::find_gui>();
    return nullptr;
}

}  // namespace

// Makes an instance and returns the record inside it. The caller owns it through that record and
// must end it with the record's destroy. Null arguments and exceptions during construction give
// null; the editor factory is the one part that may be absent.
const clap_plugin_t* create_plugin_instance(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                            PluginParts parts) noexcept {
    if (host == nullptr || descriptor == nullptr || parts.params == nullptr || parts.processor == nullptr)
        return nullptr;
    try {
        return (new Instance(host, descriptor, std::move(parts)))->record();
    } catch (...) {
        return nullptr;
    }
}

// Lends the parameter queue of an instance, which stays valid until the plug-in is destroyed. A
// record not made by this class gives null.
plugin::GuiParamSetter* gui_param_setter(const clap_plugin_t* plugin) noexcept {
    if (!Instance::owns(plugin)) return nullptr;
    return &Instance::from(plugin)->gui();
}

}  // namespace kesmor::framework
