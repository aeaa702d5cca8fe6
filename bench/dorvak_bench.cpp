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
#include "minimal/elimination_template.h"
#include "minimal/general/refine_general_root.h"
#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/vw_action_basis.h"
#include "minimal/general/w_chart.h"
#include "minimal/planar/planar_quadrics.h"
#include "minimal/planar/projective_chart.h"
#include "minimal/planar/pv_action_basis.h"
#include "minimal/planar/pv_tables.h"
#include "minimal/planar/refine_planar_root.h"
#include "minimal/planar/solve_planar_w.h"
#include "minimal/planar/solve_vw_planar.h"
#include "pose/correspondence_system.h"
#include "pose/dorvak.h"
#include "pose/reduced_system.h"
#include "pose/scene_frame.h"

namespace {

constexpr int kPool = 256;  // problems per scene, cycled through by every benchmark

const std::vector<model::Problem>& scenePool(model::Scene s) {
  static const std::vector<model::Problem> general = problems::pool(model::Scene::General, kPool, 1);
  static const std::vector<model::Problem> planar = problems::pool(model::Scene::PlaneX3, kPool, 2);
  static const std::vector<model::Problem> tilted =
      problems::pool(model::Scene::TiltedPlane, kPool, 3);
  return s == model::Scene::General ? general : s == model::Scene::PlaneX3 ? planar : tilted;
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

void dorvakWhole(benchmark::State& state, model::Scene scene) {
  const auto& pool = scenePool(scene);
  double C[60], t[60], v[60], w[60];
  measure(state, [&](std::size_t i) {
    const model::Problem& p = pool[i % kPool];
    benchmark::DoNotOptimize(dorvak(p.X, p.u, p.r0, C, t, v, w));
    benchmark::ClobberMemory();
  });
}

// The minimal solver alone, on the blocks the driver hands it.
void solverWhole(benchmark::State& state, bool planar) {
  const auto& blocks = blocksOf(planar);
  std::vector<double> v1, v2, v3, w1, w2, w3;
  measure(state, [&](std::size_t i) {
    v1.clear(), v2.clear(), v3.clear(), w1.clear(), w2.clear(), w3.clear();
    const double* c = blocks[i % kPool].data();
    benchmark::DoNotOptimize(planar ? solveVWPlanar(c, v1, v2, v3, w1, w2, w3)
                                    : solveVW(c, v1, v2, v3, w1, w2, w3));
    benchmark::ClobberMemory();
  });
}

// Like measure, but each call first runs prepare(i), which is neither timed nor counted.
// Stages are timed this way on the output of the stages before them, which is then as fresh
// in cache as inside a real call. The stage is timed by hand (register with UseManualTime):
// pausing the benchmark's timers reads the process CPU clock, which costs microseconds here.
template <typename Prepare, typename Body>
void measureAfter(benchmark::State& state, Prepare&& prepare, Body&& body) {
  using Clock = std::chrono::steady_clock;
  std::size_t i = 0, calls = 0, bytes = 0;
  for (auto _ : state) {
    prepare(i);
    const alloc_count::Snapshot a = alloc_count::now();
    const Clock::time_point t0 = Clock::now();
    body(i++);
    const Clock::time_point t1 = Clock::now();
    const alloc_count::Snapshot b = alloc_count::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    calls += b.calls - a.calls;
    bytes += b.bytes - a.bytes;
  }
  using benchmark::Counter;
  state.counters["allocs"] = Counter(double(calls), Counter::kAvgIterations);
  state.counters["bytes"] = Counter(double(bytes), Counter::kAvgIterations, Counter::OneK::kIs1024);
}

// The template stages shared by both minimal solvers, for an action matrix of size N: the
// data that tells one solver's template from the other's.
template <int N>
struct Extraction {
  const TemplateTable* tables;
  int tableCount, rows, cols;
  const int* basis;
  const ActionRow (&times)[N];
  const int* readOut;
  int readCount;
  bool balance;
};

const Extraction<20> kGeneral{uvTables,       66, uvRows, uvCols, vwBasisColumns,
                              vwTimesW1,      vwReadOutRows, 6,      VWSolveOptions().balance};
const Extraction<8> kPlanar{pvTables,  30, pvRows, pvCols, pvBasisColumns,
                            pvTimesZ3, pvReadOutRows, 3,      false};

enum Stage { Fill, Split, Reduce, Action, ReadOut, StageCount };
const char* const kStageNames[StageCount] = {"fill", "split+sparse", "factorise+solve",
                                             "action+eigen", "read-out"};

// One solve, stage by stage, on storage that outlives the stages.
template <int N>
struct StageRun {
  explicit StageRun(const Extraction<N>& e) : ex(e) {}

  const Extraction<N>& ex;
  DenseMatrix<double> templ, B, X;
  Eigen::SparseMatrix<double> A;
  Eigen::Matrix<double, N, N> M;
  Eigen::Matrix<std::complex<double>, N, N> V;
  std::vector<double> lists[6];

  // Drops what stage k produces, so that the stage allocates it afresh as inside a call.
  void forget(int k) {
    switch (k) {
      case Fill: templ = DenseMatrix<double>(); break;
      case Split: A = Eigen::SparseMatrix<double>(), B = DenseMatrix<double>(); break;
      case Reduce: X = DenseMatrix<double>(); break;
      case ReadOut:
        for (auto& l : lists) l = std::vector<double>();
        break;
    }
  }

  // c: the coefficients the template is filled with.
  void stage(int k, const double* c) {
    switch (k) {
      case Fill: fillTemplate(ex.tables, ex.tableCount, c, ex.rows, ex.cols, templ); break;
      case Split: splitTemplate(templ, ex.basis, N, A, B); break;
      case Reduce: reduceTemplate(A, B, X); break;
      case Action:
        actionMatrix(X, ex.times, M);
        actionEigenvectors(M, V, ex.balance);
        break;
      case ReadOut: {
        std::vector<double>* const out[6] = {&lists[0], &lists[1], &lists[2],
                                             &lists[3], &lists[4], &lists[5]};
        appendRealSolutions(V, ex.readOut, ex.readCount, out);
        break;
      }
    }
  }

  void upTo(int k, const double* c) {
    for (int j = 0; j < k; ++j) stage(j, c);
  }
};

// The three quadrics in the projective chart, which the planar template is filled with.
const std::vector<std::vector<double>>& planarChartQuadrics() {
  static const std::vector<std::vector<double>> qz = [] {
    std::vector<std::vector<double>> out;
    for (const auto& c : blocksOf(true)) {
      double q[30];
      std::vector<double> z(30);
      planarQuadrics(c.data(), q);
      toChart(q, z.data());
      out.push_back(z);
    }
    return out;
  }();
  return qz;
}

// The general blocks in the chart of w, which the general template is filled with (the block
// itself where the chart cannot be reached, as in the solver).
const std::vector<std::vector<double>>& generalChartBlocks() {
  static const std::vector<std::vector<double>> cy = [] {
    std::vector<std::vector<double>> out;
    for (const auto& c : blocksOf(false)) {
      std::vector<double> y(60);
      if (!toWChart(c.data(), y.data())) y = c;
      out.push_back(y);
    }
    return out;
  }();
  return cy;
}

template <int N>
const std::vector<std::vector<double>>& templateInputs() {
  return N == 8 ? planarChartQuadrics() : generalChartBlocks();
}

template <int N>
void templateStage(benchmark::State& state, const Extraction<N>* ex, int k) {
  const auto& inputs = templateInputs<N>();
  StageRun<N> run(*ex);
  measureAfter(
      state,
      [&](std::size_t i) {
        run.upTo(k, inputs[i % kPool].data());
        run.forget(k);
      },
      [&](std::size_t i) {
        run.stage(k, inputs[i % kPool].data());
        benchmark::ClobberMemory();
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
  const auto& qz = planarChartQuadrics();
  StageRun<8> run(kPlanar);
  measureAfter(
      state, [&](std::size_t i) { run.forget(ReadOut), run.upTo(StageCount, qz[i % kPool].data()); },
      [&](std::size_t i) {
        const double* c = blocks[i % kPool].data();
        for (std::size_t s = 0; s < run.lists[0].size(); ++s) {
          const double z[3] = {run.lists[0][s], run.lists[1][s], run.lists[2][s]};
          double x[6];
          if (!fromChart(z, x)) continue;
          solvePlanarW(c, x, x + 3);
          refinePlanarRoot(c, x);
          benchmark::DoNotOptimize(planarFit(c, x));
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
  const auto& cy = generalChartBlocks();
  const VWSolveOptions options;
  StageRun<20> run(kGeneral);
  measureAfter(
      state, [&](std::size_t i) { run.forget(ReadOut), run.upTo(StageCount, cy[i % kPool].data()); },
      [&](std::size_t i) {
        const double* c = blocks[i % kPool].data();
        for (std::size_t s = 0; s < run.lists[0].size(); ++s) {
          double x[6];
          for (int k = 0; k < 6; ++k) x[k] = run.lists[k][s];
          if (options.chart && !fromWChart(x + 3, x + 3)) continue;
          for (int k = 0; k < options.refine.steps; ++k)
            if (!refineGeneralRoot(c, x)) break;
          benchmark::DoNotOptimize(x);
        }
      });
}

// The action matrices of the pool, for the eigen-decomposition floors.
template <int N>
const std::vector<Eigen::Matrix<double, N, N>>* actionMatrices(const Extraction<N>* ex) {
  static const std::vector<Eigen::Matrix<double, N, N>> Ms = [&] {
    const auto& inputs = templateInputs<N>();
    std::vector<Eigen::Matrix<double, N, N>> out;
    StageRun<N> run(*ex);
    for (const auto& c : inputs) {
      run.upTo(Action, c.data());
      actionMatrix(run.X, ex->times, run.M);
      out.push_back(run.M);
    }
    return out;
  }();
  return &Ms;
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
  benchmark::RegisterBenchmark("BM_Dorvak/general", dorvakWhole, Scene::General);
  benchmark::RegisterBenchmark("BM_Dorvak/planar", dorvakWhole, Scene::PlaneX3);
  benchmark::RegisterBenchmark("BM_Dorvak/tilted", dorvakWhole, Scene::TiltedPlane);
  benchmark::RegisterBenchmark("BM_DriverOwn/general", driverOwn, false);
  benchmark::RegisterBenchmark("BM_DriverOwn/planar", driverOwn, true);
  benchmark::RegisterBenchmark("BM_SolveVW/general", solverWhole, false);
  // Stages run a whole solve per call untimed; a fixed count keeps that affordable.
  benchmark::RegisterBenchmark("BM_SolveVW/chart", generalChartStage);
  for (int k = 0; k < StageCount; ++k)
    benchmark::RegisterBenchmark((std::string("BM_SolveVW/") + kStageNames[k]).c_str(),
                                 templateStage<20>, &kGeneral, k)
        ->UseManualTime()
        ->Iterations(2000);
  benchmark::RegisterBenchmark("BM_SolveVW/roots:w,newton", generalRootsStage)
      ->UseManualTime()
      ->Iterations(2000);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/planar", solverWhole, true);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/quadrics+chart", planarQuadricsStage);
  for (int k = 0; k < StageCount; ++k)
    benchmark::RegisterBenchmark((std::string("BM_SolveVWPlanar/") + kStageNames[k]).c_str(),
                                 templateStage<8>, &kPlanar, k)
        ->UseManualTime()
        ->Iterations(20000);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/roots:v,w,newton", planarRootsStage)
      ->UseManualTime()
      ->Iterations(20000);
  benchmark::RegisterBenchmark("BM_EigenSolver20", eigenFloor<20>, actionMatrices(&kGeneral));
  benchmark::RegisterBenchmark("BM_EigenSolver20/random", eigenFloor<20>, randomMatrices<20>());
  benchmark::RegisterBenchmark("BM_EigenSolver16", eigenFloor<16>, randomMatrices<16>());
  benchmark::RegisterBenchmark("BM_EigenSolver8", eigenFloor<8>, actionMatrices(&kPlanar));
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
