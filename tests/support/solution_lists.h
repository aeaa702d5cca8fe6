#pragma once
// The six-list forms of the minimal solvers: solveVW and solveVWPlanar appending the real
// solutions of their block to lists v1, v2, v3, w1, w2, w3, one entry per solution in each.
// Return 1 when the elimination succeeded and 0 when it failed, with nothing appended. Built
// on the array forms, which are what the library has.
#include <vector>

#include "minimal/general/solve_vw.h"
#include "minimal/planar/solve_vw_planar.h"

namespace model {

// Root k of roots is roots[6k .. 6k+5].
template <typename T>
void appendRoots(const T* roots, int n, std::vector<T>& v1, std::vector<T>& v2,
                 std::vector<T>& v3, std::vector<T>& w1, std::vector<T>& w2,
                 std::vector<T>& w3) {
  std::vector<T>* const lists[6] = {&v1, &v2, &v3, &w1, &w2, &w3};
  for (int s = 0; s < n; ++s)
    for (int i = 0; i < 6; ++i) lists[i]->push_back(roots[6 * s + i]);
}

}  // namespace model

template <typename T>
int solveVW(const T* c, const dorvak_internal::VWSolveOptions& options, std::vector<T>& v1,
            std::vector<T>& v2, std::vector<T>& v3, std::vector<T>& w1, std::vector<T>& w2,
            std::vector<T>& w3) {
  T roots[20 * 6];
  const int n = solveVW(c, options, roots);
  if (n < 0) return 0;
  model::appendRoots(roots, n, v1, v2, v3, w1, w2, w3);
  return 1;
}

template <typename T>
int solveVW(const T* c, std::vector<T>& v1, std::vector<T>& v2, std::vector<T>& v3,
            std::vector<T>& w1, std::vector<T>& w2, std::vector<T>& w3) {
  return solveVW(c, dorvak_internal::VWSolveOptions(), v1, v2, v3, w1, w2, w3);
}

template <typename T>
int solveVWPlanar(const T* c, std::vector<T>& v1, std::vector<T>& v2, std::vector<T>& v3,
                  std::vector<T>& w1, std::vector<T>& w2, std::vector<T>& w3) {
  T roots[8 * 6];
  const int n = solveVWPlanar(c, dorvak_internal::planarRefineDefaults, roots);
  if (n < 0) return 0;
  model::appendRoots(roots, n, v1, v2, v3, w1, w2, w3);
  return 1;
}
