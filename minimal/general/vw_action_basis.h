#pragma once
// The action-matrix data of solveVW on its 196x216 template (minimal/general/uv_tables.h):
// the basis columns, the rows of multiplication by w1 and the read-out rows.
#include "minimal/action_matrix_solver.h"

// Template columns of the 20 basis monomials, ascending: w3^3, v1v3, v2v3, v3^2, w1^2, w1w2,
// w2^2, v1w3, v2w3, v3w3, w1w3, w2w3, w3^2, v1, v2, v3, w1, w2, w3, 1.
inline constexpr int vwBasisColumns[20] = {187, 191, 192, 193, 197, 201, 202, 203, 204, 205,
                                           206, 207, 208, 209, 210, 211, 212, 213, 214, 215};

// Multiplication by w1 on the action basis x = (1, w3, w2, w1, v3, v2, v1, w3^2, w2w3, w1w3,
// v3w3, v2w3, v1w3, w2^2, w1w2, w1^2, v3^2, v2v3, v1v3, w3^3). w1 x_k is either another basis
// monomial or the monomial of a column of A (template column minus the basis columns before
// it); the comments give w1 x_k.
inline constexpr ActionRow vwTimesW1[20] = {
    {true, 3},     // w1
    {true, 9},     // w1w3
    {true, 14},    // w1w2
    {true, 15},    // w1^2
    {false, 192},  // v3w1,     template column 196
    {false, 191},  // v2w1,     195
    {false, 190},  // v1w1,     194
    {false, 185},  // w1w3^2
    {false, 180},  // w1w2w3
    {false, 176},  // w1^2w3
    {false, 175},  // v3w1w3
    {false, 174},  // v2w1w3
    {false, 173},  // v1w1w3
    {false, 165},  // w1w2^2
    {false, 161},  // w1^2w2
    {false, 151},  // w1^3
    {false, 147},  // v3^2w1
    {false, 146},  // v2v3w1
    {false, 145},  // v1v3w1
    {false, 140},  // w1w3^3
};

// Action-basis indices of v1, v2, v3, w1, w2, w3.
inline constexpr int vwReadOutRows[6] = {6, 5, 4, 3, 2, 1};
