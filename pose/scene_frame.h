#pragma once
// The frame the driver solves in: the six points centred, scaled to unit RMS and, for a
// coplanar scene, turned so that their plane is X3 = 0. The model is exactly equivariant
// under these maps (X -> kX gives kC, kt; X -> X + c gives C - (I + [v]x) c and
// t - [w]x (I + [v]x) c; a rotation R of world and camera together gives Rv, Rw, RC, Rt), so
// the candidates map back to the caller's frame without loss; what planarity and the echelon
// tolerance see is then independent of the caller's units and origin.
#include <Eigen/Core>

namespace dorvak_internal {

template <typename T>
struct SceneFrame {
  // Solver frame: Xn = R (X - c) / k, rays R (u1, u2, 1) scaled to a third coordinate of 1.
  Eigen::Matrix<T, 3, 1> c;
  T k;  // a power of two, so that scaling rounds nothing
  Eigen::Matrix<T, 3, 3> R;
  bool planar;  // coplanar (pose/coplanarity.h) before the turn
};

// X, u, r0 as for dorvak. Fills the frame, the points Xn (3x6 column-major; X3 = 0 exactly
// for a planar scene: the points are projected on their plane), the rays q (2x6, third
// coordinate 1) and the offsets s = u1 - r0. Returns false when the scene has no such frame:
// a non-finite coordinate, all six points equal, or a ray parallel to the plane of a planar
// scene (which no camera off the plane sees).
template <typename T>
bool sceneFrame(const T* X, const T* u, T r0, SceneFrame<T>& frame, T (&Xn)[18], T (&q)[12],
                T (&s)[6]);

// The same with the rays u (2x6, the ray (u1, u2, 1)) and their offsets given apart.
template <typename T>
bool sceneFrameOfRays(const T* X, const T* u, const T* times, SceneFrame<T>& frame,
                      T (&Xn)[18], T (&q)[12], T (&s)[6]);

// Maps one candidate (3 values each) from the solver frame back to the caller's, in place.
template <typename T>
void toCallerFrame(const SceneFrame<T>& frame, T* v, T* w, T* C, T* t);

}  // namespace dorvak_internal
