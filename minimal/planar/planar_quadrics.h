#pragma once
// planarQuadrics: eliminates w exactly from the six planar equations, leaving three quadrics
// in v whose 8 common roots are the v of the solutions.
//
// c: the 48-value planar block (layout in solve_vw_planar.h). Only the free entries
// c[8e+1], c[8e+2], c[8e+3], c[8e+7] are read; the structurally fixed ones (c[0] = 1,
// c[14] = -1, ...) are taken as exact. With beta_e = c[8e+1]v1 + c[8e+2]v2 + c[8e+3]v3
// + c[8e+7], and e_0..e_5 the six equations:
//   Q1 = e0 + v3 e1 - v1 e5                          = beta0 - v1 beta5 + v3 beta1
//   Q2 = e3 - v3 e2 + v2 e4                          = beta3 + v2 beta4 - v3 beta2
//   Q3 = (e1 + e2) + v1 e4 - v2 e5 + v3 (e3 - e0)    = beta1 + beta2 + v1 beta4 - v2 beta5
//                                                      + v3 (beta3 - beta0)
// q: 30 values, q[10e + k] the coefficient of term k of quadric e, terms in the order
//   v1^2, v1v2, v2^2, v1v3, v2v3, v3^2, v1, v2, v3, 1.

namespace dorvak_internal {

template <typename T>
void planarQuadrics(const T* c, T* q);

}  // namespace dorvak_internal
