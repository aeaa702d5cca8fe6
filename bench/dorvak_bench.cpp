// Cost per call of the solver, its stages, the eigen-decompositions it cannot avoid and the
// global-shutter solvers users compare it with, all on the same fixed-seed model problems.
// Counters: heap allocations and bytes per call.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/pnp_opencv.h"
#include "bench/problems.h"
#include "minimal/action_matrix_solver.h"
#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_pivot_schedule.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/w_chart.h"
#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/pv_tables.h"
#include "minimal/planar/solve_planar_w.h"
#include "minimal/planar/solve_vw_planar.h"
#include "minimal/newton.h"
#include "minimal/pivot_schedule.h"
#include "minimal/row_elimination.h"
#include "pose/correspondence_system.h"
#include "dorvak/dorvak.h"
#include "pose/reduced_system.h"
#include "pose/scene_frame.h"
#include "support/complete_eigen.h"

using namespace dorvak_internal;

namespace {

constexpr int kPool = 256;  // problems per scene, cycled through by every benchmark

const std::vector<model::Problem>& scenePool(model::Scene s) {
  static const std::vector<model::Problem> general = problems::pool(model::Scene::General, kPool, 1);
  static const std::vector<model::Problem> planar = problems::pool(model::Scene::PlaneX3, kPool, 2);
  static const std::vector<model::Problem> tilted =
      problems::pool(model::Scene::TiltedPlane, kPool, 3);
  return s == model::Scene::General ? general : s == model::Scene::PlaneX3 ? planar : tilted;
}

// Points off a plane by tau of their spread: 1e-8 lies in the band of planarity ratios where
// the driver runs both minimal solvers, 1e-3 above it.
const std::vector<model::Problem>& nearlyPlanarPool(double tau) {
  static const std::vector<model::Problem> inBand = problems::nearlyPlanarPool(kPool, 4, 1e-8, 1e-8);
  static const std::vector<model::Problem> above = problems::nearlyPlanarPool(kPool, 5, 1e-3, 1e-3);
  return tau < 1e-5 ? inBand : above;
}

// The blocks the driver hands to the minimal solvers for the pool's problems.
const std::vector<std::vector<double>>& blocksOf(bool planar) {
  static const auto make = [](bool p) {
    std::vector<std::vector<double>> b;
    for (const auto& pr : scenePool(p ? model::Scene::PlaneX3 : model::Scene::General))
      b.push_back(p ? problems::planarBlock(pr) : problems::generalBlock(pr));
    return b;
  };
  static const std::vector<std::vector<double>> general = make(false), planar_ = make(true);
  return planar ? planar_ : general;
}

// Runs body(i) for i = 0, 1, ... as the timed loop and reports the heap use per call.
template <typename Body>
void measure(benchmark::State& state, Body&& body) {
  const alloc_count::Snapshot a = alloc_count::now();
  std::size_t i = 0;
  for (auto _ : state) body(i++);
  const alloc_count::Snapshot b = alloc_count::now();
  using benchmark::Counter;
  state.counters["allocs"] = Counter(double(b.calls - a.calls), Counter::kAvgIterations);
  state.counters["bytes"] = Counter(double(b.bytes - a.bytes), Counter::kAvgIterations,
                                    Counter::OneK::kIs1024);
}

void dorvakWhole(benchmark::State& state, model::Scene scene, double tau) {
  const auto& pool = scene == model::Scene::NearlyPlanar ? nearlyPlanarPool(tau) : scenePool(scene);
  double C[60], t[60], v[60], w[60];
  measure(state, [&](std::size_t i) {
    const model::Problem& p = pool[i % kPool];
    benchmark::DoNotOptimize(dorvak(p.X, p.u, p.r0, C, t, v, w));
    benchmark::ClobberMemory();
  });
}

// The minimal solver alone (the array core the driver calls), on the blocks the driver hands
// it.
void solverWhole(benchmark::State& state, bool planar) {
  const auto& blocks = blocksOf(planar);
  const VWSolveOptions options;
  double general[20 * 6], flat[8 * 6];
  measure(state, [&](std::size_t i) {
    const double* c = blocks[i % kPool].data();
    benchmark::DoNotOptimize(planar ? solveVWPlanar(c, planarRefineDefaults, flat)
                                    : solveVW(c, options, general));
    benchmark::ClobberMemory();
  });
}

// The template stages of one minimal solver, driven by its template descriptor: the
// coefficients the template is filled with, the action matrices and the eigen step's output.
template <const TemplateDescriptor& D>
struct Stages {
  static constexpr int N = D.basisCount;
  using Matrix = Eigen::Matrix<double, N, N>;
  std::vector<std::vector<double>> inputs;
  std::vector<Matrix> actions;
  std::vector<std::vector<double>> roots;  // D.readOutCount values per root
  bool balance;

  Stages(std::vector<std::vector<double>> in, bool b) : inputs(std::move(in)), balance(b) {
    for (const auto& c : inputs) {
      Matrix M;
      templateActionMatrix<D>(c.data(), M);
      actions.push_back(M);
      std::vector<double> r(N * D.readOutCount);
      const int n = realActionRoots(M, balance, D.readOut, D.readOutCount, r.data());
      r.resize(std::max(n, 0) * D.readOutCount);
      roots.push_back(r);
    }
  }
};

// The three quadrics in the projective chart, which the planar template is filled with.
const Stages<pvTemplate>& planarStages() {
  static const Stages<pvTemplate> s(
      [] {
        std::vector<std::vector<double>> out;
        for (const auto& c : blocksOf(true)) {
          double q[30];
          std::vector<double> z(30);
          planarQuadrics(c.data(), q);
          toChart(q, z.data());
          out.push_back(z);
        }
        return out;
      }(),
      false);
  return s;
}

// The general blocks in the chart of w, which the general template is filled with (the block
// itself where the chart cannot be reached, as in the solver).
const Stages<uvTemplate>& generalStages() {
  static const Stages<uvTemplate> s(
      [] {
        std::vector<std::vector<double>> out;
        for (const auto& c : blocksOf(false)) {
          std::vector<double> y(60);
          if (!toWChart(c.data(), y.data())) y = c;
          out.push_back(y);
        }
        return out;
      }(),
      VWSolveOptions().balance);
  return s;
}

// One specialisation per template: comparing the descriptors' addresses is no constant
// expression in an instrumented build.
template <const TemplateDescriptor& D>
const Stages<D>& stagesOf();
template <>
const Stages<uvTemplate>& stagesOf<uvTemplate>() {
  return generalStages();
}
template <>
const Stages<pvTemplate>& stagesOf<pvTemplate>() {
  return planarStages();
}

// The action matrix by row elimination, as the solver computes it.
template <const TemplateDescriptor& D>
void rowEliminationStage(benchmark::State& state) {
  const auto& s = stagesOf<D>();
  typename Stages<D>::Matrix M;
  measure(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(rowEliminationActionMatrix<D>(s.inputs[i % kPool].data(), M));
    benchmark::DoNotOptimize(M.data());
  });
}

// The same in the general solver's fixed pivot order (minimal/pivot_schedule.h), without the
// search it falls back to on a few blocks.
void fixedPivotsStage(benchmark::State& state) {
  const auto& s = stagesOf<uvTemplate>();
  typename Stages<uvTemplate>::Matrix M;
  measure(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(scheduledActionMatrix<uvTemplate, uvSchedulePool>(
        s.inputs[i % kPool].data(), uvSchedule, M));
    benchmark::DoNotOptimize(M.data());
  });
}

// The same by the fallback: template, split, sparse LU.
template <const TemplateDescriptor& D>
void sparseLUStage(benchmark::State& state) {
  const auto& s = stagesOf<D>();
  typename Stages<D>::Matrix M;
  measure(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(sparseActionMatrix(D, s.inputs[i % kPool].data(), M));
    benchmark::DoNotOptimize(M.data());
  });
}

// The same by a dense partial-pivoting LU of the fixed-size A, for the small planar template.
template <const TemplateDescriptor& D>
void denseLUStage(benchmark::State& state) {
  constexpr int N = D.basisCount, n = D.rows;
  const auto& s = stagesOf<D>();
  typename Stages<D>::Matrix M;
  Eigen::Matrix<double, n, D.cols> T;
  measure(state, [&](std::size_t i) {
    const double* c = s.inputs[i % kPool].data();
    T.setZero();
    for (int t = 0; t < D.tableCount; ++t)
      for (int k = 0; k < D.tables[t].size; ++k)
        T.data()[D.tables[t].positions[k]] = D.tables[t].value < 0 ? 1.0 : c[D.tables[t].value];
    Eigen::Matrix<double, n, n> A;
    Eigen::Matrix<double, n, N> B;
    for (int col = 0, a = 0, b = 0; col < D.cols; ++col) {
      if (b < N && D.basisColumns[b] == col)
        B.col(b++) = T.col(col);
      else
        A.col(a++) = T.col(col);
    }
    const Eigen::Matrix<double, n, N> X = Eigen::PartialPivLU<Eigen::Matrix<double, n, n>>(A).solve(B);
    M.setZero();
    for (int k = 0; k < N; ++k) {
      if (D.actions[k].unit)
        M(k, D.actions[k].index) = 1;
      else
        for (int j = 0; j < N; ++j) M(k, j) = -X(D.actions[k].index, N - 1 - j);
    }
    benchmark::DoNotOptimize(M.data());
  });
}

// The eigen step as the solver runs it: Hessenberg, real Schur values, inverse iteration.
template <const TemplateDescriptor& D>
void eigenStage(benchmark::State& state) {
  const auto& s = stagesOf<D>();
  double out[D.basisCount * 6];
  measure(state, [&](std::size_t i) {
    benchmark::DoNotOptimize(
        realActionRoots(s.actions[i % kPool], s.balance, D.readOut, D.readOutCount, out));
    benchmark::DoNotOptimize(out);
  });
}

// The complete eigen-decomposition and its list read-out, which the eigen step replaced.
template <const TemplateDescriptor& D>
void completeEigenStage(benchmark::State& state) {
  constexpr int N = D.basisCount;
  const auto& s = stagesOf<D>();
  Eigen::Matrix<std::complex<double>, N, N> V;
  std::vector<double> lists[6];
  for (auto& l : lists) l.reserve(N);
  std::vector<double>* const out[6] = {&lists[0], &lists[1], &lists[2],
                                       &lists[3], &lists[4], &lists[5]};
  measure(state, [&](std::size_t i) {
    for (auto& l : lists) l.clear();
    model::actionEigenvectors(s.actions[i % kPool], V, s.balance);
    benchmark::DoNotOptimize(model::appendRealSolutions(V, D.readOut, D.readOutCount, out));
  });
}

// The planar stages around the template: the quadrics in the chart from the block, and each
// root's way back: v from the chart, w from v, one Newton step and the fit test.
void planarQuadricsStage(benchmark::State& state) {
  const auto& blocks = blocksOf(true);
  measure(state, [&](std::size_t i) {
    double q[30], qz[30];
    planarQuadrics(blocks[i % kPool].data(), q);
    toChart(q, qz);
    benchmark::DoNotOptimize(qz);
  });
}

void planarRootsStage(benchmark::State& state) {
  const auto& blocks = blocksOf(true);
  const auto& s = planarStages();
  measure(state, [&](std::size_t i) {
    const double* c = blocks[i % kPool].data();
    const std::vector<double>& z = s.roots[i % kPool];
    for (std::size_t r = 0; r < z.size(); r += 3) {
      double x[6];
      if (!fromChart(&z[r], x)) continue;
      solvePlanarW(c, x, x + 3);
      newtonStepOnBlock<double, 8>(c, planarBlockTerms, x);
      benchmark::DoNotOptimize(blockFit<double, 8>(c, planarBlockTerms, x));
    }
  });
}

// The general stages around the template: the block moved to the chart of w, and each root's
// way back: w from the chart and the Newton steps.
void generalChartStage(benchmark::State& state) {
  const auto& blocks = blocksOf(false);
  measure(state, [&](std::size_t i) {
    double cy[60];
    benchmark::DoNotOptimize(toWChart(blocks[i % kPool].data(), cy));
    benchmark::DoNotOptimize(cy);
  });
}

void generalRootsStage(benchmark::State& state) {
  const auto& blocks = blocksOf(false);
  const auto& s = generalStages();
  const VWSolveOptions options;
  measure(state, [&](std::size_t i) {
    const double* c = blocks[i % kPool].data();
    const std::vector<double>& roots = s.roots[i % kPool];
    for (std::size_t r = 0; r < roots.size(); r += 6) {
      double x[6];
      for (int k = 0; k < 6; ++k) x[k] = roots[r + k];
      if (options.chart && !fromWChart(x + 3, x + 3)) continue;
      for (int k = 0; k < options.refine.steps; ++k)
        if (!newtonStepOnBlock<double, 10>(c, uvBlockTerms, x)) break;
      benchmark::DoNotOptimize(x);
    }
  });
}

// The action matrices of the pool, for the eigen-decomposition floors.
template <const TemplateDescriptor& D>
const std::vector<Eigen::Matrix<double, D.basisCount, D.basisCount>>* actionMatrices() {
  return &stagesOf<D>().actions;
}

// What the driver does around the minimal solver, for points in general position or on
// X3 = h: its frame and planarity test, correspondence system, reduction, block copy, and
// (C, t) by back-substitution of as many solutions as the solver finds for that problem (the
// final polish has a benchmark of its own, bench/polish_bench.cpp).
void driverOwn(benchmark::State& state, bool planar) {
  const auto& pool = scenePool(planar ? model::Scene::PlaneX3 : model::Scene::General);
  std::vector<int> found;
  for (const auto& p : pool) {
    double C[60], t[60], v[60], w[60];
    found.push_back(dorvak(p.X, p.u, p.r0, C, t, v, w));
  }
  measure(state, [&](std::size_t i) {
    const model::Problem& p = pool[i % kPool];
    SceneFrame<double> frame;
    double Xn[18], q[12], s[6];
    benchmark::DoNotOptimize(sceneFrame(p.X, p.u, p.r0, frame, Xn, q, s));
    Eigen::Matrix<double, 12, 22> A, M;
    buildCorrespondenceSystemFromRays(Xn, q, s, A);
    benchmark::DoNotOptimize(reduceSystem(A, frame.planar, M));
    double c[60];
    coefficientBlock(M, frame.planar, c);
    benchmark::DoNotOptimize(c);
    const double x[6] = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
    for (int k = 0; k < found[i % kPool]; ++k) {
      double y[12];
      std::copy_n(x, 6, y);
      backSubstitute(M, x, y + 6, y + 9);
      toCallerFrame(frame, y, y + 3, y + 6, y + 9);
      benchmark::DoNotOptimize(y);
    }
    benchmark::ClobberMemory();
  });
}

// The floor: one dense nonsymmetric eigen-decomposition with eigenvectors, of size N, on the
// given matrices.
template <int N>
void eigenFloor(benchmark::State& state, const std::vector<Eigen::Matrix<double, N, N>>* Ms) {
  Eigen::EigenSolver<Eigen::Matrix<double, N, N>> es;
  measure(state, [&](std::size_t i) {
    es.compute((*Ms)[i % Ms->size()], true);
    benchmark::DoNotOptimize(es.eigenvectors().data());
  });
}

// Gaussian matrices, where no action matrix of that size exists.
template <int N>
const std::vector<Eigen::Matrix<double, N, N>>* randomMatrices() {
  static const std::vector<Eigen::Matrix<double, N, N>> Ms = [] {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g;
    std::vector<Eigen::Matrix<double, N, N>> out(kPool);
    for (auto& M : out) M = Eigen::Matrix<double, N, N>::NullaryExpr([&]() { return g(rng); });
    return out;
  }();
  return &Ms;
}

void openCV(benchmark::State& state, pnp::Method m, model::Scene scene) {
  const auto& pool = scenePool(scene);
  pnp::Pose pose;
  measure(state, [&](std::size_t i) {
    const model::Problem& p = pool[i % kPool];
    benchmark::DoNotOptimize(pnp::solve(m, p.X, p.u, 6, pose));
    benchmark::ClobberMemory();
  });
}

}  // namespace

int main(int argc, char** argv) {
  using model::Scene;
  benchmark::RegisterBenchmark("BM_Dorvak/general", dorvakWhole, Scene::General, 0.0);
  benchmark::RegisterBenchmark("BM_Dorvak/planar", dorvakWhole, Scene::PlaneX3, 0.0);
  benchmark::RegisterBenchmark("BM_Dorvak/tilted", dorvakWhole, Scene::TiltedPlane, 0.0);
  benchmark::RegisterBenchmark("BM_Dorvak/nearly_planar/1e-8", dorvakWhole, Scene::NearlyPlanar, 1e-8);
  benchmark::RegisterBenchmark("BM_Dorvak/nearly_planar/1e-3", dorvakWhole, Scene::NearlyPlanar, 1e-3);
  benchmark::RegisterBenchmark("BM_DriverOwn/general", driverOwn, false);
  benchmark::RegisterBenchmark("BM_DriverOwn/planar", driverOwn, true);
  benchmark::RegisterBenchmark("BM_SolveVW/general", solverWhole, false);
  benchmark::RegisterBenchmark("BM_SolveVW/chart", generalChartStage);
  benchmark::RegisterBenchmark("BM_SolveVW/row-elimination", rowEliminationStage<uvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVW/fixed-pivots", fixedPivotsStage);
  benchmark::RegisterBenchmark("BM_SolveVW/sparse-lu", sparseLUStage<uvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVW/eigen", eigenStage<uvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVW/eigen:complete", completeEigenStage<uvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVW/roots:w,newton", generalRootsStage);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/planar", solverWhole, true);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/quadrics+chart", planarQuadricsStage);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/row-elimination", rowEliminationStage<pvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/sparse-lu", sparseLUStage<pvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/dense-lu", denseLUStage<pvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/eigen", eigenStage<pvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/eigen:complete", completeEigenStage<pvTemplate>);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/roots:v,w,newton", planarRootsStage);
  benchmark::RegisterBenchmark("BM_EigenSolver20", eigenFloor<20>, actionMatrices<uvTemplate>());
  benchmark::RegisterBenchmark("BM_EigenSolver20/random", eigenFloor<20>, randomMatrices<20>());
  benchmark::RegisterBenchmark("BM_EigenSolver16", eigenFloor<16>, randomMatrices<16>());
  benchmark::RegisterBenchmark("BM_EigenSolver8", eigenFloor<8>, actionMatrices<pvTemplate>());
  benchmark::RegisterBenchmark("BM_SolvePnP/EPnP/general", openCV, pnp::Method::EPnP, Scene::General);
  benchmark::RegisterBenchmark("BM_SolvePnP/SQPnP/general", openCV, pnp::Method::SQPnP, Scene::General);
  benchmark::RegisterBenchmark("BM_SolvePnP/EPnP/planar", openCV, pnp::Method::EPnP, Scene::PlaneX3);
  benchmark::RegisterBenchmark("BM_SolvePnP/SQPnP/planar", openCV, pnp::Method::SQPnP, Scene::PlaneX3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
