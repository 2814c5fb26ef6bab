#include "kesmor/compressor/device_laws.hpp"

#include <algorithm>
#include <cmath>

namespace kesmor::compressor {

namespace {

// softplus ln(1 + e^a) is held at this argument with zero slope, so that e^a cannot overflow
constexpr double kSoftplusLimit = 40.0;

constexpr double kGridCurrentScale = 1e-4;  // A
constexpr double kGridOnsetVolts = 0.3;     // V
constexpr double kGridSlopeVolts = 0.2;     // V

constexpr double kVacuumOffsetVolts = 1.081;    // V
constexpr double kVacuumSlopeVolts = 0.1157;    // V
constexpr double kVacuumPerveance = 0.0003265;  // A / V^1.5

// ln(1 + e), skipping the logarithm when 1 + e rounds to 1 (ln 1 is exactly 0)
double log_one_plus(double e) {
    const double t = 1.0 + e;
    return t == 1.0 ? 0.0 : std::log(t);
}

}  // namespace

TriodeCurrents KorenTriode::evaluate(const TriodeParams& p, double vpk, double vgk) {
    return evaluate(TriodeLaw::of(p), vpk, vgk);
}

TriodeCurrents KorenTriode::evaluate(const TriodeLaw& law, double vpk, double vgk) {
    TriodeCurrents out;
    const TriodeParams& p = law.params;

    const double root = std::sqrt(p.kvb + vpk * vpk);
    const double a = p.kp * (law.inv_mu + vgk / root);
    double s = kSoftplusLimit;
    double ds_da = 0.0;
    if (a <= kSoftplusLimit) {
        const double ea = std::exp(a);
        s = log_one_plus(ea);
        ds_da = ea / (1.0 + ea);
    }
    // a by vgk and by vpk
    const double da_dvgk = p.kp / root;
    const double da_dvpk = -p.kp * vgk * vpk / (root * root * root);

    const double vpk_pos = std::max(vpk, 0.0);
    const double dpos_kp = vpk > 0.0 ? law.inv_kp : law.zero_kp;  // d max(vpk, 0) / dvpk / kp
    const double e1 = vpk_pos / p.kp * s;
    if (e1 > 0.0) {
        const double de1_dvpk = dpos_kp * s + vpk_pos / p.kp * ds_da * da_dvpk;
        const double de1_dvgk = vpk_pos / p.kp * ds_da * da_dvgk;
        out.ip = std::pow(e1, p.ex) / p.kg1;
        const double dip_de1 = p.ex * out.ip / e1;
        out.dip_dvpk = dip_de1 * de1_dvpk;
        out.dip_dvgk = dip_de1 * de1_dvgk;
    }

    const double u = (vgk - kGridOnsetVolts) / kGridSlopeVolts;
    if (u > kSoftplusLimit) {
        out.ig = kGridCurrentScale * kSoftplusLimit;
    } else {
        const double eu = std::exp(u);
        out.ig = kGridCurrentScale * log_one_plus(eu);
        out.dig_dvgk = kGridCurrentScale * (eu / (1.0 + eu)) / kGridSlopeVolts;
    }
    return out;
}

void KorenTriode::evaluate_batch(const TriodeLaw* laws, const double* vpk, const double* vgk, TriodeCurrents* out,
                                 std::size_t count) {
    constexpr std::size_t kMax = kMaxBatch;
    double root[kMax], a[kMax], ea[kMax], s[kMax], ds_da[kMax], e1[kMax], ip[kMax];
    double u[kMax], eu[kMax];
    // the arguments of both softplus terms
    for (std::size_t i = 0; i < count; ++i) {
        const TriodeParams& p = laws[i].params;
        root[i] = std::sqrt(p.kvb + vpk[i] * vpk[i]);
        a[i] = p.kp * (laws[i].inv_mu + vgk[i] / root[i]);
        u[i] = (vgk[i] - kGridOnsetVolts) / kGridSlopeVolts;
    }
    // their exponentials, independent of each other
    for (std::size_t i = 0; i < count; ++i) {
        ea[i] = a[i] <= kSoftplusLimit ? std::exp(a[i]) : 0.0;
        eu[i] = u[i] > kSoftplusLimit ? 0.0 : std::exp(u[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        TriodeCurrents& o = out[i];
        o = TriodeCurrents{};
        if (a[i] <= kSoftplusLimit) {
            s[i] = log_one_plus(ea[i]);
            ds_da[i] = ea[i] / (1.0 + ea[i]);
        } else {
            s[i] = kSoftplusLimit;
            ds_da[i] = 0.0;
        }
        if (u[i] > kSoftplusLimit) {
            o.ig = kGridCurrentScale * kSoftplusLimit;
        } else {
            o.ig = kGridCurrentScale * log_one_plus(eu[i]);
            o.dig_dvgk = kGridCurrentScale * (eu[i] / (1.0 + eu[i])) / kGridSlopeVolts;
        }
        const TriodeParams& p = laws[i].params;
        e1[i] = std::max(vpk[i], 0.0) / p.kp * s[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        ip[i] = e1[i] > 0.0 ? std::pow(e1[i], laws[i].params.ex) / laws[i].params.kg1 : 0.0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!(e1[i] > 0.0)) continue;
        const TriodeLaw& law = laws[i];
        const TriodeParams& p = law.params;
        const double da_dvgk = p.kp / root[i];
        const double da_dvpk = -p.kp * vgk[i] * vpk[i] / (root[i] * root[i] * root[i]);
        const double vpk_pos = std::max(vpk[i], 0.0);
        const double dpos_kp = vpk[i] > 0.0 ? law.inv_kp : law.zero_kp;
        const double de1_dvpk = dpos_kp * s[i] + vpk_pos / p.kp * ds_da[i] * da_dvpk;
        const double de1_dvgk = vpk_pos / p.kp * ds_da[i] * da_dvgk;
        TriodeCurrents& o = out[i];
        o.ip = ip[i];
        const double dip_de1 = p.ex * o.ip / e1[i];
        o.dip_dvpk = dip_de1 * de1_dvpk;
        o.dip_dvgk = dip_de1 * de1_dvgk;
    }
}

DiodeCurrent vacuum_diode_current(double v) {
    DiodeCurrent out;
    const double u = (v + kVacuumOffsetVolts) / kVacuumSlopeVolts;
    double s = kVacuumSlopeVolts * kSoftplusLimit;
    double ds_dv = 0.0;
    if (u <= kSoftplusLimit) {
        const double eu = std::exp(u);
        s = kVacuumSlopeVolts * log_one_plus(eu);
        ds_dv = eu / (1.0 + eu);
    }
    if (s > 0.0) {
        // s^1.5 as s * sqrt(s): one square root serves the current and its slope
        const double root = std::sqrt(s);
        out.current = kVacuumPerveance * (s * root);
        out.conductance = kVacuumPerveance * 1.5 * root * ds_dv;
    }
    return out;
}

DiodeCurrent exp_diode_current(double saturation_amperes, double knee_volts, double slope_volts, double v) {
    DiodeCurrent out;
    const double x = (v - knee_volts) / slope_volts;
    if (x < 8.0) {
        out.current = saturation_amperes * std::exp(x);
        out.conductance = out.current / slope_volts;
    } else {
        out.current = saturation_amperes * kExpDiodeKneeExp * (x - 7.0);
        out.conductance = saturation_amperes * kExpDiodeKneeExp / slope_volts;
    }
    return out;
}

}  // namespace kesmor::compressor
