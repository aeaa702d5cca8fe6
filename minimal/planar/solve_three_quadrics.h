#pragma once
// solveThreeQuadrics: the real common roots of three quadrics in z = (z1, z2, z3), at most 8.
//
// qz: 30 values, qz[10e + k] the coefficient of term k of quadric e, terms in the order
//   z1^2, z1z2, z2^2, z1z3, z2z3, z3^2, z1, z2, z3, 1.
// Works for quadrics in general position: a 26x34 elimination template (pvTemplate in
// minimal/planar/pv_tables.h) reduced by row elimination (sparse LU where that gives up), the
// 8x8 action matrix of multiplication by z3 and the eigenvectors of its real eigenvalues.
namespace dorvak_internal {

// Root k is z[3k .. 3k+2]. Returns the number of roots, or -1 when the template could not be
// reduced or the eigenvalue iteration failed.
template <typename T>
int solveThreeQuadrics(const T* qz, T (&z)[8 * 3]);

}  // namespace dorvak_internal
