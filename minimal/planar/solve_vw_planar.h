#pragma once
// solveVWPlanar: the real solutions of the six reduced equations of six points on a plane
// X3 = h.
//
// c: 48 values, equation after equation. Equation e (e = 0..5) reads
//   P_e + c[8e]v3w3 + c[8e+1]v1 + c[8e+2]v2 + c[8e+3]v3 + c[8e+4]w1 + c[8e+5]w2
//       + c[8e+6]w3 + c[8e+7] = 0,
// with P_e = v1w1, v1w2, v2w1, v2w2, v3w1, v3w2.
// Appends one entry per real solution (at most 8) to each of the six lists; returns 1 when
// the elimination succeeded and 0 when it failed, in which case nothing is appended.
#include <vector>

template <typename T>
int solveVWPlanar(const T* c, std::vector<T>& v1, std::vector<T>& v2, std::vector<T>& v3,
                  std::vector<T>& w1, std::vector<T>& w2, std::vector<T>& w3);
