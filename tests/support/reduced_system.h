#pragma once
// The reduced correspondence system of a model problem: the 12x22 system, its transpose in
// reduced column echelon form, transposed back (rows 0-5 solved for C and t, rows 6-11 the
// equations in v and w).
#include <Eigen/Core>

#include <list>

#include "model_problem.h"
#include "pose/col_echelon_form.h"
#include "pose/correspondence_system.h"

namespace model {

inline Eigen::Matrix<double, 12, 22> reducedSystem(const Problem& pr) {
  Eigen::Matrix<double, 12, 22> A;
  buildCorrespondenceSystem(pr.X, pr.u, pr.r0, A);
  Eigen::Matrix<double, 22, 12> At = A.transpose();
  std::list<int> pivots;
  colEchelonForm(At, pivots);
  return At.transpose();
}

}  // namespace model
