/*
 * Builds a dense matrix from coefficients: each table pairs one value with the flat positions that
 * receive it, and untouched entries stay zero.
 */
#include "minimal/elimination_template.h"

namespace dorvak_internal {

template <typename T>
void fillTemplate(const TemplateTable* tables, int count, const T* c, int rows, int cols,
                  Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& templ) {
  templ.setZero(rows, cols);
  T* data = templ.data();
  for (int i = 0; i < count; ++i) {
    const TemplateTable& table = tables[i];
    // A negative index means the constant 1, not a coefficient.
    const T value = table.value < 0 ? T(1) : c[table.value];
    // Positions are column-major: with 10 rows, 23 is row 3, column 2.
    for (int k = 0; k < table.size; ++k) data[table.positions[k]] = value;
  }
}

template void fillTemplate<double>(const TemplateTable*, int, const double*, int, int,
                                   Eigen::MatrixXd&);

}  // namespace dorvak_internal
