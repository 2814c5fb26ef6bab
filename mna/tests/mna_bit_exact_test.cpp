// Bit-exactness guard of the solver: pseudo-random circuits of 1 to 8 nodes (conductances, current
// sources, NPN and PNP transistors, some driven past the junction's exponent limit) solved from
// several starting points, with the outcome, the singular column and every node voltage folded
// into one checksum. The constant was recorded from the reference implementation; a rewrite for
// speed must reproduce it bit for bit. (The preamp's own circuit has its guard in the preamp tests.)

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kesmor/mna/mna_solver.hpp"

namespace kesmor::mna {
namespace {

struct Checksum {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(std::uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
};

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

TEST(MnaBitExact, RandomCircuitsReproduceTheirChecksum) {
    Lcg g{12345};
    Checksum sum;
    for (int c = 0; c < 400; ++c) {
        const std::uint64_t n = 1 + g.below(8);
        const std::vector<MnaElement> elements = random_circuit(g, n);
        const MnaCircuit circuit{std::span<const MnaElement>(elements.data(), elements.size()), n};
        MnaSolver solver(n);
        std::vector<double> previous(n), out(n);
        for (int start = 0; start < 3; ++start) {
            for (double& v : previous) v = g.value(-4096, 4096) / 256.0;
            const Result<void> r = solver.solve(circuit, previous, 1 + g.below(60), out);
            sum.add(static_cast<std::uint64_t>(r.ok()));
            if (r.ok()) {
                for (const double v : out) sum.add(v);
            }
            std::vector<double> x = previous;
            const NewtonOutcome o = solver.newton(circuit, x, 1 + g.below(12), kRetryStepLimit * (1 + start));
            sum.add(static_cast<std::uint64_t>(o.status));
            sum.add(o.column);
            for (const double v : x) sum.add(v);
        }
    }
    EXPECT_EQ(sum.h, 0x4d1abf487e73b7a9ull) << std::hex << "0x" << sum.h;
}

}  // namespace
}  // namespace kesmor::mna
