// Photocell laws at table points: LED current, time constants, resistance law, light memory
// and the bisection used by the record switch.

#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/compressor/photocell.hpp"

namespace kesmor::compressor {
namespace {

TEST(Photocell, LedCurrentIsContinuousAtTheKnee) {
    // x = (V - 1.4638) / 0.0309 = 8 at V = 1.7110; e^8 mA from either side with slope
    // e^8 / 0.0309 mA per volt, linear above
    const double knee = 1.4638 + 8.0 * 0.0309;
    const double e8 = 2980.9579870417283;
    EXPECT_NEAR(led_current_ma(std::nextafter(knee, 0.0)), e8, 1e-9);
    EXPECT_NEAR(led_current_ma(knee), e8, 1e-9);
    const double h = 1e-7;
    const double left = (led_current_ma(knee) - led_current_ma(knee - h)) / h;
    const double right = (led_current_ma(knee + h) - led_current_ma(knee)) / h;
    EXPECT_NEAR(left, e8 / 0.0309, 1e-3 * e8 / 0.0309);
    EXPECT_NEAR(right, e8 / 0.0309, 1e-6 * e8 / 0.0309);
    EXPECT_NEAR(led_current_ma(1.4638 + 12.0 * 0.0309), e8 * 5.0, 1e-8);
    // at the knee voltage 1 mA; at 1.2 V next to nothing
    EXPECT_NEAR(led_current_ma(1.4638), 1.0, 1e-15);
    EXPECT_LT(led_current_ma(1.2), 2e-4);
}

TEST(Photocell, ResistanceLawAtTablePoints) {
    // record 0 at 0.56 mA gives about 85000 Ω (independent evaluation of the cubic)
    EXPECT_NEAR(law_ohms(kPhotocellRecords[0], 0.56), 85130.94140443049, 1e-8);
    // wk16341 is linear in y: e^(8.006368 - 0.43648 ln 4)
    EXPECT_NEAR(law_ohms(kPhotocellRecords[4], 4.0), 1638.0769433278344, 1e-9);
    // below law_light_min the law stays at its value there
    for (const PhotocellRecord& r : kPhotocellRecords) {
        EXPECT_EQ(law_ohms(r, 1e-6), law_ohms(r, r.law_light_min));
        EXPECT_EQ(law_ohms(r, 1e3), law_ohms(r, r.law_light_max));
        // the law falls as the light rises over its range
        EXPECT_GT(law_ohms(r, r.law_light_min), law_ohms(r, r.law_light_max));
    }
}

TEST(Photocell, TimeConstants) {
    // vtl5c3 rising at 1 mA (y = 0): e^2.47401 ms; below its range the low end is used
    const PhotocellRecord& vtl5c3 = kPhotocellRecords[0];
    EXPECT_NEAR(light_time_constant_ms(vtl5c3, 1.0, true), 11.869950043767007, 1e-12);
    EXPECT_EQ(light_time_constant_ms(vtl5c3, 0.001, false),
              light_time_constant_ms(vtl5c3, vtl5c3.fall_light_min, false));
    // cells 3..7 have constant fits: tau = e^rise_tau_c and e^fall_tau_c at any light
    for (std::size_t i = 3; i < kPhotocellCount; ++i) {
        const PhotocellRecord& r = kPhotocellRecords[i];
        for (double light : {0.01, 0.5, 2.0, 15.0, 100.0}) {
            EXPECT_DOUBLE_EQ(light_time_constant_ms(r, light, true), std::exp(r.rise_tau_c));
            EXPECT_DOUBLE_EQ(light_time_constant_ms(r, light, false), std::exp(r.fall_tau_c));
        }
    }
}

TEST(Photocell, LightMemoryEquilibriumStandsStill) {
    // q / (q + 1/12600) with q = I / 7200
    EXPECT_NEAR(light_memory_equilibrium(7200.0 / 12600.0), 0.5, 1e-15);
    for (double current : {0.1, 0.56, 5.0, 40.0}) {
        const double m = light_memory_equilibrium(current);
        EXPECT_NEAR(light_memory_step(m, current, 1000.0 / 48000.0), m, 1e-16);
    }
    // the memory sees at most 40 mA
    const double m40 = light_memory_equilibrium(40.0);
    EXPECT_NEAR(light_memory_step(m40, 400.0, 1000.0 / 48000.0), m40, 1e-16);
    // from 0 it charges at dt × I / 7200 per second; negative currents count as 0
    EXPECT_NEAR(light_memory_step(0.0, 7.2, 1000.0), 0.001, 1e-15);
    EXPECT_NEAR(light_memory_step(0.5, -3.0, 1000.0), 0.5 - 0.5 / 12600.0, 1e-15);
}

TEST(Photocell, BisectionFindsTheLightOfAResistance) {
    for (const PhotocellRecord& r : kPhotocellRecords) {
        for (double light :
             {r.law_light_min * 1.5, std::sqrt(r.law_light_min * r.law_light_max), r.law_light_max / 1.5}) {
            const double found = law_light_for_ohms(r, law_ohms(r, light));
            EXPECT_NEAR(found, light, 1e-9 * light);
        }
        // outside the law's range the light ends at the nearer end
        EXPECT_NEAR(law_light_for_ohms(r, 10.0 * law_ohms(r, r.law_light_min)), r.law_light_min,
                    1e-9 * r.law_light_min);
        EXPECT_NEAR(law_light_for_ohms(r, 0.1 * law_ohms(r, r.law_light_max)), r.law_light_max, 1e-9 * r.law_light_max);
    }
}

TEST(Photocell, RecordTableLookups) {
    EXPECT_EQ(photocell_record(3).series_ohms, 2071.0);
    EXPECT_EQ(photocell_record(7).law_d, 12.184622069785497);
    EXPECT_EQ(photocell_record(8), kPhotocellRecords[0]);  // out of range falls back to 0
    ASSERT_TRUE(light_memory_table(1).has_value());
    EXPECT_EQ(light_memory_table(1)->c0, 1.6775);
    EXPECT_FALSE(light_memory_table(3).has_value());
    for (const PhotocellRecord& r : kPhotocellRecords) {
        EXPECT_LE(r.rise_light_min, r.rise_light_max);
        EXPECT_LE(r.fall_light_min, r.fall_light_max);
        EXPECT_LE(r.law_light_min, r.law_light_max);
    }
}

}  // namespace
}  // namespace kesmor::compressor
