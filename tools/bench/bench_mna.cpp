// bench-lib: kesmor_preamp kesmor_mna
// The nodal solver on the preamp's six-node stage: one Newton run of a fixed iteration count
// (the per-iteration cost: stamping, elimination, step), and one full sample step of the stage.

#include <benchmark/benchmark.h>

#include <array>

#include "kesmor/mna/mna_solver.hpp"
#include "kesmor/preamp/transistor_stage.hpp"

namespace {

using kesmor::preamp::StageDrive;
using kesmor::preamp::StageDriveMode;
using kesmor::preamp::TransistorStage;

TransistorStage settled_stage() {
    TransistorStage stage(96000.0f, 13.0, 0.7, 4, false);
    stage.settle(StageDrive{StageDriveMode::resistance, 150.0, 0.0});
    return stage;
}

void BM_MnaNewtonIteration(benchmark::State& state) {
    TransistorStage stage = settled_stage();
    const kesmor::mna::MnaCircuit circuit =
        stage.build_circuit(StageDrive{StageDriveMode::resistance, 150.0, 0.0}, stage.time_step());
    kesmor::mna::MnaSolver solver(TransistorStage::kNodeCount);
    std::array<double, TransistorStage::kNodeCount> x{};
    for (auto _ : state) {
        x = stage.committed_solution();
        benchmark::DoNotOptimize(solver.newton(circuit, x, 1, kesmor::mna::kFirstStepLimit));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_MnaNewtonIteration);

void BM_TransistorStageSolve(benchmark::State& state) {
    TransistorStage stage = settled_stage();
    double r = 150.0;
    for (auto _ : state) {
        r = r == 150.0 ? 151.0 : 150.0;  // a capsule that moves every sample
        benchmark::DoNotOptimize(stage.solve(StageDrive{StageDriveMode::resistance, r, 0.0}, stage.time_step(), 0));
    }
}
BENCHMARK(BM_TransistorStageSolve);

}  // namespace
