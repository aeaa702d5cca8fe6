#pragma once
// solvePlanarW: w of a planar solution from its v. Once v is known the six planar equations
// are linear in w: row e of the 6x3 system is (c[8e+4], c[8e+5], c[8e+6] + c[8e] v3) plus
// the pivot factor (v1, v1, v2, v2, v3, v3 for e = 0..5) in the pivot's w column (w1, w2,
// w1, w2, w1, w2), with right-hand side -(c[8e+1] v1 + c[8e+2] v2 + c[8e+3] v3 + c[8e+7]).
//
// c: the 48-value planar block, all entries used as given. v, w: 3 values each. w is the
// least-squares solution (Householder QR). For real v the system has full rank: rows 4 and 5
// hold (v3, -1) and (1, v3) in the w1, w2 columns, and w3 appears with the fixed -1, 1 of
// rows 1 and 2.

namespace dorvak_internal {

template <typename T>
void solvePlanarW(const T* c, const T* v, T* w);

}  // namespace dorvak_internal
