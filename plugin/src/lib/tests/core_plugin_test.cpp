// The plug-in core driven the way the framework drives it: latency by sample rate, the sidechain
// routing, channel 1 on the worker or on the audio thread, the meter, offline and realtime
// activations, blocks with one channel, a capsule change through the rebuild task, and a process
// that allocates nothing.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core_test_support.hpp"
#include "kesmor/framework/task_executor.hpp"
#include "kesmor/core/plugin_core.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::plugin {
namespace {

using framework::ProcessMode;
using testing::LatencyRecorder;
using testing::StartMode;
using testing::TestThreads;

// Sample counts in the fade tests assume this rate: the 5 ms fade-out is 240 samples here. The
// latency test also activates at other rates, but audio is run only at this one.
constexpr float kFs = 48000.0f;
// Upper bound given to initialize; the blocks these tests process are this long or shorter.
constexpr std::uint32_t kMaxBlock = 256;

// Phase comes from the index alone, so a call starts at zero phase. Two calls in a row therefore
// do not join smoothly, which does not matter to tests that compare runs fed with the same
// samples.
std::vector<float> tone(std::size_t n, float amplitude, float hz) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / kFs);
    return x;
}

framework::BufferSettings settings_at(float fs, ProcessMode mode = ProcessMode::Realtime) {
    framework::BufferSettings s;
    s.sample_rate = fs;
    s.max_block_size = kMaxBlock;
    s.mode = mode;
    return s;
}

// One instance as the framework builds it: the core, then its background executor around the
// core's background handle (destroyed first, as the framework does).
struct Instance {
    // Declaration order matters: `tasks` is built from a handle that `core` supplies, so `core`
    // has to exist first, and reverse destruction then ends the executor while the core is still
    // alive.
    PluginCore core;
    framework::TaskExecutor tasks{core.background_handle()};
    // Keeps the last reported latency; it is empty until an activation reports one.
    LatencyRecorder init_context;

    // Passing TestThreads::create lets a test make the worker's thread start fail or wait at a
    // gate; the default starts a real thread.
    explicit Instance(ChannelWorker::ThreadCreate create = &ChannelWorker::native_thread_create) : core(create) {}

    // May be called again on the same instance, as a host does when the rate or the mode changes;
    // the parameters and the core carry over.
    void activate(float fs = kFs, ProcessMode mode = ProcessMode::Realtime) {
        core.initialize(settings_at(fs, mode), init_context);
    }

    // One block in place on `channels` main slices with an optional auxiliary port.
    void block(std::span<float* const> main, std::uint32_t frames, const framework::AuxInput* aux = nullptr) {
        // The status is expected to be Normal even when the core has nothing to process, for
        // example before the first activation or with a single channel.
        EXPECT_EQ(core.process({main, frames, aux}, tasks), framework::ProcessStatus::Normal);
    }

    // Runs both inputs through in blocks of n; `aux`, when given, holds the auxiliary port's
    // channels (full length; possibly none).
    std::array<std::vector<float>, 2> run(std::vector<float> left, std::vector<float> right, std::size_t n,
                                          const std::vector<const std::vector<float>*>* aux = nullptr) {
        // The length of `left` alone bounds the loop, so `right` and the auxiliary channels must
        // be at least as long. The last block is shorter when the length is not a multiple of n.
        for (std::size_t at = 0; at < left.size(); at += n) {
            const auto frames = static_cast<std::uint32_t>(std::min(n, left.size() - at));
            float* const main[2] = {left.data() + at, right.data() + at};
            // Rebuilt per block so that the key advances in step with the main input. An empty
            // `aux` list still yields a port, one with zero channels, which is a different case
            // from passing no port at all.
            std::vector<const float*> aux_pointers;
            if (aux)
                for (const std::vector<float>* channel : *aux) aux_pointers.push_back(channel->data() + at);
            const framework::AuxInput port{aux_pointers};
            block(main, frames, aux ? &port : nullptr);
        }
        // The arguments were taken by value and processed in place, so these are the outputs and
        // the caller's input vectors are untouched.
        return {left, right};
    }

    // Returns once every task posted so far has run (tasks run in order).
    void wait_for_tasks() {
        // The posted task refers to this local flag, so the function must not return before the
        // task has run; the second loop ensures that. The first loop retries while the executor
        // does not accept the post.
        std::atomic<bool> reached{false};
        while (!tasks.try_post([&reached]() noexcept { reached = true; })) std::this_thread::yield();
        while (!reached.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // 1 is full level, 0 is the silent point at which a new model can be swapped in.
    float fade(std::size_t channel) const { return core.channels()[channel].fade().fade_gain(); }
    // The capsule the channel is really running. It lags behind the Caps parameter while the
    // fade-out is in progress.
    std::uint8_t applied_capsule(std::size_t channel) const {
        return core.channels()[channel].applied_settings().capsule_index;
    }
};

// One instance is re-activated through the rates, so a latency left over from the previous rate
// would show up as a wrong number.
TEST(PluginCore, LatencyDependsOnTheSampleRateOnly) {
    struct Case {
        float fs;
        // 44100 is the case where rounding counts: 44100 / 9600 is about 4.59, which becomes 5 and
        // gives the same 50 as 48000.
        std::uint32_t expected;  // class latency + round(fs / 9600): 45 + 5, 45 + 5, 79 + 10, 181 + 20
    };
    Instance instance;
    for (const Case c : {Case{44100.0f, 50}, Case{48000.0f, 50}, Case{96000.0f, 89}, Case{192000.0f, 201}}) {
        // Cleared first, so an activation that reports nothing leaves an empty value that cannot
        // equal the expected one.
        instance.init_context.latency.reset();
        instance.activate(c.fs);
        EXPECT_EQ(instance.init_context.latency, c.expected) << c.fs;
        EXPECT_EQ(instance.core.channels().size(), 2u);
        EXPECT_EQ(instance.core.sample_rate(), c.fs);
    }
    // The oversampling choice changes the rate the models run at, but the host must see the same
    // latency for all three choices.
    for (const int os : {0, 1, 2}) {
        instance.core.params()->set_i32(ParamId::Os, os);
        instance.activate(48000.0f);
        EXPECT_EQ(instance.init_context.latency, 50u) << "os " << os;
    }
}

// Two reference outputs, one keyed with the tone and one with silence, are made first. The other
// routings are then compared with them sample for sample.
TEST(PluginCore, ExternalSidechainRouting) {
    const std::size_t total = 16 * kMaxBlock;
    const std::vector<float> input = tone(total, 0.25f, 1000.0f);
    // Louder than the input and at another frequency, so keying from it gives a clearly different
    // gain than keying from silence.
    const std::vector<float> key = tone(total, 0.9f, 150.0f);
    const std::vector<float> silence(total, 0.0f);

    // link off, so that each channel's output shows its own sidechain alone
    auto run = [&](bool ext, const std::vector<const std::vector<float>*>* aux) {
        // A fresh instance per run starts from the same state, which is what makes exact
        // comparison between runs possible.
        Instance instance;
        instance.core.params()->set_bool(ParamId::Ext, ext);
        instance.core.params()->set_bool(ParamId::Link, false);
        instance.activate();
        // Both main channels get the same signal, so a difference between the two outputs can only
        // come from the key.
        return instance.run(input, input, kMaxBlock, aux);
    };
    const std::vector<const std::vector<float>*> stereo_key{&key, &key}, mono_key{&key}, split{&key, &silence},
        stereo_silence{&silence, &silence}, no_channels{};

    const auto with_key = run(true, &stereo_key);
    const auto with_silence = run(true, &stereo_silence);
    // Has to stop the test: if both references were equal, the checks below could not tell one
    // route from another.
    ASSERT_NE(with_key[0], with_silence[0]) << "the key must make a difference for this test to mean anything";

    const auto mono = run(true, &mono_key);
    EXPECT_EQ(mono[0], with_key[0]) << "a mono port feeds channel 0";
    EXPECT_EQ(mono[1], with_key[1]) << "and channel 1";

    const auto split_run = run(true, &split);
    EXPECT_EQ(split_run[0], with_key[0]) << "channel 0 takes auxiliary channel 0";
    EXPECT_EQ(split_run[1], with_silence[1]) << "channel 1 takes auxiliary channel 1";

    EXPECT_EQ(run(true, &no_channels), with_silence) << "a port without channels keys with silence";
    EXPECT_EQ(run(true, nullptr), with_silence) << "no port keys with silence";
    EXPECT_EQ(run(false, &stereo_key), run(false, nullptr)) << "with ext off the port is not used";
}

// Three instances get identical input: one whose job is posted but never taken, one without a
// worker, and one with a running worker. Their outputs must match bit for bit.
TEST(PluginCore, ChannelOneGivesTheSameResultOnTheWorkerOrOnTheAudioThread) {
    // The gate and the mode are static and shared between tests. The create function reads the
    // mode when a thread is started, so it has to stay set until the activation below has
    // returned.
    TestThreads::gate_open = false;
    TestThreads::mode = StartMode::gated;
    Instance held_back(&TestThreads::create);  // its worker never gets to take a job
    held_back.activate();
    TestThreads::mode = StartMode::fail;
    Instance alone(&TestThreads::create);  // no worker at all
    alone.activate();
    // Puts the shared mode back for later tests; the next instance uses the native thread start
    // and does not depend on it.
    TestThreads::mode = StartMode::normal;
    Instance threaded;
    threaded.activate();
    struct OpenGateFirst {  // destroyed before the instances, so the held-back worker can stop
        ~OpenGateFirst() { TestThreads::gate_open = true; }
    } open_gate_first;

    // A failed ASSERT returns from the test at once. The guard above still opens the gate then, so
    // destroying the held-back instance does not wait forever for its thread.
    ASSERT_NE(held_back.core.worker(), nullptr);
    ASSERT_EQ(alone.core.worker(), nullptr);
    ASSERT_NE(threaded.core.worker(), nullptr);

    // Different level and pitch per channel, so swapped channels would be noticed.
    std::vector<float> left = tone(kMaxBlock, 0.5f, 440.0f), right = tone(kMaxBlock, 0.3f, 660.0f);
    for (int b = 0; b < 8; ++b) {
        // Processing is in place, so each instance needs its own copies. The input repeats from
        // block to block while the instances carry their state on, so a difference in state would
        // show in later blocks.
        auto a = left, a_r = right, c = left, c_r = right, d = left, d_r = right;
        float* const held_main[2] = {a.data(), a_r.data()};
        float* const alone_main[2] = {c.data(), c_r.data()};
        float* const threaded_main[2] = {d.data(), d_r.data()};
        held_back.block(held_main, kMaxBlock);
        alone.block(alone_main, kMaxBlock);
        threaded.block(threaded_main, kMaxBlock);

        // The gated worker cannot have run the job, so an idle, empty slot after process returns
        // means that the audio thread took the job back.
        const JobSlot& slot = held_back.core.worker()->slot();
        EXPECT_EQ(slot.state(), JobSlot::kIdle) << "block " << b;
        EXPECT_FALSE(slot.holds_job()) << "block " << b;
        EXPECT_EQ(a, c) << "block " << b;
        EXPECT_EQ(a_r, c_r) << "block " << b;
        EXPECT_EQ(d, c) << "block " << b;
        EXPECT_EQ(d_r, c_r) << "block " << b;
        // Without this, the equalities above would also hold if channel 1 were skipped in all
        // three instances.
        ASSERT_NE(c_r, right) << "channel 1 was processed";
    }
}

// A missing worker is not an error for the core: it reports its latency as usual and tries the
// thread start again when activated next.
TEST(PluginCore, FailedWorkerStartIsRetriedAtTheNextActivation) {
    TestThreads::mode = StartMode::fail;
    Instance instance(&TestThreads::create);
    instance.activate();
    EXPECT_EQ(instance.core.worker(), nullptr);
    EXPECT_EQ(instance.init_context.latency, 50u) << "the activation still completes";

    TestThreads::mode = StartMode::normal;
    instance.activate();
    const ChannelWorker* worker = instance.core.worker();
    ASSERT_NE(worker, nullptr);
    instance.activate();
    EXPECT_EQ(instance.core.worker(), worker) << "re-activations keep the worker";
}

// NaN gives way to a number: 0.5 with NaN reads 20 log10(2) = 6.0206 dB. Two NaNs read like a zero
// result, 120 dB, which is the floor of 1e-6. Results above 1 would come out negative and are held
// at 0.
TEST(GainReductionMeter, ValueFromTheTwoResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double result0, result1;
        float expected_db;  // −20 log10 of the smaller result, floored at 1e-6, never below 0
    };
    for (const Case c :
         {Case{1.0, 1.0, 0.0f}, Case{0.0, 1.0, 120.0f}, Case{1.0, 0.0, 120.0f}, Case{0.5, nan, 6.0206f},
          Case{nan, 0.5, 6.0206f}, Case{nan, nan, 120.0f}, Case{0.1, 0.01, 40.0f}, Case{1e-9, 1.0, 120.0f},
          Case{2.0, 3.0, 0.0f}, Case{std::numeric_limits<double>::max(), 1.0, 0.0f}}) {
        const float db = gain_reduction_db(c.result0, c.result1);
        EXPECT_NEAR(db, c.expected_db, 1e-4f) << c.result0 << ", " << c.result1;
        // EXPECT_NEAR cannot see this, as −0 equals 0. A result of 1 is the critical case, because
        // −20 times log10(1) is −0 in floating point.
        EXPECT_FALSE(std::signbit(db)) << "never −0";
    }
    GainReductionMeter meter;
    EXPECT_EQ(meter.load(), 0.0f);
    meter.store(3.5f);
    EXPECT_EQ(meter.load(), 3.5f);
}

TEST(PluginCore, BlocksWithFewerThanTwoChannelsAreLeftAlone) {
    std::vector<float> samples = tone(kMaxBlock, 0.9f, 300.0f);
    const std::vector<float> original = samples;
    float* const one[1] = {samples.data()};

    {
        // Before initialize there are no channels to run, so audio must pass through unchanged and
        // the meter must stay at zero.
        Instance never_activated;
        std::vector<float> left = samples, right = samples;
        float* const both[2] = {left.data(), right.data()};
        never_activated.block(both, kMaxBlock);
        EXPECT_EQ(left, original) << "no channels before the first activation";
        EXPECT_EQ(never_activated.core.meter()->load(), 0.0f);
    }

    Instance instance;
    instance.activate();
    instance.run(tone(32 * kMaxBlock, 0.9f, 300.0f), tone(32 * kMaxBlock, 0.9f, 300.0f), kMaxBlock);
    // Makes the later zero meaningful: the one-channel block has to write it, since the meter is
    // not zero beforehand.
    ASSERT_GT(instance.core.meter()->load(), 0.0f) << "a loud tone is compressed";

    instance.block(one, kMaxBlock);
    EXPECT_EQ(samples, original);
    EXPECT_EQ(instance.core.meter()->load(), 0.0f);
    EXPECT_FALSE(std::signbit(instance.core.meter()->load()));
}

// Locks a channel's hand-over slot and returns what it holds: (present, taken, capsule tag,
// capsule of the model inside).
struct SlotView {
    // `tag_capsule` is the label stored beside the model, `model_capsule` what the model itself
    // was configured with. An empty slot leaves both at 0, which is also a valid capsule index, so
    // check `present` first.
    bool present = false, taken = false;
    std::uint8_t tag_capsule = 0, model_capsule = 0;
};
SlotView view_slot(dsp::RebuildSlots& slots, std::size_t index) {
    // The rebuild task fills the slots on a background thread. Plain values are copied out under
    // the lock, so nothing refers to the slot afterwards.
    std::lock_guard lock(slots.slots[index].mutex);
    SlotView v;
    if (const auto& p = slots.slots[index].prepared) {
        v = {true, p->taken, p->capsule, p->model.config().capsule_index};
    }
    return v;
}

TEST(PluginCore, OfflineActivationGivesNoHandOverSlotsAndRealtimeGivesThemBack) {
    constexpr std::size_t n = 128;
    Instance instance;
    instance.activate(kFs, ProcessMode::Offline);
    instance.run(tone(4 * n, 0.3f, 500.0f), tone(4 * n, 0.3f, 500.0f), n);

    instance.core.params()->set_index(ParamId::Caps, 0);                    // t1
    // 3 × 128 = 384 samples are 8 ms at 48 kHz, so the 240-sample fade-out ends within the second
    // block.
    instance.run(tone(3 * n, 0.3f, 500.0f), tone(3 * n, 0.3f, 500.0f), n);  // longer than the 5 ms fade-out
    EXPECT_EQ(instance.applied_capsule(0), 0) << "rebuilt in place after the fade-out";
    EXPECT_EQ(instance.applied_capsule(1), 0);
    // Needed before looking for an empty slot: otherwise it could just mean that a posted rebuild
    // had not run yet.
    instance.wait_for_tasks();
    EXPECT_FALSE(view_slot(*instance.core.rebuild_slots(), 0).present) << "no request was handed over";
    EXPECT_FALSE(view_slot(*instance.core.rebuild_slots(), 1).present);

    instance.activate(kFs, ProcessMode::Realtime);
    instance.core.params()->set_index(ParamId::Caps, 3);  // no16
    // One block is enough, because the request goes out as soon as the change is seen and does not
    // wait for the fade-out to end.
    instance.run(tone(n, 0.3f, 500.0f), tone(n, 0.3f, 500.0f), n);
    instance.wait_for_tasks();
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const SlotView v = view_slot(*instance.core.rebuild_slots(), slot);
        EXPECT_TRUE(v.present) << "slot " << slot;
        EXPECT_EQ(v.tag_capsule, 3) << "slot " << slot;
    }
}

TEST(PluginCore, CapsuleChangeFadesHandsOverAndFadesBackIn) {
    // Shorter than the 240-sample fade-out, so the first block after the change ends in the middle
    // of it.
    constexpr std::size_t n = 128;
    const std::vector<float> x = tone(n, 0.3f, 500.0f);
    Instance instance;
    instance.activate();  // capsule fe56001 by default
    ASSERT_EQ(instance.applied_capsule(0), 5);
    instance.run(tone(4 * n, 0.3f, 500.0f), tone(4 * n, 0.3f, 500.0f), n);
    ASSERT_EQ(instance.fade(0), 1.0f);

    instance.core.params()->set_index(ParamId::Caps, 0);  // t1
    instance.run(x, x, n);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_GT(instance.fade(ch), 0.0f) << "128 samples are less than the 5 ms fade-out";
        EXPECT_LT(instance.fade(ch), 1.0f);
        EXPECT_EQ(instance.applied_capsule(ch), 5) << "the old model plays on while fading";
    }

    instance.wait_for_tasks();  // the request of that block has been built
    // 112 samples of the fade-out remain, so the exchange is due in the first of these blocks. The
    // limit of 4 keeps a failed hand-over from looping forever.
    std::size_t blocks = 0;
    while (instance.applied_capsule(0) != 0 && blocks < 4) {
        instance.run(x, x, n);
        ++blocks;
    }
    ASSERT_EQ(instance.applied_capsule(0), 0) << "installed at the first zero-gain sample";
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(instance.applied_capsule(ch), 0);
        EXPECT_EQ(instance.core.channels()[ch].preamp().config().capsule_index, 0) << "the built model runs";
        const SlotView v = view_slot(*instance.core.rebuild_slots(), ch);
        // A present and taken entry shows that the channel swapped its model with the prepared
        // one; a rebuild in place would not have marked it taken.
        EXPECT_TRUE(v.present && v.taken) << "exchanged, not rebuilt in place";
        EXPECT_EQ(v.model_capsule, 5) << "the old model waits in the slot for the next run";
        EXPECT_LT(instance.fade(ch), 0.2f) << "the fade-in has just begun";
    }

    // fade-in over 20 ms = 960 samples at 48 kHz
    for (int b = 0; b < 5; ++b) instance.run(x, x, n);
    EXPECT_LT(instance.fade(0), 1.0f) << "still rising after 640 more samples";
    // Together with the 640 samples before, this makes 1280, past the 960 the fade-in needs.
    for (int b = 0; b < 5; ++b) instance.run(x, x, n);
    EXPECT_EQ(instance.fade(0), 1.0f);
    EXPECT_EQ(instance.fade(1), 1.0f);
}

TEST(PluginCore, ProcessAllocatesNothing) {
    Instance instance;
    instance.core.params()->set_bool(ParamId::Ext, true);
    instance.activate();
    std::vector<float> left = tone(kMaxBlock, 0.5f, 440.0f), right = tone(kMaxBlock, 0.5f, 440.0f);
    const std::vector<float> key = tone(kMaxBlock, 0.8f, 200.0f);
    const float* aux_pointers[1] = {key.data()};
    const framework::AuxInput aux{aux_pointers};
    float* const main[2] = {left.data(), right.data()};
    // Warm-up outside the count: whatever the first blocks set up is done before the counter
    // starts.
    for (int b = 0; b < 4; ++b) instance.block(main, kMaxBlock, &aux);

    kesmor::testing::AllocationCounter counter;
    // Post 65 is where the worker copies the scheduling again. With one post per block, the 4
    // warm-up blocks and these 70 reach 74. The alternating 64 and 256 frames also cover changes
    // of block length.
    for (int b = 0; b < 70; ++b) instance.block(main, b % 2 ? kMaxBlock : 64, &aux);  // spans the 65th post
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
}  // namespace kesmor::plugin
