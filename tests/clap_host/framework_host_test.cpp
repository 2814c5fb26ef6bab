// The framework around a recording test processor: block splitting, event application,
// flush-to-zero, the sidechain view, editor gestures, state restore and the background tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kesmor/framework/flush_to_zero.hpp"
#include "kesmor/framework/plugin_instance.hpp"
#include "kesmor/testing/alloc_counter.hpp"
#include "test_host.hpp"

namespace kesmor::testhost {
namespace {

using framework::BufferSettings;
using plugin::ParamId;

// One entry for each call of the processor, so a host block that the framework splits leaves
// several, in playing order. RecordingProcessor fills it by position in an aggregate initializer,
// so the order of the fields here and the order of the values there must change together.
struct Piece {
    std::uint32_t frames;
    float mix;  // the parameter value the piece saw
    bool ftz;
    std::size_t main_channels;
    bool has_aux;
    std::size_t aux_channels;
    float first_aux;  // first sample of aux channel 0
};

// Belongs to the fixture and is written by the processor through a reference, so tests can read it
// after each host call. Only background_runs is atomic: a posted task raises it on another thread
// while the test polls it. The other fields have no such protection and must stay out of tasks.
struct Record {
    std::vector<BufferSettings> initialized;
    std::vector<std::string> calls;  // "initialize", "reset", "process"
    std::vector<Piece> pieces;
    std::vector<bool> reset_ftz;
    std::atomic<int> background_runs{0};
    std::uint32_t latency = 0;  // what the next initialize reports
    bool post_task = false;
    bool quiet = false;  // record nothing (for the allocation check)
};

// Multiplies the main input by 0.5, reports the latency it was told, records everything.
class RecordingProcessor final : public framework::Processor {
public:
    RecordingProcessor(Record& record, std::shared_ptr<plugin::PluginParams> params)
        : r_(record), params_(std::move(params)) {}
    // The latency is read from the record on each call, so a test can change it between an
    // activation and a restore and see whether the new figure reaches the host.
    void initialize(const BufferSettings& s, framework::InitContext& ctx) override {
        r_.initialized.push_back(s);
        r_.calls.push_back("initialize");
        ctx.set_latency(r_.latency);
    }
    void reset() override {
        r_.calls.push_back("reset");
        // Sampled inside the call, because the mode is expected to hold only while the framework
        // runs the processor. Reading it after the host call returned would show the caller's own
        // setting.
        r_.reset_ftz.push_back(framework::flush_to_zero_enabled());
    }
    framework::ProcessStatus process(const framework::ProcessBlock& b,
                                     framework::TaskExecutor& tasks) noexcept override {
        // Leaves before the first push_back, as growing a vector would be counted against the
        // framework. In this mode the audio is not halved and no task is posted either.
        if (r_.quiet) return framework::ProcessStatus::Normal;
        r_.calls.push_back("process");
        // The mix is read at the moment of the call, which shows which parameter events had been
        // applied before this piece began.
        Piece piece{b.frames,
                    params_->plain(ParamId::Mix),
                    framework::flush_to_zero_enabled(),
                    b.main.size(),
                    b.aux != nullptr,
                    b.aux ? b.aux->channels.size() : 0,
                    0.0f};
        // Both the missing bus and a bus without channels must be ruled out before indexing. In
        // either case first_aux keeps its 0.0.
        if (b.aux != nullptr && !b.aux->channels.empty()) piece.first_aux = b.aux->channels[0][0];
        r_.pieces.push_back(piece);
        // Scaling in place makes mistakes in the splitting audible in the numbers: a frame handed
        // over twice would end at 0.25 of the input, and one left out would stay at 1.0.
        for (float* channel : b.main)
            for (std::uint32_t i = 0; i < b.frames; ++i) channel[i] *= 0.5f;
        if (r_.post_task) {
            // The task captures a pointer to the record and not the processor, so what runs later
            // on the other thread touches nothing but the atomic counter.
            Record* r = &r_;
            tasks.try_post([r] { r->background_runs.fetch_add(1); });
        }
        return framework::ProcessStatus::Normal;
    }

private:
    // Not owned: the record has to outlive the plug-in instance that owns this processor.
    Record& r_;
    // Shared with the fixture and the instance, so a value set by a test, an event or a restore is
    // the one process() reads.
    std::shared_ptr<plugin::PluginParams> params_;
};

// Puts a real plug-in instance between a test host and the recording processor. Tests act through
// the CLAP functions on one side and check the record on the other. The instance is initialised
// but not activated, so each test picks its own moment for that.
class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        params_ = std::make_shared<plugin::PluginParams>();
        descriptor_.clap_version = CLAP_VERSION;
        descriptor_.id = "test";
        plugin_ = framework::create_plugin_instance(host_.record(), &descriptor_,
                                                    {params_, std::make_unique<RecordingProcessor>(record_, params_)});
        ASSERT_NE(plugin_, nullptr);
        ASSERT_TRUE(plugin_->init(plugin_));
    }
    // Runs before the fixture's members are destroyed, so the host, the record and the descriptor
    // still exist while the instance shuts down.
    void TearDown() override { plugin_->destroy(plugin_); }

    // The minimum block size is fixed at 16. A failed assertion here ends only this helper, and
    // the test that called it carries on.
    void start(double rate = 48000, std::uint32_t max = 256) {
        ASSERT_TRUE(plugin_->activate(plugin_, rate, 16, max));
        ASSERT_TRUE(plugin_->start_processing(plugin_));
    }

    TestHost host_;
    Record record_;
    std::shared_ptr<plugin::PluginParams> params_;
    clap_plugin_descriptor_t descriptor_{};
    const clap_plugin_t* plugin_ = nullptr;
};

// Only the transport event at 32 cuts the 64 frames, giving 32 + 32. A parameter event makes no
// cut and applies from the start of the piece that contains it: the one at 10 already holds for
// frame 0, the one at 40 already for frame 32.
TEST_F(Framework, TransportEventsSplitTheBlockAndEarlierParameterEventsComeFirst) {
    start();
    InputEvents in;
    in.transport(0);             // at the block start: no split
    in.param_value(10, 9, 0.2);  // mix, applied before the first piece
    in.transport(32);
    in.param_value(40, 9, 0.6);  // applied before the second piece
    in.transport(100);           // beyond the block: no split
    AudioBlock audio(64, false);
    record_.pieces.clear();
    ASSERT_EQ(plugin_->process(plugin_, audio.process(in.list(), nullptr)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    ASSERT_EQ(record_.pieces.size(), 2u);
    EXPECT_EQ(record_.pieces[0].frames, 32u);
    EXPECT_FLOAT_EQ(record_.pieces[0].mix, 0.2f);
    EXPECT_EQ(record_.pieces[1].frames, 32u);
    EXPECT_FLOAT_EQ(record_.pieces[1].mix, 0.6f);
    // in place: the input was copied to the output and halved there, piece by piece
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(audio.out[c][i], audio.in[c][i] * 0.5f);
    EXPECT_TRUE(record_.pieces[0].ftz);
    // The mode is a setting of the calling thread, so it has to be off again once process()
    // returns to the host.
    EXPECT_FALSE(framework::flush_to_zero_enabled());
}

TEST_F(Framework, ProcessingWithEventsAndGesturesAllocatesNothing) {
    start();
    InputEvents in;
    in.param_value(3, 9, 0.5);
    in.transport(20);
    in.param_value(30, 0, 6.0);
    OutputEvents out;
    // Room for the events is taken before counting starts, since the test's own output list would
    // otherwise allocate while the counter runs.
    out.events.reserve(16);
    AudioBlock audio(64, true);
    clap_process_t* process = audio.process(in.list(), out.list());
    plugin::GuiParamSetter* setter = framework::gui_param_setter(plugin_);
    // The gesture is queued before the counter exists, so what is measured is its delivery inside
    // process().
    setter->begin_gesture(ParamId::Gain);
    setter->set_normalized(ParamId::Gain, 0.3);
    setter->end_gesture(ParamId::Gain);
    record_.quiet = true;
    testing::AllocationCounter counter;
    for (int i = 0; i < 3; ++i) plugin_->process(plugin_, process);
    EXPECT_EQ(counter.count(), 0u);
    // Begin, value and end appear once although process() runs three times, so the first call
    // drains the gesture. The incoming parameter events are not echoed to the host.
    EXPECT_EQ(out.events.size(), 3u);
}

TEST_F(Framework, ABlockLongerThanPromisedIsCutToTheMaximum) {
    start(48000, 64);
    AudioBlock audio(150, false);
    record_.pieces.clear();
    plugin_->process(plugin_, audio.process(nullptr, nullptr));
    // With a maximum of 64, the 150 frames become 64 + 64 + 22, so none is dropped and no piece
    // exceeds what the processor was initialised for.
    ASSERT_EQ(record_.pieces.size(), 3u);
    EXPECT_EQ(record_.pieces[0].frames + record_.pieces[1].frames + record_.pieces[2].frames, 150u);
    EXPECT_EQ(record_.pieces[2].frames, 22u);
}

TEST_F(Framework, SidechainViewFollowsTheHostsPorts) {
    start();
    AudioBlock without(32, false);
    plugin_->process(plugin_, without.process(nullptr, nullptr));
    AudioBlock with(32, true);
    with.side[0][0] = 0.75f;
    plugin_->process(plugin_, with.process(nullptr, nullptr));
    // No clearing is needed here, as start() adds no pieces. The view is built anew for each call,
    // so the first block has no aux bus and the second has one.
    ASSERT_EQ(record_.pieces.size(), 2u);
    EXPECT_FALSE(record_.pieces[0].has_aux);
    EXPECT_TRUE(record_.pieces[1].has_aux);
    EXPECT_EQ(record_.pieces[1].aux_channels, 2u);
    EXPECT_EQ(record_.pieces[1].first_aux, 0.75f);
    EXPECT_EQ(record_.pieces[1].main_channels, 2u);
}

TEST_F(Framework, ResetsRunWithFlushToZeroUnderTheLock) {
    start();
    plugin_->reset(plugin_);
    // Starting up gives one initialize and one reset; the second reset is the host's explicit
    // call.
    EXPECT_EQ(record_.calls, (std::vector<std::string>{"initialize", "reset", "reset"}));
    EXPECT_EQ(record_.reset_ftz, (std::vector<bool>{true, true}));
    plugin_->stop_processing(plugin_);
    EXPECT_EQ(record_.calls.size(), 3u);  // stopping does nothing to the processor
}

TEST_F(Framework, GuiGestureReachesTheHostAsBeginValueEnd) {
    plugin::GuiParamSetter* setter = framework::gui_param_setter(plugin_);
    ASSERT_NE(setter, nullptr);
    const auto* params = extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);

    // not active: the host is asked for a flush, which reports and applies the gesture
    setter->begin_gesture(ParamId::Thr);
    setter->set_normalized(ParamId::Thr, 0.8);
    setter->end_gesture(ParamId::Thr);
    // One flush request for each of the three setter calls; they are not merged.
    EXPECT_EQ(host_.flush_requests, 3);
    OutputEvents flushed;
    params->flush(plugin_, nullptr, flushed.list());
    ASSERT_EQ(flushed.events.size(), 3u);
    EXPECT_EQ(flushed.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(flushed.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(flushed.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    // Thr has the parameter id 5, and all three events must carry it.
    for (const CapturedEvent& e : flushed.events) EXPECT_EQ(e.param_id, 5u);
    EXPECT_DOUBLE_EQ(flushed.events[1].value, 8.0);  // THRESHOLD spans 0 ... 10: 0.8 of it, plain
    EXPECT_FLOAT_EQ(params_->plain(ParamId::Thr), 8.0f);

    // processing: the next process call reports it, before the block is processed
    start();
    setter->begin_gesture(ParamId::Mix);
    setter->set_normalized(ParamId::Mix, 0.4);
    setter->end_gesture(ParamId::Mix);
    OutputEvents out;
    AudioBlock audio(32, false);
    record_.pieces.clear();
    plugin_->process(plugin_, audio.process(nullptr, out.list()));
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    // The value passes through a float on its way, and 0.4f widened to double is not the double
    // 0.4, so the expected number is widened the same way.
    EXPECT_DOUBLE_EQ(out.events[1].value, static_cast<double>(0.4f));
    EXPECT_FLOAT_EQ(record_.pieces[0].mix, 0.4f);
    EXPECT_EQ(setter->current_state(), plugin::HostState::snapshot(*params_));
    EXPECT_EQ(framework::gui_param_setter(nullptr), nullptr);
}

TEST_F(Framework, RestoreReinitializesWithTheLastActivation) {
    const auto* state = extension<clap_plugin_state_t>(plugin_, CLAP_EXT_STATE);
    OutStream saved;
    params_->set_plain(ParamId::Mix, 0.1f);
    ASSERT_TRUE(state->save(plugin_, saved.stream()));

    // before any activation: values only
    InStream first(saved.data);
    ASSERT_TRUE(state->load(plugin_, first.stream()));
    // With no activation to repeat, the restore must not initialise the processor. The host is
    // still told to read the values again.
    EXPECT_TRUE(record_.calls.empty());
    EXPECT_EQ(host_.rescans, 1);

    record_.latency = 7;
    ASSERT_TRUE(plugin_->activate(plugin_, 96000, 16, 512));
    EXPECT_EQ(host_.latency_changed, 1);
    EXPECT_EQ(extension<clap_plugin_latency_t>(plugin_, CLAP_EXT_LATENCY)->get(plugin_), 7u);
    plugin_->deactivate(plugin_);
    params_->set_plain(ParamId::Mix, 0.9f);
    // Only the calls are cleared. The settings list is kept, so entry 0 is the activation and
    // entry 1 the restore, and the two can be compared.
    record_.calls.clear();
    record_.latency = 9;
    InStream second(saved.data);
    // The instance is deactivated at this point, yet the restore initialises the processor again
    // with the remembered 96000 Hz, 16 and 512. The latency moves from 7 to 9, which is what
    // brings about the restart request.
    ASSERT_TRUE(state->load(plugin_, second.stream()));
    EXPECT_FLOAT_EQ(params_->plain(ParamId::Mix), 0.1f);
    EXPECT_EQ(record_.calls, (std::vector<std::string>{"initialize", "reset"}));
    ASSERT_EQ(record_.initialized.size(), 2u);
    EXPECT_EQ(record_.initialized[1], record_.initialized[0]);
    EXPECT_EQ(record_.initialized[1].sample_rate, 96000.0f);
    EXPECT_EQ(record_.initialized[1].max_block_size, 512u);
    EXPECT_EQ(record_.initialized[1].min_block_size, std::optional<std::uint32_t>(16));
    EXPECT_EQ(record_.reset_ftz.back(), true);
    // a latency changed by the restore is reported through a restart request
    EXPECT_EQ(host_.restart_requests, 1);
    EXPECT_EQ(extension<clap_plugin_latency_t>(plugin_, CLAP_EXT_LATENCY)->get(plugin_), 9u);
}

TEST_F(Framework, RenderModeTakesEffectAtTheNextActivation) {
    const auto* render = extension<clap_plugin_render_t>(plugin_, CLAP_EXT_RENDER);
    EXPECT_FALSE(render->has_hard_realtime_requirement(plugin_));
    ASSERT_TRUE(render->set(plugin_, CLAP_RENDER_OFFLINE));
    // An unknown mode is refused and leaves the earlier choice alone: the first activation below
    // still runs offline.
    EXPECT_FALSE(render->set(plugin_, 5));
    ASSERT_TRUE(plugin_->activate(plugin_, 44100, 0, 128));
    // Set while active, this must not initialise the processor on the spot. Exactly two
    // initialisations, one for each activation, show that it waited.
    ASSERT_TRUE(render->set(plugin_, CLAP_RENDER_REALTIME));
    plugin_->deactivate(plugin_);
    ASSERT_TRUE(plugin_->activate(plugin_, 44100, 0, 128));
    ASSERT_EQ(record_.initialized.size(), 2u);
    EXPECT_EQ(record_.initialized[0].mode, framework::ProcessMode::Offline);
    EXPECT_EQ(record_.initialized[0].min_block_size, std::nullopt);  // the host gave 0
    EXPECT_EQ(record_.initialized[1].mode, framework::ProcessMode::Realtime);
    EXPECT_EQ(record_.initialized[0].sample_rate, 44100.0f);
}

TEST_F(Framework, ProcessHandsTasksToTheBackgroundThread) {
    start();
    record_.post_task = true;
    AudioBlock audio(32, false);
    plugin_->process(plugin_, audio.process(nullptr, nullptr));
    // Polls for roughly five seconds at least and stops as soon as the task has run, so a task
    // that never runs ends in a failed check and not in a hang.
    for (int i = 0; i < 5000 && record_.background_runs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(record_.background_runs.load(), 1);
}

}  // namespace
}  // namespace kesmor::testhost
