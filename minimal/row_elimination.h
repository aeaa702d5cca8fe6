#pragma once
// rowEliminationActionMatrix: the action matrix of a template (minimal/template_descriptor.h)
// filled with the coefficients c, without forming the template and without the heap.
//
// Gaussian elimination of the template's rows over its slot order with threshold partial
// pivoting: at slot k the candidates are the live rows with an entry there, and the pivot is,
// among those within pivotThreshold of the largest magnitude, the row with the fewest entries
// (ties: the larger magnitude), which keeps fill-in low. Only the columns of A whose rows of
// X = A^-1 B are read are not eliminated: the rows left over form the Schur block [S | R]
// (readCount rows; S over the read slots, R over the basis slots), and those rows of X are
// S^-1 R, by a fixed-size LU with partial pivoting. No back-substitution is needed.
//
// Rows live in a pool of Pool dense rows on the stack. Returns false (M unspecified) when a
// safeguard trips: a slot without candidate, a largest magnitude that is not finite or at most
// 1e-14 max(1, max|c|), a full pool, a Schur block of the wrong size or an X that is not
// finite. templateActionMatrix then takes the sparse-LU path.
//
// pivotRows, when given, receives for each eliminated slot the row chosen as pivot (its index
// in D.rowTerms); tools/pivot_schedule.cpp derives the fixed order of minimal/pivot_schedule.h
// from these.
#include <Eigen/Core>
#include <Eigen/LU>

#include <cmath>
#include <cstdint>

#include "minimal/action_matrix_solver.h"
#include "minimal/template_descriptor.h"

namespace dorvak_internal {

// Rows the pool holds; over 30,000 camera-model problems at most 38 were live at once.
constexpr int kRowPool = 48;
// A lower threshold leaves more room for sparse pivots: 0.03 takes about 10 % less time on
// general camera-model problems (0.01 no less than 0.03), with roots after the solver's own
// Newton steps a little less accurate (bench/general_accuracy). The driver, whose polish
// follows, runs the general solver at 0.03 (pose/driver_solver_options.h).
constexpr double kPivotThreshold = 0.1;

namespace row_elimination {

// Without a popcount instruction in the baseline x86-64 set, the builtin is a library call.
inline int popcount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return int((x * 0x0101010101010101u) >> 56);
}

// Index of the lowest set bit of x != 0.
inline int lowestBit(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(x);
#else
  int n = 0;
  for (; !(x & 1); x >>= 1) ++n;
  return n;
#endif
}

}  // namespace row_elimination

// The smallest pivot magnitude the eliminations accept: 1e-14 max(1, max|c|) (NaN where a
// coefficient is NaN, so that no pivot passes).
template <const TemplateDescriptor& D, typename T>
T pivotFloor(const T* c) {
  T scale(1);
  for (int i = 0; i < D.tableCount; ++i) {
    const int v = D.tables[i].value;
    if (v >= 0 && !(std::abs(c[v]) <= scale)) scale = std::abs(c[v]);  // NaN sticks
  }
  return T(1e-14) * scale;
}

// The action matrix from the rows left after elimination: the Schur block [S | R] of row q
// is schur[q] from slot cols - basisCount - readCount on. X = S^-1 R by a fixed-size LU with
// partial pivoting; false when X is not finite.
template <const TemplateDescriptor& D, typename T>
bool schurActionMatrix(const T* const (&schur)[D.readCount],
                       Eigen::Matrix<T, D.basisCount, D.basisCount>& M) {
  constexpr int N = D.basisCount, R = D.readCount, E = D.cols - N - R;
  Eigen::Matrix<T, R, R> Sb;
  Eigen::Matrix<T, R, N> Rb;
  for (int q = 0; q < R; ++q) {
    const T* row = schur[q];
    for (int j = 0; j < R; ++j) Sb(q, j) = row[E + j];
    for (int j = 0; j < N; ++j) Rb(q, j) = row[E + R + j];
  }
  const Eigen::Matrix<T, R, N> X = Eigen::PartialPivLU<Eigen::Matrix<T, R, R>>(Sb).solve(Rb);
  if (!X.allFinite()) return false;

  M.setZero();
  for (int k = 0, q = 0; k < N; ++k) {
    const ActionRow& a = D.actions[k];
    if (a.unit) {
      M(k, a.index) = T(1);
    } else {
      for (int j = 0; j < N; ++j) M(k, j) = -X(q, N - 1 - j);
      ++q;
    }
  }
  return true;
}

template <const TemplateDescriptor& D, int Pool = kRowPool, typename T>
bool rowEliminationActionMatrix(const T* c, Eigen::Matrix<T, D.basisCount, D.basisCount>& M,
                                T pivotThreshold = T(kPivotThreshold),
                                int* pivotRows = nullptr) {
  constexpr int S = D.cols, N = D.basisCount, R = D.readCount, K = D.termsPerRow;
  constexpr int E = S - N - R;  // slots eliminated
  constexpr int W = (S + 63) / 64;
  using row_elimination::lowestBit;
  using row_elimination::popcount;

  const T smallest = pivotFloor<D>(c);

  // Entries of a pooled row are 0 outside its pattern, so elimination needs no test. holders[j]
  // marks the live rows with an entry in slot j, so that the candidates of a slot need no scan.
  static_assert(Pool <= 64, "a pool row is one bit of a 64-bit mask");
  T rows[Pool][S];
  std::uint64_t pattern[Pool][W], holders[S];
  for (int j = 0; j < S; ++j) holders[j] = 0;
  int freeRows[Pool], origin[Pool];
  int freeCount = 0, used = 0;
  std::uint64_t liveRows = 0;

  auto enter = [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      int i;
      if (freeCount > 0) {
        i = freeRows[--freeCount];
      } else {
        if (used == Pool) return false;
        i = used++;
        for (int j = 0; j < S; ++j) rows[i][j] = T(0);
        for (int w = 0; w < W; ++w) pattern[i][w] = 0;
      }
      const std::uint64_t me = std::uint64_t(1) << i;
      origin[i] = r;
      const RowTerm* t = D.rowTerms + K * r;
      for (int k = 0; k < K; ++k) {
        const int s = t[k].slot;
        rows[i][s] = t[k].value < 0 ? T(1) : c[t[k].value];
        pattern[i][s >> 6] |= std::uint64_t(1) << (s & 63);
        holders[s] |= me;
      }
      liveRows |= me;
    }
    return true;
  };

  int gathered[S];
  T values[S];
  for (int k = 0; k < E; ++k) {
    if (!enter(D.rowsBefore[k], D.rowsBefore[k + 1])) return false;
    const int word = k >> 6;
    const std::uint64_t bit = std::uint64_t(1) << (k & 63);
    int candidates[Pool];
    int n = 0;
    T amax(0);
    for (std::uint64_t b = holders[k]; b; b &= b - 1) {
      const int i = lowestBit(b);
      candidates[n++] = i;
      const T a = std::abs(rows[i][k]);
      if (!(a <= amax)) amax = a;
    }
    if (n == 0 || !std::isfinite(amax) || !(amax > smallest)) return false;

    // Entries beyond k count towards the fill-in a pivot causes.
    std::uint64_t above[W];
    for (int w = 0; w < W; ++w) above[w] = w < word ? 0 : w > word ? ~std::uint64_t(0) : ~((bit << 1) - 1);
    int best = -1, bestCount = 0;
    T bestSize(0);
    for (int q = 0; q < n; ++q) {
      const T a = std::abs(rows[candidates[q]][k]);
      if (!(a >= pivotThreshold * amax)) continue;
      int entries = 0;
      for (int w = word; w < W; ++w) entries += popcount(pattern[candidates[q]][w] & above[w]);
      if (best < 0 || entries < bestCount || (entries == bestCount && a > bestSize)) {
        best = q;
        bestCount = entries;
        bestSize = a;
      }
    }
    const int p = candidates[best];
    if (pivotRows) pivotRows[k] = origin[p];
    const std::uint64_t others = holders[k] & ~(std::uint64_t(1) << p);
    int g = 0;
    for (int w = word; w < W; ++w) {
      std::uint64_t bits = pattern[p][w] & above[w];
      while (bits) {
        const int j = 64 * w + lowestBit(bits);
        bits &= bits - 1;
        values[g] = rows[p][j];
        gathered[g++] = j;
        holders[j] |= others;  // fill-in
      }
    }
    // One division a step; the product differs from the quotient by rounding only.
    const T inverse = T(1) / rows[p][k];
    for (int q = 0; q < n; ++q) {
      if (q == best) continue;
      T* row = rows[candidates[q]];
      const T f = row[k] * inverse;
      // Four at a time: the slots are distinct, so the loads need not wait for the stores.
      int m = 0;
      for (; m + 4 <= g; m += 4) {
        const T a0 = row[gathered[m]] - f * values[m];
        const T a1 = row[gathered[m + 1]] - f * values[m + 1];
        const T a2 = row[gathered[m + 2]] - f * values[m + 2];
        const T a3 = row[gathered[m + 3]] - f * values[m + 3];
        row[gathered[m]] = a0;
        row[gathered[m + 1]] = a1;
        row[gathered[m + 2]] = a2;
        row[gathered[m + 3]] = a3;
      }
      for (; m < g; ++m) row[gathered[m]] -= f * values[m];
      row[k] = T(0);
      std::uint64_t* pat = pattern[candidates[q]];
      for (int w = word; w < W; ++w) pat[w] |= pattern[p][w] & above[w];
      pat[word] &= ~bit;
    }
    holders[k] = 0;
    // The pivot row leaves the pool as it entered it: all 0.
    const std::uint64_t pivotRow = std::uint64_t(1) << p;
    rows[p][k] = T(0);
    for (int m = 0; m < g; ++m) {
      rows[p][gathered[m]] = T(0);
      holders[gathered[m]] &= ~pivotRow;
    }
    for (int w = 0; w < W; ++w) pattern[p][w] = 0;
    freeRows[freeCount++] = p;
    liveRows &= ~pivotRow;
  }
  if (!enter(D.rowsBefore[E], D.rows) || popcount(liveRows) != R) return false;
  int live[R];
  for (int q = 0; q < R; ++q, liveRows &= liveRows - 1) live[q] = lowestBit(liveRows);

  const T* schur[R];
  for (int q = 0; q < R; ++q) schur[q] = rows[live[q]];
  return schurActionMatrix<D>(schur, M);
}

// The action matrix by row elimination, or by the sparse LU where that gives up. Returns
// false only when both fail.
template <const TemplateDescriptor& D, int Pool = kRowPool, typename T>
bool templateActionMatrix(const T* c, Eigen::Matrix<T, D.basisCount, D.basisCount>& M,
                          T pivotThreshold = T(kPivotThreshold)) {
  return rowEliminationActionMatrix<D, Pool>(c, M, pivotThreshold) || sparseActionMatrix(D, c, M);
}

}  // namespace dorvak_internal
