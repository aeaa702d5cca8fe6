#pragma once
// The correspondence system: two linear equations per 2D-3D correspondence in 22 unknowns.
//
// Camera model: a point X with first image coordinate u1 is moved to
//   P(X) = (I + s[w]x)(I + [v]x) X + C + s t,   s = u1 - r0,
// and P(X) must be parallel to the image ray q = (u1, u2, 1), i.e. q x P(X) = 0.
//
// Unknowns, in column order (used by every matrix of the pose solver):
//    0- 5  C1 C2 C3 t1 t2 t3
//    6-14  v1w1 v1w2 v1w3 v2w1 v2w2 v2w3 v3w1 v3w2 v3w3
//   15-20  v1 v2 v3 w1 w2 w3
//   21     1
// Correspondence k fills rows 2k and 2k+1: components 2 and 1 of q x P(X), P1 - u1 P3 and
// u2 P3 - P2. Both contain the ray's third coordinate 1, so they are independent for every
// image point; the third component, u1 P2 - u2 P1, depends on component 2 when u1 = 0 and on
// component 1 when u2 = 0.
#include <Eigen/Core>

namespace dorvak_internal {

// X: 18 values, six points (3x6 column-major). u: 12 values, six image points (2x6
// column-major). Every entry of A is written; nothing is allocated.
template <typename T>
void buildCorrespondenceSystem(const T* X, const T* u, T r0, Eigen::Matrix<T, 12, 22>& A);

// The same system from given rays and offsets: q holds (q1, q2) of each ray (q3 = 1),
// 2x6 column-major, and s the six offsets. buildCorrespondenceSystem is this with q = u and
// s_k = u1_k - r0.
template <typename T>
void buildCorrespondenceSystemFromRays(const T* X, const T* q, const T* s,
                                       Eigen::Matrix<T, 12, 22>& A);

}  // namespace dorvak_internal
