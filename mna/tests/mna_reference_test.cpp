// Accuracy guard of the solver: pseudo-random circuits of 1 to 8 nodes (conductances, current
// sources, NPN and PNP transistors, some driven past the junction's exponent limit) solved from
// several starting points, compared with a recording of the first implementation
// (reference/random_circuits.bin): the same outcomes and singular columns, every node voltage
// within 1e-9 of its recorded value (relative to it, or to 1 mV near 0 V), and the same Newton
// iterations on at least 99 % of the runs. A rewrite for speed may move last bits, not results.
// (The preamp's own circuit has its guard in the preamp tests.) With KESMOR_RECORD_REFERENCES set
// in the environment the test writes the recording instead; that is only ever done for a new
// stimulus, never to follow a change of the numbers.

#include <gtest/gtest.h>

#include "kesmor/testing/reference_recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kesmor/mna/mna_solver.hpp"

namespace kesmor::mna {
namespace {

// A fixed integer generator, so that the circuits are the same on every platform.
struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 33;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // k / 1024 for k in [lo, hi] (exact in binary).
    double value(int lo, int hi) {
        return static_cast<double>(lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo + 1)))) / 1024.0;
    }
};

std::vector<MnaElement> random_circuit(Lcg& g, std::uint64_t n) {
    std::vector<MnaElement> e;
    const std::uint64_t count = 2 + g.below(3 * n + 4);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t a = g.below(n + 1);
        const std::uint64_t b = g.below(n + 1);
        switch (g.below(12)) {
            case 0:
            case 1:
            case 2:
            case 3: e.push_back(MnaElement::make_conductance(a, b, g.value(1, 4096) * 1e-3)); break;
            case 4:
            case 5:
            case 6: e.push_back(MnaElement::make_current_source(a, b, g.value(-4096, 4096) * 1e-3)); break;
            case 7:
            case 8:
            case 9:
                e.push_back(MnaElement::make_bjt(g.below(2) == 0, a, b, g.below(n + 1), 1e-14 * g.value(256, 4096),
                                                 g.value(10240, 409600), g.value(1024, 10240)));
                break;
            case 10:  // a strong source drives a junction past the exponent limit
                e.push_back(MnaElement::make_current_source(a, 0, g.value(-4096, 4096) * 10.0));
                break;
            default:  // cancels a node's leak: with nothing else on the node, a zero pivot
                e.push_back(MnaElement::make_conductance(a, 0, -kLeakConductance));
                break;
        }
    }
    return e;
}

// The recording: values appended in order while recording, read back in that order otherwise.
class Recording : public testing::Recording {
public:
    Recording() : testing::Recording(std::string(KESMOR_MNA_REFERENCE_DIR) + "/random_circuits.bin") {}
};

bool close_voltage(double got, double ref) {
    if (got == ref || (std::isnan(got) && std::isnan(ref))) return true;
    return std::fabs(got - ref) <= 1e-9 * std::max(std::fabs(ref), 1e-3);
}

TEST(MnaReference, RandomCircuitsStayCloseToTheirRecording) {
    Recording rec;
    ASSERT_TRUE(rec.present()) << "missing recording " << rec.path();
    Lcg g{12345};
    std::size_t same_passes = 0, runs = 0;
    const auto passes = [&](std::uint64_t got) {
        const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(got, 0xffff));
        same_passes += rec.take(n) == n ? 1 : 0;
        ++runs;
    };
    const auto voltages = [&](const std::vector<double>& got, const std::string& what) {
        for (std::size_t k = 0; k < got.size(); ++k) {
            const double ref = rec.take(got[k]);
            EXPECT_TRUE(close_voltage(got[k], ref))
                << what << " node " << k + 1 << ": " << got[k] << ", recorded " << ref;
        }
    };
    for (int c = 0; c < 400; ++c) {
        const std::uint64_t n = 1 + g.below(8);
        const std::vector<MnaElement> elements = random_circuit(g, n);
        const MnaCircuit circuit{std::span<const MnaElement>(elements.data(), elements.size()), n};
        MnaSolver solver(n);
        std::vector<double> previous(n), out(n);
        for (int start = 0; start < 3; ++start) {
            const std::string what = "circuit " + std::to_string(c) + " start " + std::to_string(start);
            for (double& v : previous) v = g.value(-4096, 4096) / 256.0;
            const Result<void> r = solver.solve(circuit, previous, 1 + g.below(60), out);
            EXPECT_EQ(r.ok(), rec.take(static_cast<std::uint8_t>(r.ok())) != 0) << what << " solve";
            passes(solver.last_passes());
            if (r.ok()) voltages(out, what + " solve");
            std::vector<double> x = previous;
            const NewtonOutcome o = solver.newton(circuit, x, 1 + g.below(12), kRetryStepLimit * (1 + start));
            EXPECT_EQ(static_cast<int>(o.status), rec.take(static_cast<std::uint8_t>(o.status))) << what << " newton";
            EXPECT_EQ(o.column, rec.take(o.column)) << what << " newton";
            passes(o.passes);
            voltages(x, what + " newton");
        }
    }
    EXPECT_TRUE(rec.complete()) << "recording " << rec.path() << " does not match the stimulus in length";
    EXPECT_GE(static_cast<double>(same_passes), 0.99 * static_cast<double>(runs)) << same_passes << " of " << runs;
    if (rec.writing()) rec.save();
}

}  // namespace
}  // namespace kesmor::mna
