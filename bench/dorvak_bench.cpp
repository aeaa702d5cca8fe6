// Cost per call of the solver, its stages, the eigen-decompositions it cannot avoid and the
// global-shutter solvers users compare it with, all on the same fixed-seed model problems.
// Counters: heap allocations and bytes per call.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <list>
#include <random>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/pnp_opencv.h"
#include "bench/problems.h"
#include "minimal/action_matrix_solver.h"
#include "minimal/elimination_template.h"
#include "minimal/general/solve_vw.h"
#include "minimal/general/uv_tables.h"
#include "minimal/general/vw_action_basis.h"
#include "minimal/planar/solve_vw_planar.h"
#include "pose/dorvak.h"

namespace {

constexpr int kPool = 256;  // problems per scene, cycled through by every benchmark

const std::vector<model::Problem>& scenePool(model::Scene s) {
  static const std::vector<model::Problem> general = problems::pool(model::Scene::General, kPool, 1);
  static const std::vector<model::Problem> planar = problems::pool(model::Scene::PlaneX3, kPool, 2);
  static const std::vector<model::Problem> tilted =
      problems::pool(model::Scene::TiltedPlane, kPool, 3);
  return s == model::Scene::General ? general : s == model::Scene::PlaneX3 ? planar : tilted;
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
  std::vector<std::vector<double>> blocks;
  for (const auto& p : scenePool(planar ? model::Scene::PlaneX3 : model::Scene::General))
    blocks.push_back(planar ? problems::planarBlock(p) : problems::generalBlock(p));
  std::vector<double> v1, v2, v3, w1, w2, w3;
  measure(state, [&](std::size_t i) {
    v1.clear(), v2.clear(), v3.clear(), w1.clear(), w2.clear(), w3.clear();
    const double* c = blocks[i % kPool].data();
    benchmark::DoNotOptimize(planar ? solveVWPlanar(c, v1, v2, v3, w1, w2, w3)
                                    : solveVW(c, v1, v2, v3, w1, w2, w3));
    benchmark::ClobberMemory();
  });
}

// Like measure, but each call first runs prepare(i) with the timer stopped; its heap use is
// left out too. Stages are timed this way on the output of the stages before them, which is
// then as fresh in cache as inside a real call.
template <typename Prepare, typename Body>
void measureAfter(benchmark::State& state, Prepare&& prepare, Body&& body) {
  std::size_t i = 0, calls = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(i);
    state.ResumeTiming();
    const alloc_count::Snapshot a = alloc_count::now();
    body(i++);
    const alloc_count::Snapshot b = alloc_count::now();
    calls += b.calls - a.calls;
    bytes += b.bytes - a.bytes;
  }
  using benchmark::Counter;
  state.counters["allocs"] = Counter(double(calls), Counter::kAvgIterations);
  state.counters["bytes"] = Counter(double(bytes), Counter::kAvgIterations, Counter::OneK::kIs1024);
}

// The general solver as its five stages, in order.
struct GeneralRun {
  enum Stage { Fill, Split, Reduce, Action, ReadOut, Done };
  DenseMatrix<double> templ, B, X;
  Eigen::SparseMatrix<double> A;
  Eigen::Matrix<double, 20, 20> M;
  Eigen::Matrix<std::complex<double>, 20, 20> V;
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

  void stage(int k, const double* c) {
    switch (k) {
      case Fill: fillTemplate(uvTables, 66, c, uvRows, uvCols, templ); break;
      case Split: splitTemplate(templ, vwBasisColumns, 20, A, B); break;
      case Reduce: reduceTemplate(A, B, X); break;
      case Action:
        actionMatrix(X, vwTimesW1, M);
        actionEigenvectors(M, V);
        break;
      case ReadOut: {
        std::vector<double>* const out[6] = {&lists[0], &lists[1], &lists[2],
                                             &lists[3], &lists[4], &lists[5]};
        appendRealSolutions(V, vwReadOutRows, 6, out);
        break;
      }
    }
  }
};

const std::vector<std::vector<double>>& generalBlocks() {
  static const std::vector<std::vector<double>> blocks = [] {
    std::vector<std::vector<double>> b;
    for (const auto& p : scenePool(model::Scene::General)) b.push_back(problems::generalBlock(p));
    return b;
  }();
  return blocks;
}

void generalStage(benchmark::State& state, int k) {
  const auto& blocks = generalBlocks();
  GeneralRun run;
  measureAfter(
      state,
      [&](std::size_t i) {
        for (int j = 0; j < k; ++j) run.stage(j, blocks[i % kPool].data());
        run.forget(k);
      },
      [&](std::size_t i) {
        run.stage(k, blocks[i % kPool].data());
        benchmark::ClobberMemory();
      });
}

// The general action matrices of the pool, for the eigen-decomposition floor.
const std::vector<Eigen::Matrix<double, 20, 20>>& generalActionMatrices() {
  static const std::vector<Eigen::Matrix<double, 20, 20>> Ms = [] {
    std::vector<Eigen::Matrix<double, 20, 20>> out;
    GeneralRun run;
    for (const auto& c : generalBlocks()) {
      for (int j = GeneralRun::Fill; j < GeneralRun::Action; ++j) run.stage(j, c.data());
      actionMatrix(run.X, vwTimesW1, run.M);
      out.push_back(run.M);
    }
    return out;
  }();
  return Ms;
}

// What the driver does around the minimal solver, for points in general position or on
// X3 = h: planarity test, correspondence system, echelon form, block copy, and (C, t) by
// back-substitution of as many solutions as the solver finds for that problem.
void driverOwn(benchmark::State& state, bool planar) {
  const auto& pool = scenePool(planar ? model::Scene::PlaneX3 : model::Scene::General);
  std::vector<int> found;
  for (const auto& p : pool) {
    double C[60], t[60], v[60], w[60];
    found.push_back(dorvak(p.X, p.u, p.r0, C, t, v, w));
  }
  measure(state, [&](std::size_t i) {
    const model::Problem& p = pool[i % kPool];
    Eigen::Matrix<double, 4, 6> H;
    for (int k = 0; k < 6; ++k) H.col(k) << p.X[3 * k], p.X[3 * k + 1], p.X[3 * k + 2], 1.0;
    const Eigen::JacobiSVD<Eigen::Matrix<double, 4, 6>> svd(H, Eigen::ComputeFullU);
    benchmark::DoNotOptimize(svd.singularValues().data());
    Eigen::Matrix<double, 12, 22> A;
    buildCorrespondenceSystem(p.X, p.u, p.r0, A);
    Eigen::Matrix<double, 22, 12> At = A.transpose();
    std::list<int> pivots;
    colEchelonForm(At, pivots);
    const Eigen::Matrix<double, 12, 22> M = At.transpose();
    double c[60];
    const int width = planar ? 8 : 10, first = planar ? 14 : 12;
    for (int e = 0; e < 6; ++e)
      for (int j = 0; j < width; ++j) c[width * e + j] = M(6 + e, first + j);
    benchmark::DoNotOptimize(c);
    const Eigen::Matrix<double, 6, 16> B = M.block<6, 16>(0, 6);
    Eigen::Matrix<double, 16, 1> m = Eigen::Matrix<double, 16, 1>::Constant(0.01);
    for (int s = 0; s < found[i % kPool]; ++s) {
      Eigen::Matrix<double, 6, 1> y = (-B) * m;
      benchmark::DoNotOptimize(y.data());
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
  const char* generalStages[] = {"fill", "split+sparse", "factorise+solve", "action+eigen",
                                 "read-out"};
  for (int k = 0; k < 5; ++k)
    benchmark::RegisterBenchmark((std::string("BM_SolveVW/") + generalStages[k]).c_str(),
                                 generalStage, k);
  benchmark::RegisterBenchmark("BM_SolveVWPlanar/planar", solverWhole, true);
  benchmark::RegisterBenchmark("BM_EigenSolver20", eigenFloor<20>, &generalActionMatrices());
  benchmark::RegisterBenchmark("BM_EigenSolver20/random", eigenFloor<20>, randomMatrices<20>());
  benchmark::RegisterBenchmark("BM_EigenSolver16", eigenFloor<16>, randomMatrices<16>());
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
