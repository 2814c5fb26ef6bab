#pragma once
// A small CLAP host for tests: the host record with the latency and parameter interfaces,
// event lists, byte streams, and a module loaded with dlopen as a host loads it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clap/clap.h"

namespace kesmor::testhost {

class TestHost {
public:
    TestHost();
    const clap_host_t* record() const { return &host_; }

    int latency_changed = 0;
    int restart_requests = 0;
    int flush_requests = 0;
    int rescans = 0;

private:
    clap_host_t host_{};
    clap_host_latency_t latency_{};
    clap_host_params_t params_{};
};

// Events the host sends, kept sorted by the caller.
class InputEvents {
public:
    InputEvents();
    void param_value(std::uint32_t time, clap_id id, double value);
    void transport(std::uint32_t time);
    const clap_input_events_t* list() const { return &list_; }

private:
    std::vector<std::vector<std::uint8_t>> events_;
    clap_input_events_t list_{};
};

struct CapturedEvent {
    std::uint16_t type;
    std::uint32_t time;
    clap_id param_id;
    double value;  // parameter value events only
};

class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* list() const { return &list_; }
    std::vector<CapturedEvent> events;

private:
    clap_output_events_t list_{};
};

class OutStream {
public:
    OutStream();
    const clap_ostream_t* stream() const { return &stream_; }
    std::string data;

private:
    clap_ostream_t stream_{};
};

// Hands out at most `chunk` bytes per read, as hosts with small buffers do.
class InStream {
public:
    explicit InStream(std::string data, std::size_t chunk = 7);
    const clap_istream_t* stream() const { return &stream_; }

private:
    std::string data_;
    std::size_t chunk_;
    std::size_t offset_ = 0;
    clap_istream_t stream_{};
};

// Stereo buffers for one process call: main in, optional sidechain in, main out.
class AudioBlock {
public:
    AudioBlock(std::uint32_t frames, bool with_sidechain);
    clap_process_t* process(const clap_input_events_t* in, const clap_output_events_t* out);
    std::vector<float> in[2], side[2], out[2];

private:
    std::uint32_t frames_;
    bool sidechain_;
    float* in_ptr_[2]{};
    float* side_ptr_[2]{};
    float* out_ptr_[2]{};
    clap_audio_buffer_t inputs_[2]{};
    clap_audio_buffer_t outputs_[1]{};
    clap_process_t process_{};
};

// A module loaded with dlopen; its entry is initialised on load and deinitialised on close.
// It stays mapped after the close, as hosts keep plug-in builds loaded.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    std::string error;  // empty when loaded

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

template <typename T>
const T* extension(const clap_plugin_t* plugin, const char* id) {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
}

}  // namespace kesmor::testhost
