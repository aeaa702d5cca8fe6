#pragma once
// keepDistinctRoots: which of the driver's polished candidates it returns.
//
// candidates: n poses of 12 values (v, w, C, t) each, fit[i] the backward error of pose i on
// the caller's data (pose/polish_pose.h). A pose whose fit is above tolerance (or NaN) is no
// root of the data and is left out. A pose within a relative 1e-9 of an earlier kept one in
// (v, w, C, t) is the same root: the one of the two with the smaller fit stays, in the earlier
// place. At most capacity poses are kept (later distinct ones are left out). Writes the kept
// poses and their fits to kept and keptFit and returns their number.
namespace dorvak_internal {

template <typename T>
int keepDistinctRoots(const T (*candidates)[12], const T* fit, int n, T tolerance, int capacity,
                      T (*kept)[12], T* keptFit);

// Whether a is within a relative 1e-9 of b in the 12 values of a pose: |a - b| <= 1e-9 |b|,
// free of over- and underflow at any scale of C and t.
template <typename T>
bool sameRoot(const T* a, const T* b);

}  // namespace dorvak_internal
