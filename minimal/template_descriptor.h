#pragma once
// TemplateDescriptor: everything the stages need to know about one elimination template and
// the action-matrix solution read off it, emitted by tools/template_tables.py next to the
// template's index tables. The solver, the benchmark and the tests take it from there.
#include <cstdint>

#include "minimal/elimination_template.h"

namespace dorvak_internal {

// Row k of the action matrix, M x = a x for the action variable a: a single 1 in column index
// when a * x_k is the action-basis monomial x_index (unit), otherwise a * x_k is the monomial
// of A's column index and the row is -X(index, N - 1 - j), j = 0..N-1.
struct ActionRow {
  bool unit;
  int index;
};

// One term of a template row: its slot (position in the elimination's column order) and its
// value, coefficient c[value] or 1 where value is -1.
struct RowTerm {
  std::uint16_t slot;
  std::int16_t value;
};

// A template of rows x cols whose basisCount basis columns (the last slots) are split off as
// B; A holds the other columns in template order. The non-unit action rows read readCount
// rows of X = A^-1 B; in slot order those are the readCount slots before the basis.
struct TemplateDescriptor {
  int rows, cols, basisCount, readCount, termsPerRow;
  const TemplateTable* tables;
  int tableCount;
  const int* basisColumns;    // basisCount template columns, ascending
  const ActionRow* actions;   // basisCount rows
  const int* readOut;         // action-basis index of each value read off a root
  int readOutCount;
  const std::uint16_t* slots;       // cols: template column of each slot
  const RowTerm* rowTerms;          // rows x termsPerRow, rows by leading slot
  const std::uint16_t* rowsBefore;  // cols + 1: rows whose leading slot is below k
};

}  // namespace dorvak_internal
