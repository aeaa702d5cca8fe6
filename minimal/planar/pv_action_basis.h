#pragma once
// The action-matrix data of solveThreeQuadrics on its 26x34 template (minimal/planar/pv_tables.h):
// the basis columns, the rows of multiplication by z3 and the read-out rows.
#include "minimal/action_matrix_solver.h"

// Template columns of the basis z3^3, z1z3, z2z3, z3^2, z1, z2, z3, 1.
inline constexpr int pvBasisColumns[8] = {23, 27, 28, 29, 30, 31, 32, 33};

// Action basis x_k = basis column 7 - k: 1, z3, z2, z1, z3^2, z2z3, z1z3, z3^3. Multiplying by
// z3 gives x_1, x_4, x_5, x_6, x_7, then z2z3^2, z1z3^2, z3^4 in columns 22, 21, 13 of A
// (template columns below the first basis column keep their index).
inline constexpr ActionRow pvTimesZ3[8] = {{true, 1},   {true, 4},   {true, 5},   {true, 6},
                                           {true, 7},   {false, 22}, {false, 21}, {false, 13}};

// Action-basis indices of z1, z2, z3.
inline constexpr int pvReadOutRows[3] = {3, 2, 1};
