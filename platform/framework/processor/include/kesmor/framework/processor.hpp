#pragma once
// The plug-in object's side of the framework: what a processor implements so that the framework
// can present it to a host as a plug-in instance.
//
// Calls, threads and locks (the framework guarantees all of this; the processor relies on it):
//
// | framework event            | thread         | plug-in lock | flush-to-zero | processor call            |
// |----------------------------|----------------|--------------|---------------|---------------------------|
// | instance creation          | main           | -            | -             | constructed by the maker  |
// |                            |                |              |               | then background_handle()  |
// | activation                 | main           | held         | -             | initialize(settings, ctx) |
// | deactivation               | main           | taken+freed  | -             | nothing                   |
// | start of processing        | audio          | held         | on            | reset()                   |
// | stop of processing         | audio          | -            | -             | nothing                   |
// | host reset                 | host's choice  | held         | on            | reset()                   |
// | audio block (each piece)   | audio          | held         | on            | process(block, tasks)     |
// | state restore              | main           | held         | on (reset)    | after an activation ever: |
// |                            |                |              |               | initialize(last) + reset()|
// | instance destruction       | main           | -            | -             | background tasks stopped, |
// |                            |                |              |               | then the processor freed  |
//
// - The plug-in lock is one blocking mutex around the whole processor: initialize, reset and
//   process never overlap. The audio thread waits on it while a restore re-initializes.
// - Parameters live in the shared `PluginParams` handed to the framework with the processor.
//   Before each process call the framework has applied the host's parameter events (and the
//   editor's gestures) to it; values do not change during one call. The processor reads them.
// - A host block is split at every transport event that lies inside it (time > 0). Each piece
//   gets its own process call; the parameter events listed before the transport event that
//   ends a piece are applied before that piece, the rest before the last piece. No event is
//   dropped, and every piece has at least one frame.
// - Main audio is processed in place: the framework has copied the host's main input into the
//   main slices, which are the host's output buffers. The main buffer has the host's main
//   output channel count (normally 2, possibly fewer); the auxiliary view is the "Sidechain"
//   input port when the host connected one.
// - The processing mode is the one chosen through the host's render mode before the
//   activation: offline when the host asked for offline rendering, realtime otherwise.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kesmor/framework/task_executor.hpp"

namespace kesmor::framework {

enum class ProcessMode : std::uint8_t { Realtime, Buffered, Offline };

// What an activation gives the processor.
struct BufferSettings {
    float sample_rate = 48000.0f;                 // Hz, the host's f64 rate narrowed
    std::optional<std::uint32_t> min_block_size;  // frames; none when the host gave 0
    std::uint32_t max_block_size = 0;             // frames; no process piece is longer
    ProcessMode mode = ProcessMode::Realtime;
    bool operator==(const BufferSettings&) const = default;
};

// Lets `initialize` report the plug-in's latency. The framework keeps the value, answers the
// host's latency queries with it and tells the host when it changed.
class InitContext {
public:
    virtual void set_latency(std::uint32_t samples) noexcept = 0;

protected:
    ~InitContext() = default;
};

// The host's auxiliary input port for one piece: its channels, each `frames` samples, offset to
// the piece's start. `channels` may be empty (a port without channels).
struct AuxInput {
    std::span<const float* const> channels;
};

// One process call: the main slices (in place) and the auxiliary port, `frames` >= 1 samples.
struct ProcessBlock {
    std::span<float* const> main;
    std::uint32_t frames = 0;
    const AuxInput* aux = nullptr;  // null when the host connected no auxiliary port
};

enum class ProcessStatus : std::uint8_t {
    Normal,  // reported to the host as "continue if not quiet"; the tail is 0 samples
    Error,
};

class Processor {
public:
    virtual ~Processor() = default;

    // [main thread, plug-in lock] Prepares for processing at `settings`; reports the latency
    // through `ctx`. Always succeeds. Called at every activation and, with the last
    // activation's settings, after a state restore.
    virtual void initialize(const BufferSettings& settings, InitContext& ctx) = 0;

    // [audio or host's thread, plug-in lock, flush-to-zero] Clears the signal state.
    virtual void reset() = 0;

    // [audio thread, plug-in lock, flush-to-zero] Processes one piece. `tasks` is the
    // instance's background executor: `tasks.try_post(...)` hands work to the background
    // thread without blocking or allocating (false when the queue is full; drop and retry
    // later). Must not allocate, do I/O or wait.
    virtual ProcessStatus process(const ProcessBlock& block, TaskExecutor& tasks) noexcept = 0;

    // [main thread, once at instance creation] Whatever the background tasks need alive: the
    // executor keeps this handle until its thread has stopped (e.g. the model hand-over slots
    // that posted tasks refer to by plain pointer). Null when nothing is needed.
    virtual std::shared_ptr<void> background_handle() { return nullptr; }
};

}  // namespace kesmor::framework
