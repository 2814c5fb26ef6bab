// Timing of a model change at 48 kHz: 5 ms fade-out, re-posting every quarter second at zero
// gain, in-place fallback after one second, 20 ms fade-in, offline path, abandoned changes.

#include <gtest/gtest.h>

#include <vector>

#include "kesmor/dsp/model_change.hpp"

namespace kesmor::dsp {
namespace {

using Action = ModelChangeFade::Action;
constexpr float kFs = 48000.0f;
const ModelWish kWishA{4, 0, 1};
const ModelWish kWishB{4, 9, 1};

// Steps while the change is wanted until the first zero-gain sample; returns the count.
int fade_out(ModelChangeFade& f, ModelWish wish, bool has_slot) {
    int samples = 0;
    while (f.step(wish, has_slot).action == Action::run) ++samples;
    return samples + 1;
}

TEST(ModelChange, FadeOutPostsAndWaitsThenFallsBackAfterOneSecond) {
    ModelChangeFade f(kFs);
    EXPECT_EQ(f.repost_interval(), 12000u);
    EXPECT_EQ(f.fallback_samples(), 48000u);
    // The first step posts; 5 ms is 240 samples (f32 steps of 1/240 reach 0 near there).
    const auto first = f.step(kWishA, true);
    EXPECT_TRUE(first.post);
    EXPECT_EQ(f.last_posted(), kWishA);
    int samples = 1;
    bool posted_again = false;
    ModelChangeFade::Step s;
    while ((s = f.step(kWishA, true)).action == Action::run) {
        posted_again |= s.post;
        ++samples;
    }
    ++samples;
    EXPECT_FALSE(posted_again);
    EXPECT_GE(samples, 239);
    EXPECT_LE(samples, 241);
    EXPECT_EQ(f.fade_gain(), 0.0f);
    EXPECT_EQ(s.action, Action::try_slot);
    EXPECT_EQ(f.wait_counter(), 1u);

    // Re-posts when the wait counter reaches 12000, 24000 and 36000; falls back at 48000.
    std::vector<std::uint32_t> posts;
    std::uint32_t zero_gain_samples = 1;
    for (;;) {
        const std::uint32_t before = f.wait_counter();
        s = f.step(kWishA, true);
        ++zero_gain_samples;
        if (s.post) posts.push_back(before);
        if (s.action == Action::reconfigure_in_place) break;
        ASSERT_EQ(s.action, Action::try_slot);
        ASSERT_LT(zero_gain_samples, 60000u);
    }
    EXPECT_EQ(posts, (std::vector<std::uint32_t>{12000, 24000, 36000}));
    EXPECT_EQ(zero_gain_samples, 48000u);
    EXPECT_EQ(f.fade_gain(), 0.0f);

    // After the model is in, the fade rises over 20 ms (about 960 samples).
    f.finished();
    EXPECT_FALSE(f.last_posted().has_value());
    int rise = 0;
    while (f.fade_gain() < 1.0f) {
        EXPECT_EQ(f.step(std::nullopt, true).action, Action::run);
        ++rise;
    }
    EXPECT_GE(rise, 959);
    EXPECT_LE(rise, 961);
    EXPECT_EQ(f.wait_counter(), 0u);
}

TEST(ModelChange, OfflineReconfiguresAtTheFirstZeroGainSampleWithoutPosting) {
    ModelChangeFade f(kFs);
    bool posted = false;
    ModelChangeFade::Step s;
    int samples = 0;
    while ((s = f.step(kWishA, false)).action == Action::run) {
        posted |= s.post;
        ++samples;
    }
    EXPECT_FALSE(posted || s.post);
    EXPECT_EQ(s.action, Action::reconfigure_in_place);
    EXPECT_NEAR(samples + 1, 240, 1);
}

TEST(ModelChange, AbandonedChangeKeepsItsRequestAndTriesTheSlotWhenWantedAgain) {
    ModelChangeFade f(kFs);
    EXPECT_TRUE(f.step(kWishA, true).post);
    for (int i = 0; i < 99; ++i) EXPECT_FALSE(f.step(kWishA, true).post);
    const float low = f.fade_gain();
    EXPECT_LT(low, 0.6f);
    // The old capsule wanted back: the fade rises again from where it was.
    f.step(std::nullopt, true);
    EXPECT_FLOAT_EQ(f.fade_gain(), low + 1.0f / (0.02f * kFs));
    EXPECT_EQ(f.last_posted(), kWishA);
    // The same change again does not post at once, and tries the slot at its first zero-gain sample.
    bool posted = false;
    ModelChangeFade::Step s;
    while ((s = f.step(kWishA, true)).action == Action::run) posted |= s.post;
    EXPECT_FALSE(posted || s.post);
    EXPECT_EQ(s.action, Action::try_slot);
}

TEST(ModelChange, ALaterWishRepostsAndRestartsTheWait) {
    ModelChangeFade f(kFs);
    fade_out(f, kWishA, true);
    for (int i = 0; i < 500; ++i) f.step(kWishA, true);
    EXPECT_EQ(f.wait_counter(), 501u);
    const auto s = f.step(kWishB, true);
    EXPECT_TRUE(s.post);
    EXPECT_EQ(f.last_posted(), kWishB);
    EXPECT_EQ(f.wait_counter(), 1u);  // restarted at 0, then counted this zero-gain sample
    EXPECT_EQ(s.action, Action::try_slot);
}

}  // namespace
}  // namespace kesmor::dsp
