#pragma once
// solveThreeQuadrics: the real common roots of three quadrics in z = (z1, z2, z3), at most 8.
//
// qz: 30 values, qz[10e + k] the coefficient of term k of quadric e, terms in the order
//   z1^2, z1z2, z2^2, z1z3, z2z3, z3^2, z1, z2, z3, 1.
// Works for quadrics in general position: a 26x34 elimination template (tables pv0..pv29),
// sparse LU, the 8x8 action matrix of multiplication by z3 and its eigenvectors.
// Appends z1, z2, z3 of every real root to the three lists; returns 1 when the template was
// reduced and 0 when the factorisation or the eigen-decomposition failed, in which case
// nothing is appended.
#include <vector>

template <typename T>
int solveThreeQuadrics(const T* qz, std::vector<T>& z1, std::vector<T>& z2, std::vector<T>& z3);
