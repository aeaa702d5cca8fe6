#pragma once
// The frame the driver solves in: the six points centred, scaled to unit RMS and, for the
// planar solver, turned so that their plane is X3 = 0. The model is exactly equivariant
// under these maps (X -> kX gives kC, kt; X -> X + c gives C - (I + [v]x) c and
// t - [w]x (I + [v]x) c; a rotation R of world and camera together gives Rv, Rw, RC, Rt), so
// the candidates map back to the caller's frame without loss; what planarity and the echelon
// tolerance see is then independent of the caller's units and origin.
#include <Eigen/Core>

namespace dorvak_internal {

// Which minimal solver's frame: by the planarity ratio, or the one named.
enum class Route { ByPlanarity, Planar, General };

template <typename T>
struct SceneFrame {
  // Solver frame: Xn = R (X - c) / 2^k, rays R (u1, u2, 1) scaled to a third coordinate of 1.
  // A power of two, so that scaling rounds nothing; its exponent, because 2^k itself need not
  // be representable where C = 2^k C' is (points of a spread near the largest double).
  Eigen::Matrix<T, 3, 1> c;
  int k;
  Eigen::Matrix<T, 3, 3> R;
  bool planar;   // the frame of the planar solver: the points on X3 = 0
  T planarity;   // pose/coplanarity.h's ratio of the points; NaN when not computed
};

// X, u, r0 as for dorvak. Fills the frame, the points Xn (3x6 column-major; X3 = 0 exactly
// in the planar frame: the points are projected on their plane), the rays q (2x6, third
// coordinate 1) and the offsets s = u1 - r0. The planar frame is taken where route says so,
// or by the rule of pose/coplanarity.h. Returns false when the scene has no such frame: a non-finite
// coordinate, all six points equal, or in the planar frame a ray parallel to the plane
// (which no camera off the plane sees) or a plane the decomposition did not find.
template <typename T>
bool sceneFrame(const T* X, const T* u, T r0, SceneFrame<T>& frame, T (&Xn)[18], T (&q)[12],
                T (&s)[6], Route route = Route::ByPlanarity);

// The same with the rays u (2x6, the ray (u1, u2, 1)) and their offsets given apart.
template <typename T>
bool sceneFrameOfRays(const T* X, const T* u, const T* times, SceneFrame<T>& frame,
                      T (&Xn)[18], T (&q)[12], T (&s)[6], Route route = Route::ByPlanarity);

// Maps one candidate (3 values each) from the solver frame back to the caller's, in place.
template <typename T>
void toCallerFrame(const SceneFrame<T>& frame, T* v, T* w, T* C, T* t);

}  // namespace dorvak_internal
