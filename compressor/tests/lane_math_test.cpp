// The engine's own exponential and logarithm against the system's maths library, their
// special values, and the triode law in lanes against the law of one triode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "kesmor/compressor/device_laws.hpp"

namespace kesmor::compressor {
namespace {

constexpr std::size_t kLanes = KorenTriode::kLanes;
constexpr double kInf = std::numeric_limits<double>::infinity();

// |got - want| in units of the last place of want
double ulps(double got, double want) {
    if (got == want) return 0.0;
    const double a = std::fabs(want);
    return std::fabs(got - want) / (std::nextafter(a, kInf) - a);
}

TEST(LaneMath, ExponentialAndLogarithmAreWithinAboutAnUlpOfTheMathsLibrary) {
    std::mt19937_64 rng(7);
    struct Range {
        double lo, hi;
        bool log;
    };
    // the triode law's arguments (softplus, grid softplus, e1 powers) and the whole ranges
    const Range ranges[] = {{-708.0, 709.7, false}, {-60.0, 40.0, false}, {-1.0, 1.0, false},
                            {1.0, 3.0, true},       {0.5, 2.0, true},     {1e-300, 1e300, true}};
    for (const Range& r : ranges) {
        double worst = 0.0;
        double at = 0.0;
        for (int i = 0; i < 20000; ++i) {
            double in[kLanes];
            double out[kLanes];
            for (double& v : in) {
                v = r.log && r.hi / r.lo > 1e10
                        ? std::exp(std::uniform_real_distribution<double>(std::log(r.lo),
                                                                          std::log(r.hi))(rng))
                        : std::uniform_real_distribution<double>(r.lo, r.hi)(rng);
            }
            if (r.log) {
                lane_log(in, out);
            } else {
                lane_exp(in, out);
            }
            for (std::size_t k = 0; k < kLanes; ++k) {
                const double e = ulps(out[k], r.log ? std::log(in[k]) : std::exp(in[k]));
                if (e > worst) {
                    worst = e;
                    at = in[k];
                }
            }
        }
        EXPECT_LE(worst, 1.5) << (r.log ? "log" : "exp") << " at " << at;
    }
}

TEST(LaneMath, SpecialValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double out[kLanes];
    const double exp_in[kLanes] = {-800.0, 710.0, nan, 0.0};
    lane_exp(exp_in, out);
    EXPECT_EQ(out[0], 0.0);  // below the normal range
    EXPECT_EQ(out[1], kInf);
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(out[3], 1.0);
    const double log_in[kLanes] = {0.0, -1.0, kInf, nan};
    lane_log(log_in, out);
    EXPECT_EQ(out[0], -kInf);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], kInf);
    EXPECT_TRUE(std::isnan(out[3]));
    const double small_in[kLanes] = {4.9e-324, 1e-310, 1.0, 2.0};  // subnormals too
    lane_log(small_in, out);
    EXPECT_NEAR(out[0], std::log(4.9e-324), 1e-12);
    EXPECT_NEAR(out[1], std::log(1e-310), 1e-12);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_LE(ulps(out[3], std::log(2.0)), 1.0);
}

// A triode gives the same bits alone and in a batch of any size: the stamping evaluates the
// triodes of a pass together, the tests and tools one by one.
TEST(LaneMath, TriodeBatchesGiveTheBitsOfSingleTriodes) {
    const TriodeLaw laws[] = {TriodeLaw::of({22.12, 1.348, 697.9, 123.4, 1850}),
                              TriodeLaw::of({17.4539, 1.4698, 380.4583, 101.0653, 3914.6538}),
                              TriodeLaw::of({78.2919, 0.9665, 552.4763, 882.265, 7269.9345}),
                              TriodeLaw::of({22.12, 1.348, 697.9, 123.4, 1850}),
                              TriodeLaw::of({17.4539, 1.4698, 380.4583, 101.0653, 3914.6538})};
    // conducting, cut off, grid current, negative plate voltage, the softplus limit
    const double vpk[] = {235.7, 130.8, 50.0, -3.0, 400.0};
    const double vgk[] = {-1.9, -80.0, 0.7, -0.5, 30.0};
    for (std::size_t count = 1; count <= std::size(laws); ++count) {
        TriodeCurrents batch[std::size(laws)];
        KorenTriode::evaluate_batch(laws, vpk, vgk, batch, count);
        for (std::size_t i = 0; i < count; ++i) {
            const TriodeCurrents one = KorenTriode::evaluate(laws[i], vpk[i], vgk[i]);
            const double a[] = {one.ip, one.ig, one.dip_dvpk, one.dip_dvgk, one.dig_dvpk,
                                one.dig_dvgk};
            const double b[] = {batch[i].ip,       batch[i].ig,       batch[i].dip_dvpk,
                                batch[i].dip_dvgk, batch[i].dig_dvpk, batch[i].dig_dvgk};
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "triode " << i << " of " << count;
        }
    }
}

}  // namespace
}  // namespace kesmor::compressor
