#pragma once
// The fixed projective chart in which the planar quadrics are solved.
//
// Several of the 8 roots of the planar quadrics lie near infinity in v (|v| up to 1e10), which
// ruins the scaling of any elimination done in v. The quadrics are therefore moved to the
// chart p = G y, y = (1, z1, z2, z3), of the homogeneous coordinates p = (p0, p1, p2, p3),
// v_i = p_i / p0, where G = 9 I - h h^T with h = (1, 2, 2, 3): a constant integer matrix
// with G G = 81 I, so the change is exact in floating point. The chart's own infinity is the
// plane 8 - 2 v1 - 2 v2 - 3 v3 = 0, 1.9 away from v = 0: the rotations the solver sees most
// (none at all, or what is left after a pre-rotation) stay well inside it. (With h0 = 3 that
// plane went through v = 0, and a camera not turned against the plane's frame lost its root.)
//
// Quadrics use the term order v1^2, v1v2, v2^2, v1v3, v2v3, v3^2, v1, v2, v3, 1 (the same
// order in z); a term is the product p_i p_j of the pair (1,1), (1,2), (2,2), (1,3), (2,3),
// (3,3), (0,1), (0,2), (0,3), (0,0).

namespace dorvak_internal {

// q: quadrics in v, qz: the same quadrics in z; both 30 values, entry 10e + k for term k of
// quadric e.
template <typename T>
void toChart(const T* q, T* qz);

// v from a root z of the chart quadrics. Returns false (v unspecified) when the root maps to
// infinity in v or a component of v is not finite.
template <typename T>
bool fromChart(const T* z, T* v);

}  // namespace dorvak_internal
