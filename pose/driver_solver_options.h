#pragma once
// kGeneralInDriver: the options the driver (pose/dorvak.cpp) runs the general minimal solver
// with, here so that a test reproducing the driver's solver roots takes the same ones.
//
// One Newton step, and more only where a root does not fit its block yet; a pivot threshold
// of 0.03, which leaves the row elimination sparser pivots (about 10 % less time there). The
// final polish does the rest on the caller's data: a second step on every root, or the default
// threshold of 0.1, bought nothing there (medians, shares and candidates of bench/dorvak_eval
// unchanged, backward errors at rounding level).
#include "minimal/general/solve_vw.h"

namespace dorvak_internal {

inline const VWSolveOptions kGeneralInDriver = [] {
  VWSolveOptions o;
  o.refine.steps = 1;
  o.pivotThreshold = 0.03;
  return o;
}();

}  // namespace dorvak_internal
