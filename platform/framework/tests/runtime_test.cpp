// Flush-to-zero scope, the editor parameter queue and the logger.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "kesmor/framework/flush_to_zero.hpp"
#include "kesmor/framework/gui_param_queue.hpp"
#include "kesmor/framework/logger.hpp"

namespace kesmor::framework {
namespace {

using plugin::ParamId;

TEST(FlushToZero, OnInsideTheScopeAndRestoredAfter) {
    ASSERT_FALSE(flush_to_zero_enabled());
    // Volatile keeps the products from being computed at compile time, where the thread's
    // floating-point mode has no effect. 1e-30 is itself a normal float, so only the result is
    // denormal.
    volatile float tiny = 1e-30f;
    {
        ScopedFlushToZero ftz;
        EXPECT_TRUE(flush_to_zero_enabled());
        volatile float product = tiny * 1e-10f;  // 1e-40 is a denormal result: flushed
        EXPECT_EQ(product, 0.0f);
    }
    EXPECT_FALSE(flush_to_zero_enabled());
    volatile float product = tiny * 1e-10f;
    EXPECT_GT(product, 0.0f);
}

TEST(GuiParamQueue, DrainAppliesSetsAndKeepsTheOrderOfEveryThread) {
    auto params = std::make_shared<plugin::PluginParams>();
    int wakes = 0;
    GuiParamQueue queue(params, [&] { ++wakes; });
    queue.begin_gesture(ParamId::Mix);
    queue.set_normalized(ParamId::Mix, 0.25);
    queue.end_gesture(ParamId::Mix);
    EXPECT_EQ(wakes, 3);
    EXPECT_FLOAT_EQ(params->plain(ParamId::Mix), 0.785f);  // not applied before a drain

    std::vector<GuiParamEvent> seen;
    std::vector<float> mix_at_event;
    queue.drain([&](const GuiParamEvent& e) {
        seen.push_back(e);
        // Read inside the callback: 0.785 at Begin and 0.25 at Set show that drain applies a set
        // before it hands over the event.
        mix_at_event.push_back(params->plain(ParamId::Mix));
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, GuiEventKind::Begin);
    EXPECT_EQ(seen[1].kind, GuiEventKind::Set);
    EXPECT_EQ(seen[2].kind, GuiEventKind::End);
    EXPECT_FLOAT_EQ(mix_at_event[0], 0.785f);
    EXPECT_FLOAT_EQ(mix_at_event[1], 0.25f);  // mix spans 0 ... 1: normalized = plain
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.current_state(), plugin::HostState::snapshot(*params));
}

TEST(GuiParamQueue, ProducerWaitsForTheConsumerWhenFull) {
    auto params = std::make_shared<plugin::PluginParams>();
    GuiParamQueue queue(params, {});
    // Three times what the queue holds, so the producer can finish only if the drains below keep
    // making room.
    const std::size_t total = GuiParamQueue::kCapacity * 3;
    std::thread producer([&] {
        // The values cycle through 0.0 to 0.9 and stay within the normalized range.
        for (std::size_t i = 0; i < total; ++i) queue.set_normalized(ParamId::Thr, (i % 10) / 10.0);
    });
    std::size_t drained = 0;
    while (drained < total) queue.drain([&](const GuiParamEvent&) { ++drained; });
    producer.join();
    // The loop ends only once enough events have arrived, so none was lost; equality shows that
    // none was handed over twice.
    EXPECT_EQ(drained, total);
}

TEST(Logger, WritesToTheNamedFileAboveNothingMuted) {
    const std::string path = ::testing::TempDir() + "kesmor_framework_log.txt";
    // The whole file is compared at the end, so lines left by an earlier run would fail the test.
    std::remove(path.c_str());
    log(LogLevel::Error, "framework", "before install");  // dropped: no logger yet
    ::setenv(kLogFileVariable, path.c_str(), 1);
    // The first install holds for the process, so a test that installed a logger earlier in the
    // same run would make this one fail.
    EXPECT_TRUE(install_logger(LogLevel::Info, {"gui.text.layout"}));
    EXPECT_FALSE(install_logger(LogLevel::Trace, {}));  // a second install keeps the first
    log(LogLevel::Info, "framework", "kept");
    // Also checks the refused install: had its Trace level taken effect, this line would be in the
    // file.
    log(LogLevel::Debug, "framework", "too detailed");
    log(LogLevel::Warn, "gui.text.layout", "muted");
    ::unsetenv(kLogFileVariable);
    // The logger is still installed here, so a line has to reach the file without waiting for the
    // logger to close.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[INFO] framework: kept\n");
}

}  // namespace
}  // namespace kesmor::framework
