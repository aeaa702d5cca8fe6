#pragma once
// Problems as a solver inside a sampling loop sees them: mostly drawn from the model, some
// with a corrupted value or a repeated correspondence.
#include <cstring>
#include <limits>
#include <random>

#include "model_problem.h"

namespace model {

inline Problem drawMixed(std::mt19937_64& rng) {
  const Scene scenes[3] = {Scene::General, Scene::PlaneX3, Scene::TiltedPlane};
  Problem p = draw(rng, scenes[rng() % 3], rng() % 2 == 0);
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        0.0, -0.0, 1e300, 1e-300, 5e-324};
  switch (rng() % 8) {
    case 0: {  // one odd value anywhere
      double* slots[31];
      for (int i = 0; i < 18; ++i) slots[i] = p.X + i;
      for (int i = 0; i < 12; ++i) slots[18 + i] = p.u + i;
      slots[30] = &p.r0;
      *slots[rng() % 31] = odd[rng() % (sizeof odd / sizeof *odd)];
      break;
    }
    case 1: {  // one correspondence repeated
      const int a = rng() % 6, b = rng() % 6;
      std::memcpy(p.X + 3 * b, p.X + 3 * a, 3 * sizeof(double));
      std::memcpy(p.u + 2 * b, p.u + 2 * a, 2 * sizeof(double));
      break;
    }
    default:
      break;
  }
  return p;
}

}  // namespace model
