/*
 * Gives the photocell's numbers: LED current from voltage, the speed at which the light follows
 * it, resistance from light, and a slow memory that shifts the resistance. The resistance and time
 * constant laws are polynomials in the logarithm of the light whose result is a logarithm too, so
 * exp turns it into a positive value. The functions ending in _of_log take that logarithm ready
 * made, while their partners first clamp the light to the record's range. Nothing is stored
 * between calls: records and tables are constant, and the memory is passed in and returned.
 */
#include "kesmor/compressor/photocell.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kesmor::compressor {

namespace {

// the sidechain LED's law (its ExpDiode), fixed here rather than read from the netlist
constexpr double kLedKneeVolts = 1.4638;                        // V
constexpr double kLedSlopeVolts = 0.0309;                       // V
constexpr double kLedSaturationAmperes = 0.001;                 // A
constexpr double kLedContinuationAmperes = 2.9809579870417284;  // 0.001 × e^8, A

// light memory: charging at I / 7200 per second (I in mA), discharge at 1 / 12600 per second
constexpr double kMemoryChargeMa = 7200.0;
constexpr double kMemoryDischargeSeconds = 12600.0;
constexpr double kMemoryMaxMa = 40.0;  // the memory sees at most this LED current

constexpr int kBisectionHalvings = 48;

double clamp_range(double value, double lo, double hi) {
    // std::clamp is undefined when lo lies above hi, so a bad range stops here in builds that keep
    // asserts.
    assert(lo <= hi);
    return std::clamp(value, lo, hi);
}

}  // namespace

// clang-format off
const std::array<PhotocellRecord, kPhotocellCount> kPhotocellRecords = {{
    // vtl5c3
    {-0.005206752867210084, 0.13098620328572486, -1.404747489322459, 10.492396130717973,
     0.2, 25, 0.2, 25,
     -0.07576, -0.30218, 2.47401,
     0.14455, -1.03442, 2.23813,
     0.15, 30,
     6520, 180, 531, 220000, 85000},
    // vtl5c1
    {0.012912165879266382, 0.14342994440650594, -2.3242403081234073, 11.552317858955586,
     1.127, 23.93, 1.33, 23.45,
     -0.11178868291306439, -0.22693608730361273, 2.1644955927846534,
     -0.3245366975645525, 0.47067971686122595, 2.149815668469014,
     1.006, 39.76,
     6544, 0, 615, 220000, 85000},
    // vtl5c2
    {-0.003160213485134609, 0.18692414892465506, -1.5650936970018499, 8.927673213754966,
     0.6915, 24.59, 0.3135, 20.38,
     -0.20676589271041115, 0.2932999411519786, 1.9386668132510085,
     -0.03523357867042891, -0.6509226003843472, 3.967322064450071,
     0.2484, 39.92,
     6489, 921, 519, 220000, 85000},
    // nsl32sr3
    {-0.0023616654276161714, 0.013080557732473703, -0.5979574941413304, 5.626890739732469,
     0.1139, 39.76, 0.1139, 39.76,
     0, 0, 2.127040520479115,
     0, 0, -0.13238918804574562,
     0.1139, 39.76,
     6546, 307, 446, 2071, 800},
    // wk16341
    {0, 0, -0.43648, 8.006368,
     1, 16, 1, 16,
     0, 0, 1.25851,
     0, 0, 0.61561,
     1, 16,
     6543, 0, 631, 7305, 2822},
    // wk16343
    {0, 0, -0.540241, 6.907755,
     1, 16, 1, 16,
     0, 0, 1.84389,
     0, 0, 2.18064,
     1, 16,
     6543, 0, 631, 2400, 927},
    // wk16381
    {0, 0, -0.870723, 9.21034,
     1, 16, 1, 16,
     0, 0, 0.81273,
     0, 0, 2.40479,
     1, 16,
     6543, 0, 631, 22917, 8854},
    // lt2001
    {-0.010415017184300282, 0.22995307365816847, -1.9409639611305085, 12.184622069785497,
     0.3574, 25, 0.3574, 25,
     0, 0, 3.766567099430267,
     0, 0, 3.3978308168210027,
     0.3574, 25,
     6420, 0, 754, 220000, 85000},
}};

// Rows share their index with kPhotocellRecords, so the order of the first three must match there;
// records past the third have no memory.
const std::array<LightMemoryTable, kLightMemoryTableCount> kLightMemoryTables = {{
    {0.23263, -0.040188, 0.0024246, -1.743, 3.2189},   // vtl5c3
    {1.6775, -0.40634, 0.030443, 0.2231, 3.5553},      // vtl5c1
    {0.41059, -0.083535, -0.0064498, -1.0498, 2.1401}, // vtl5c2
}};
// clang-format on

const PhotocellRecord& photocell_record(std::size_t opto_index) noexcept {
    return kPhotocellRecords[opto_index < kPhotocellCount ? opto_index : 0];
}

std::optional<LightMemoryTable> light_memory_table(std::size_t opto_index) noexcept {
    if (opto_index < kLightMemoryTableCount) return kLightMemoryTables[opto_index];
    return std::nullopt;
}

double led_current_ma(double anode_volts) noexcept {
    const double x = (anode_volts - kLedKneeVolts) / kLedSlopeVolts;
    // At x = 8 both sides give 0.001 * e^8 = 2.98 A with the same slope, so the line continues the
    // curve without a step and a high voltage cannot overflow exp. At the knee x is 0 and the
    // current 1 mA.
    const double amperes = x < 8.0 ? kLedSaturationAmperes * std::exp(x) : kLedContinuationAmperes * (x - 7.0);
    return amperes * 1000.0;
}

double light_time_constant_of_log(const PhotocellRecord& r, double y, bool rising) noexcept {
    if (rising) return std::exp((r.rise_tau_a * y + r.rise_tau_b) * y + r.rise_tau_c);
    return std::exp((r.fall_tau_a * y + r.fall_tau_b) * y + r.fall_tau_c);
}

double light_time_constant_ms(const PhotocellRecord& r, double light_ma, bool rising) noexcept {
    const double y = rising ? std::log(clamp_range(light_ma, r.rise_light_min, r.rise_light_max))
                            : std::log(clamp_range(light_ma, r.fall_light_min, r.fall_light_max));
    return light_time_constant_of_log(r, y, rising);
}

double law_log_ohms_of_log(const PhotocellRecord& r, double y) noexcept {
    return ((r.law_a * y + r.law_b) * y + r.law_c) * y + r.law_d;
}

double law_log_ohms(const PhotocellRecord& r, double light_ma) noexcept {
    return law_log_ohms_of_log(r, std::log(clamp_range(light_ma, r.law_light_min, r.law_light_max)));
}

double law_ohms(const PhotocellRecord& r, double light_ma) noexcept { return std::exp(law_log_ohms(r, light_ma)); }

double light_memory_term_of_log(const LightMemoryTable& t, double y, double memory, double memory_ref) noexcept {
    // The fit has a range of its own, so y is clamped again even after the light was clamped to
    // the record's range.
    const double yc = clamp_range(y, t.y_min, t.y_max);
    return (memory - memory_ref) * ((t.c2 * yc + t.c1) * yc + t.c0);
}

double light_memory_term(const PhotocellRecord& r, const LightMemoryTable& t, double light_ma, double memory,
                         double memory_ref) noexcept {
    const double y = std::log(clamp_range(light_ma, r.law_light_min, r.law_light_max));
    return light_memory_term_of_log(t, y, memory, memory_ref);
}

double light_memory_step(double memory, double current_ma, double dt_ms) noexcept {
    const double im = std::clamp(current_ma, 0.0, kMemoryMaxMa);
    // One Euler step, with dt_ms turned into seconds: from memory 0 at 40 mA, 1000 ms add 40 /
    // 7200 = 0.0056. The factor 1 - memory slows the charge as memory nears 1.
    return memory + dt_ms * 0.001 * ((1.0 - memory) * im / kMemoryChargeMa - memory / kMemoryDischargeSeconds);
}

double light_memory_equilibrium(double current_ma) noexcept {
    const double q = current_ma / kMemoryChargeMa;
    // The value where charge and discharge in light_memory_step cancel: 1 mA gives 12600 / 19800 =
    // 0.636, and 0 gives 0. The current is not limited here, so the caller has to cap it.
    return q / (q + 1.0 / kMemoryDischargeSeconds);
}

double law_light_for_ohms(const PhotocellRecord& r, double target_ohms) noexcept {
    double lower = std::log(r.law_light_min);
    double upper = std::log(r.law_light_max);
    for (int i = 0; i < kBisectionHalvings; ++i) {
        const double mid = (lower + upper) / 2.0;
        // Relies on the resistance falling as the light rises: too many ohms means that more light
        // is needed. A target above the law's reach ends at law_light_min, one below it at
        // law_light_max.
        if (law_ohms(r, std::exp(mid)) > target_ohms) {
            lower = mid;
        } else {
            upper = mid;
        }
    }
    return std::exp((lower + upper) / 2.0);
}

}  // namespace kesmor::compressor
