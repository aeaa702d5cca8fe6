#include "pose/distinct_roots.h"

#include <algorithm>
#include <cmath>

namespace dorvak_internal {

template <typename T>
bool sameRoot(const T* a, const T* b) {
  // Far from 1 both are divided by a power of two near b's largest entry first, so that the
  // squares neither overflow nor underflow at the scale of C.
  T largest = 0;
  for (int i = 0; i < 12; ++i) largest = std::max(largest, std::abs(b[i]));
  const bool moderate = largest >= T(0x1p-400) && largest <= T(0x1p400);
  const T unit = moderate || !(largest > 0) ? T(1) : std::ldexp(T(1), -std::ilogb(largest));
  T d = 0, n = 0;
  for (int i = 0; i < 12; ++i) {
    const T x = a[i] * unit, y = b[i] * unit;
    d += (x - y) * (x - y), n += y * y;
  }
  return d <= T(1e-18) * n;
}

template <typename T>
int keepDistinctRoots(const T (*candidates)[12], const T* fit, int n, T tolerance, int capacity,
                      T (*kept)[12], T* keptFit) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const T* x = candidates[i];
    const T e = fit[i];
    if (!(e <= tolerance)) continue;
    int same = 0;
    while (same < count && !sameRoot(x, kept[same])) ++same;
    if (same < count) {
      if (e < keptFit[same]) std::copy_n(x, 12, kept[same]), keptFit[same] = e;
      continue;
    }
    if (count == capacity) continue;
    std::copy_n(x, 12, kept[count]);
    keptFit[count++] = e;
  }
  return count;
}

template bool sameRoot<double>(const double*, const double*);
template int keepDistinctRoots<double>(const double (*)[12], const double*, int, double, int,
                                       double (*)[12], double*);

}  // namespace dorvak_internal
