/*
 * Fills CLAP's C structs of function pointers with captureless lambdas, so that tests can act as
 * the host. Each callback finds its C++ object through host_data or ctx, which is set to this in
 * the constructor; the object must stay where it was built, since a copy's struct would still
 * point at the source. For a process call, InputEvents and OutputEvents supply the two lists that
 * AudioBlock::process puts into its record, and what the plug-in pushes can be read afterwards as
 * CapturedEvent entries.
 */
#include "test_host.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace kesmor::testhost {

TestHost::TestHost() {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "kesmor test host";
    host_.vendor = "kesmor";
    host_.url = "";
    host_.version = "1";
    latency_.changed = [](const clap_host_t* h) { static_cast<TestHost*>(h->host_data)->latency_changed++; };
    params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags) {
        static_cast<TestHost*>(h->host_data)->rescans++;
    };
    params_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_.request_flush = [](const clap_host_t* h) { static_cast<TestHost*>(h->host_data)->flush_requests++; };
    // The pointers returned lead into this TestHost, so it must outlive the plug-in that asked.
    // Any other id gives null, which tells a plug-in that the host lacks the extension.
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        auto* self = static_cast<TestHost*>(h->host_data);
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->latency_;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params_;
        return nullptr;
    };
    // Only counted: a test that wants the restart carried out has to do it itself.
    host_.request_restart = [](const clap_host_t* h) { static_cast<TestHost*>(h->host_data)->restart_requests++; };
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
}

InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) {
        return static_cast<std::uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
        const auto& events = static_cast<const InputEvents*>(l->ctx)->events_;
        return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
    };
}

// Each event is kept as bytes in its own vector, so event structs of different sizes share one
// list. When events_ grows, the inner buffers stay in place and pointers handed out by get remain
// valid.
void InputEvents::param_value(std::uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // -1 is CLAP's wildcard: the value is meant for the parameter as a whole, not for one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&e);
    events_.emplace_back(bytes, bytes + sizeof(e));
}

void InputEvents::transport(std::uint32_t time) {
    clap_event_transport_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    // Only tempo and playing are flagged, so the zeroed beat, seconds and time signature fields
    // count as not supplied.
    e.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    e.tempo = 120.0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&e);
    events_.emplace_back(bytes, bytes + sizeof(e));
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // Gesture events keep the value 0.0, and other event types also keep the invalid id.
        CapturedEvent c{e->type, e->time, CLAP_INVALID_ID, 0.0};
        if (e->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
            c.param_id = v->param_id;
            c.value = v->value;
        } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
            c.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
        }
        self->events.push_back(c);
        return true;
    };
}

OutStream::OutStream() {
    stream_.ctx = this;
    stream_.write = [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<OutStream*>(s->ctx);
        // A 12-byte write takes three calls of 5, 5 and 2 bytes; a writer that ignores the
        // returned count loses data.
        const std::uint64_t n = std::min<std::uint64_t>(size, 5);  // short writes, as a host may do
        self->data.append(static_cast<const char*>(buffer), n);
        return static_cast<std::int64_t>(n);
    };
}

InStream::InStream(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<InStream*>(s->ctx);
        // offset_ never passes the end, so the subtraction cannot wrap. With 10 bytes and a chunk
        // of 7, large reads return 7, 3 and then 0, the end of the stream.
        const std::size_t n = std::min<std::size_t>({size, self->chunk_, self->data_.size() - self->offset_});
        std::memcpy(buffer, self->data_.data() + self->offset_, n);
        self->offset_ += n;
        return static_cast<std::int64_t>(n);
    };
}

AudioBlock::AudioBlock(std::uint32_t frames, bool with_sidechain) : frames_(frames), sidechain_(with_sidechain) {
    for (int c = 0; c < 2; ++c) {
        in[c].assign(frames, 0.0f);
        side[c].assign(frames, 0.0f);
        // A sample that still reads -99 after processing was never written.
        out[c].assign(frames, -99.0f);
        for (std::uint32_t i = 0; i < frames; ++i) in[c][i] = 0.25f * static_cast<float>((i % 16) - 8) / 8.0f * (c + 1);
    }
}

clap_process_t* AudioBlock::process(const clap_input_events_t* in_events, const clap_output_events_t* out_events) {
    // Taken anew on each call, because the vectors are public and may have been reallocated. Each
    // must still hold at least frames_ samples.
    for (int c = 0; c < 2; ++c) {
        in_ptr_[c] = in[c].data();
        side_ptr_[c] = side[c].data();
        out_ptr_[c] = out[c].data();
    }
    inputs_[0] = {in_ptr_, nullptr, 2, 0, 0};
    inputs_[1] = {side_ptr_, nullptr, 2, 0, 0};
    outputs_[0] = {out_ptr_, nullptr, 2, 0, 0};
    process_.steady_time = -1;
    process_.frames_count = frames_;
    process_.transport = nullptr;
    process_.audio_inputs = inputs_;
    // Both inputs are always filled in; the count alone hides the sidechain.
    process_.audio_inputs_count = sidechain_ ? 2 : 1;
    process_.audio_outputs = outputs_;
    process_.audio_outputs_count = 1;
    process_.in_events = in_events;
    process_.out_events = out_events;
    return &process_;
}

// Failures end up in error, not in an exception. After a failed init entry() is still non-null, so
// check error first.
LoadedModule::LoadedModule(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        error = dlerror();
        return;
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (entry_ == nullptr)
        error = "no clap_entry";
    else if (!entry_->init(path.c_str()))
        error = "init failed";
}

LoadedModule::~LoadedModule() {
    // Deinit may only follow a successful init, and must run before the handle is closed.
    if (entry_ != nullptr && error.empty()) entry_->deinit();
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace kesmor::testhost
