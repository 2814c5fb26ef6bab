// The device laws computed in vector lanes: the batch of triodes against the formulas in long
// double and against the single evaluation, the boundaries of the law's branches, and the
// batch forms of the diode laws against the single-diode functions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kesmor/compressor/device_laws.hpp"

namespace kesmor::compressor {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

const TriodeParams kSetA{22.12, 1.348, 697.9, 123.4, 1850};
const TriodeParams kSetB{17.4539, 1.4698, 380.4583, 101.0653, 3914.6538};

struct Point {
    double vpk, vgk;
};

// operating points of both tubes and the corners of the law: cut off, far below cut-off (the
// softplus vanishes), plate at or below zero, grid conducting, both softplus terms held, and the
// grid either side of u = -7.6, where its softplus turns from the series to the logarithm
const std::vector<Point> kPoints = {
    {235.7, -1.9},  {130.8, -2.1},   {200.0, -2.0},       {50.0, -0.5},        {300.0, 0.4},  {5.0, -8.0},
    {400.0, -30.0}, {1.0, -0.1},     {1e-9, -1.0},        {0.0, -1.0},         {-10.0, -1.0}, {100.0, 9.0},
    {10.0, 20.0},   {250.0, -200.0}, {150.0, -1.2200001}, {150.0, -1.2199999},
};

// the law's formulas in long double
struct Exact {
    long double ip, ig, dip_dvpk, dip_dvgk, dig_dvgk;
    long double s;  // the plate softplus
};
Exact exact(const TriodeParams& p, long double vpk, long double vgk) {
    Exact e{};
    const long double root = std::sqrt(p.kvb + vpk * vpk);
    const long double a = p.kp * (1.0L / p.mu + vgk / root);
    long double s = 40.0L, ds_da = 0.0L;
    if (a <= 40.0L) {
        s = std::log1p(std::exp(a));
        ds_da = std::exp(a) / (1.0L + std::exp(a));
    }
    e.s = s;
    const long double vpos = vpk > 0 ? vpk : 0.0L;
    const long double e1 = vpos / p.kp * s;
    if (e1 > 0) {
        e.ip = std::pow(e1, static_cast<long double>(p.ex)) / p.kg1;
        const long double dip_de1 = p.ex * e.ip / e1;
        const long double da_dvpk = -p.kp * vgk * vpk / (root * root * root);
        e.dip_dvpk = dip_de1 * ((vpk > 0 ? 1.0L : 0.0L) / p.kp * s + vpos / p.kp * ds_da * da_dvpk);
        e.dip_dvgk = dip_de1 * (vpos / p.kp * ds_da * p.kp / root);
    }
    const long double u = (vgk - 0.3L) / 0.2L;
    if (u > 40.0L) {
        e.ig = 1e-4L * 40.0L;
    } else {
        e.ig = 1e-4L * std::log1p(std::exp(u));
        e.dig_dvgk = 1e-4L * (std::exp(u) / (1.0L + std::exp(u))) / 0.2L;
    }
    return e;
}

// |got - want| within a relative bound plus an absolute one
bool near(double got, long double want, long double relative, long double absolute) {
    return std::fabs(got - want) <= relative * std::fabs(want) + absolute;
}

TEST(DeviceLawLanes, TriodeBatchMeetsTheFormulas) {
    for (const TriodeParams& p : {kSetA, kSetB}) {
        const TriodeLaw law = TriodeLaw::of(p);
        for (const Point q : kPoints) {
            TriodeCurrents c;
            KorenTriode::evaluate_batch(&law, &q.vpk, &q.vgk, &c, 1);
            const Exact e = exact(p, q.vpk, q.vgk);
            // a few ulp: the formulas' own roundings and the exponentials and logarithms
            // within an ulp or two; ln(1 + e^a) as the law takes it rounds 1 + e^a first, an
            // absolute error of up to an ulp of 1 in the softplus
            const long double softplus = 1e-14L + 4e-16L * p.ex / std::max(e.s, 1e-300L);
            EXPECT_TRUE(near(c.ip, e.ip, softplus, 1e-300L)) << q.vpk << " " << q.vgk << " " << c.ip;
            EXPECT_TRUE(near(c.dip_dvpk, e.dip_dvpk, 10 * softplus, 1e-300L)) << q.vpk << " " << q.vgk;
            EXPECT_TRUE(near(c.dip_dvgk, e.dip_dvgk, 10 * softplus, 1e-300L)) << q.vpk << " " << q.vgk;
            EXPECT_TRUE(near(c.ig, e.ig, 1e-14L, 1e-4L * 4e-16L)) << q.vpk << " " << q.vgk << " " << c.ig;
            EXPECT_TRUE(near(c.dig_dvgk, e.dig_dvgk, 1e-14L, 1e-300L)) << q.vpk << " " << q.vgk;
            EXPECT_EQ(c.dig_dvpk, 0.0);
        }
    }
}

// Every batch size gives each triode the bits of its single evaluation, whatever its lane.
TEST(DeviceLawLanes, BatchesOfEverySizeAgreeWithSingleEvaluations) {
    std::vector<TriodeLaw> laws;
    std::vector<double> vpk, vgk;
    for (std::size_t i = 0; i < KorenTriode::kMaxBatch; ++i) {
        laws.push_back(TriodeLaw::of(i % 2 == 0 ? kSetA : kSetB));
        vpk.push_back(kPoints[(3 * i + 1) % kPoints.size()].vpk);
        vgk.push_back(kPoints[(3 * i + 1) % kPoints.size()].vgk);
    }
    for (std::size_t count = 1; count <= KorenTriode::kMaxBatch; ++count) {
        std::vector<TriodeCurrents> out(count);
        KorenTriode::evaluate_batch(laws.data(), vpk.data(), vgk.data(), out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const TriodeCurrents one = KorenTriode::evaluate(laws[i], vpk[i], vgk[i]);
            EXPECT_EQ(out[i].ip, one.ip) << count << " " << i;
            EXPECT_EQ(out[i].ig, one.ig) << count << " " << i;
            EXPECT_EQ(out[i].dip_dvpk, one.dip_dvpk) << count << " " << i;
            EXPECT_EQ(out[i].dip_dvgk, one.dip_dvgk) << count << " " << i;
            EXPECT_EQ(out[i].dig_dvgk, one.dig_dvgk) << count << " " << i;
        }
    }
}

TEST(DeviceLawLanes, BranchBoundaries) {
    // a = kp * (1/mu + 0) = 40 exactly: the softplus itself; one step above, held at 40
    const TriodeLaw at_limit = TriodeLaw::of({1.0, 1.5, 1000.0, 40.0, 100.0});
    const TriodeLaw above = TriodeLaw::of({1.0, 1.5, 1000.0, std::nextafter(40.0, 41.0), 100.0});
    const TriodeCurrents t_at = KorenTriode::evaluate(at_limit, 80.0, 0.0);
    const TriodeCurrents t_above = KorenTriode::evaluate(above, 80.0, 0.0);
    // E1 = 80 / 40 * ln(1 + e^40) = 2 * 40 (to the last bit); held: 80 / kp * 40
    EXPECT_NEAR(t_at.ip, std::pow(80.0, 1.5) / 1000.0, 1e-15 * t_at.ip);
    EXPECT_NEAR(t_above.ip, std::pow(80.0 / std::nextafter(40.0, 41.0) * 40.0, 1.5) / 1000.0, 1e-15 * t_above.ip);
    // held: the only slope left is that of max(vpk, 0) / kp, which vgk does not reach
    EXPECT_EQ(t_above.dip_dvgk, 0.0);
    EXPECT_GT(t_at.dip_dvgk, 0.0);
    // far below cut-off 1 + e^a rounds to 1, the softplus is exactly 0 and so is the current
    const TriodeCurrents cut = KorenTriode::evaluate(kSetA, 250.0, -200.0);
    EXPECT_EQ(cut.ip, 0.0);
    EXPECT_EQ(cut.dip_dvpk, 0.0);
    EXPECT_EQ(cut.dip_dvgk, 0.0);
    // grid current held above u = 40 with zero slope, the softplus just below
    const double u40 = 0.3 + 40.0 * 0.2;
    const TriodeCurrents below = KorenTriode::evaluate(kSetA, 100.0, std::nextafter(u40, 0.0) - 1e-9);
    const TriodeCurrents held = KorenTriode::evaluate(kSetA, 100.0, u40 + 1e-9);
    EXPECT_EQ(held.ig, 1e-4 * 40.0);
    EXPECT_EQ(held.dig_dvgk, 0.0);
    EXPECT_NEAR(below.ig, 1e-4 * 40.0, 1e-4 * 1e-8);
    EXPECT_NEAR(below.dig_dvgk, 1e-4 / 0.2, 1e-12);
    // a NaN grid voltage reaches the grid current, so that the engine's checks see it
    EXPECT_TRUE(std::isnan(KorenTriode::evaluate(kSetA, 100.0, kNan).ig));
}

TEST(DeviceLawLanes, DiodeBatchesMeetTheSingleDiodeLaws) {
    std::vector<double> v;
    for (double x = -3.0; x <= 8.0; x += 0.173) v.push_back(x);
    v.push_back(-1.081 + 40.0 * 0.1157 + 1e-9);  // the softplus held
    v.push_back(1.4638 + 8.0 * 0.0309);          // the exponential diode's knee
    for (std::size_t count = 1; count <= 8; ++count) {
        for (std::size_t first = 0; first + count <= v.size(); first += count) {
            std::vector<DiodeCurrent> vac(count), led(count);
            const std::vector<double> is(count, 0.001), v0(count, 1.4638), vs(count, 0.0309);
            vacuum_diode_currents(v.data() + first, vac.data(), count);
            exp_diode_currents(is.data(), v0.data(), vs.data(), v.data() + first, led.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const double x = v[first + i];
                const DiodeCurrent one = vacuum_diode_current(x);
                EXPECT_NEAR(vac[i].current, one.current, 4e-16 * one.current) << x;
                EXPECT_NEAR(vac[i].conductance, one.conductance, 4e-16 * one.conductance) << x;
                const DiodeCurrent e = exp_diode_current(0.001, 1.4638, 0.0309, x);
                EXPECT_NEAR(led[i].current, e.current, 4e-16 * e.current) << x;
                EXPECT_NEAR(led[i].conductance, e.conductance, 4e-16 * e.conductance) << x;
            }
        }
    }
    // the branches: held softplus with zero slope, no current far below the knee, the linear
    // continuation from x = 8
    DiodeCurrent out[2];
    const double held_and_off[2] = {10.0, -60.0};
    vacuum_diode_currents(held_and_off, out, 2);
    EXPECT_EQ(out[0].conductance, 0.0);
    EXPECT_EQ(out[0].current, vacuum_diode_current(10.0).current);
    EXPECT_EQ(out[1].current, 0.0);
    EXPECT_EQ(out[1].conductance, 0.0);
    const double is = 0.001, v0 = 1.4638, vs = 0.0309, at_knee = v0 + 10.0 * vs;
    exp_diode_currents(&is, &v0, &vs, &at_knee, out, 1);
    EXPECT_EQ(out[0].current, exp_diode_current(is, v0, vs, at_knee).current);
    EXPECT_EQ(out[0].conductance, exp_diode_current(is, v0, vs, at_knee).conductance);
}

// The diodes computed beside the triodes (the sidechain's, stepped with the audio path or alone)
// get the bits of their own batch functions, and the triodes those of evaluate_batch().
TEST(DeviceLawLanes, DiodesBesideTheTriodesMatchTheirOwnBatches) {
    const TriodeLaw a = TriodeLaw::of(kSetA), b = TriodeLaw::of(kSetB);
    const TriodeLaw laws4[4] = {a, b, a, b};
    const double vpk4[4] = {235.7, 130.8, 50.0, 1.0}, vgk4[4] = {-1.9, -2.1, -0.5, -0.1};
    const TriodeLaw laws2[2] = {a, a};
    const double vpk2[2] = {180.3, 95.2}, vgk2[2] = {-1.2, -2.6};
    TriodeCurrents want4[4], want2[2];
    KorenTriode::evaluate_batch(laws4, vpk4, vgk4, want4, 4);
    KorenTriode::evaluate_batch(laws2, vpk2, vgk2, want2, 2);
    const double is[2] = {0.001, 0.0018466666666666666}, v0[2] = {1.4638, 10.0}, vs[2] = {0.0309, 0.1};
    // off, conducting, the vacuum softplus held, the exponential diodes' knee and beyond, NaN
    std::vector<double> volts = {-60.0, -3.0, -1.0, 0.2, 1.4638 + 8.0 * 0.0309, 3.6, 10.0, 12.0, kNan};
    for (double v = -2.0; v < 11.0; v += 0.37) volts.push_back(v);
    for (std::size_t i = 0; i + 1 < volts.size(); ++i) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
            DiodeLanes lanes;
            lanes.vacuum_count = count;
            lanes.exp_count = 3 - count;
            for (std::size_t k = 0; k < 2; ++k) {
                lanes.vacuum_v[k] = volts[i + k];
                lanes.exp_v[k] = volts[i + 1 - k] + v0[k] - 1.4638;
                lanes.exp_saturation_amperes[k] = is[k];
                lanes.exp_knee_volts[k] = v0[k];
                lanes.exp_slope_volts[k] = vs[k];
            }
            DiodeCurrent vac[2], led[2];
            vacuum_diode_currents(lanes.vacuum_v, vac, lanes.vacuum_count);
            exp_diode_currents(is, v0, vs, lanes.exp_v, led, lanes.exp_count);
            DiodeLanes together = lanes, alone = lanes;
            TriodeCurrents got4[4], got2[2], alone2[2];
            KorenTriode::evaluate_two_batches(laws4, vpk4, vgk4, got4, 4, laws2, vpk2, vgk2, got2, 2, nullptr,
                                              &together);
            KorenTriode::evaluate_batch_with_diodes(laws2, vpk2, vgk2, alone2, 2, &alone);
            const auto same = [](const DiodeCurrent& x, const DiodeCurrent& y) {
                const auto canonical = [](double d) { return std::isnan(d) ? 1.0 : d; };  // NaN as NaN
                return canonical(x.current) == canonical(y.current) &&
                       canonical(x.conductance) == canonical(y.conductance);
            };
            for (std::size_t k = 0; k < lanes.vacuum_count; ++k) {
                EXPECT_TRUE(same(together.vacuum[k], vac[k])) << volts[i + k];
                EXPECT_TRUE(same(alone.vacuum[k], vac[k])) << volts[i + k];
            }
            for (std::size_t k = 0; k < lanes.exp_count; ++k) {
                EXPECT_TRUE(same(together.exp[k], led[k])) << lanes.exp_v[k];
                EXPECT_TRUE(same(alone.exp[k], led[k])) << lanes.exp_v[k];
            }
            for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(got4[t].ip, want4[t].ip);
            for (std::size_t t = 0; t < 2; ++t) {
                EXPECT_EQ(got2[t].ip, want2[t].ip);
                EXPECT_EQ(got2[t].dip_dvpk, want2[t].dip_dvpk);
                EXPECT_EQ(alone2[t].dig_dvgk, want2[t].dig_dvgk);
            }
        }
    }
}

}  // namespace
}  // namespace kesmor::compressor
