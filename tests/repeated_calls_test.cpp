// Thousands of calls on mixed problems, the run the leak check watches: every call returns
// well formed, whatever it was given. DORVAK_CALLS sets the number of calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/candidates.h"
#include "support/garbage.h"

namespace {

TEST(RepeatedCalls, EveryCallReturnsWellFormed) {
  const char* env = std::getenv("DORVAK_CALLS");
  const int calls = env ? std::atoi(env) : 3000;
  std::mt19937_64 rng(2025);
  int found = 0;
  for (int i = 0; i < calls; ++i) {
    const model::Problem p = model::drawMixed(rng);
    const model::Candidates c = model::solve(p.X, p.u, p.r0);
    ASSERT_TRUE(c.wellFormed()) << "call " << i << ": " << c.n;
    found += c.n > 0;
  }
  EXPECT_GT(found, calls / 2);
}

}  // namespace
