#pragma once
// One dorvak call with its four candidate arrays, filled beforehand with a sentinel so that a
// write past the last candidate shows.
#include <algorithm>
#include <cstring>

#include "dorvak/dorvak.h"
#include "model_problem.h"

namespace model {

struct Candidates {
  static constexpr double kSentinel = 12345.678;
  double C[60], t[60], v[60], w[60];
  int n = 0;

  Pose pose(int k) const {
    return {{v[3 * k], v[3 * k + 1], v[3 * k + 2]}, {w[3 * k], w[3 * k + 1], w[3 * k + 2]},
            {C[3 * k], C[3 * k + 1], C[3 * k + 2]}, {t[3 * k], t[3 * k + 1], t[3 * k + 2]}};
  }
  // Count in 0..20 and every element past the candidates still the sentinel.
  bool wellFormed() const {
    if (n < 0 || n > 20) return false;
    for (const double* a : {C, t, v, w})
      for (int i = 3 * n; i < 60; ++i)
        if (a[i] != kSentinel) return false;
    return true;
  }
  // Bit for bit, NaNs included.
  bool operator==(const Candidates& o) const {
    return n == o.n && std::memcmp(C, o.C, sizeof C) == 0 && std::memcmp(t, o.t, sizeof t) == 0 &&
           std::memcmp(v, o.v, sizeof v) == 0 && std::memcmp(w, o.w, sizeof w) == 0;
  }
};

inline Candidates solve(const double* X, const double* u, double r0) {
  Candidates c;
  for (double* a : {c.C, c.t, c.v, c.w}) std::fill_n(a, 60, Candidates::kSentinel);
  c.n = dorvak(X, u, r0, c.C, c.t, c.v, c.w);
  return c;
}

// Smallest poseError of any candidate against the truth (infinity when there is none).
inline double bestError(const Candidates& c, const Pose& truth) {
  double best = 1.0 / 0.0;
  for (int k = 0; k < c.n; ++k) best = std::min(best, poseError(c.pose(k), truth));
  return best;
}

}  // namespace model
