#pragma once
// colEchelonForm with the pivot rows in a std::list, its old content discarded: the form the
// reduction is described in, on the form with an array of pivot rows that the library has.
#include <list>
#include <vector>

#include "pose/col_echelon_form.h"

template <typename Derived>
void colEchelonForm(Eigen::MatrixBase<Derived>& A, std::list<int>& pivots) {
  std::vector<int> rows(static_cast<std::size_t>(A.cols()));
  const int count = dorvak_internal::echelon_detail::reduce(A, rows.data());
  pivots.assign(rows.begin(), rows.begin() + count);
}
