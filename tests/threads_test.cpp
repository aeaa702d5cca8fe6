// dorvak keeps no mutable shared state: 8 threads solving different problems at once get the
// same bits as one thread solving them in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "support/candidates.h"
#include "support/garbage.h"

namespace {

TEST(Threads, EightThreadsMatchASerialRunBitForBit) {
  constexpr int kThreads = 8, kProblems = 96, kRounds = 3;
  std::mt19937_64 rng(77);
  std::vector<model::Problem> problems;
  for (int i = 0; i < kProblems; ++i) problems.push_back(model::drawMixed(rng));

  std::vector<model::Candidates> serial;
  for (const auto& p : problems) serial.push_back(model::solve(p.X, p.u, p.r0));

  // Each thread takes every kThreads-th problem, from a different starting point each round,
  // and all of them are released together.
  std::vector<std::vector<model::Candidates>> got(kThreads * kRounds,
                                                  std::vector<model::Candidates>(kProblems));
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int id = 0; id < kThreads; ++id) {
    pool.emplace_back([&, id] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        for (int i = (id + round) % kThreads; i < kProblems; i += kThreads)
          got[id * kRounds + round][i] = model::solve(problems[i].X, problems[i].u, problems[i].r0);
    });
  }
  for (auto& t : pool) t.join();

  int compared = 0, withCandidates = 0;
  for (int id = 0; id < kThreads; ++id)
    for (int round = 0; round < kRounds; ++round)
      for (int i = (id + round) % kThreads; i < kProblems; i += kThreads) {
        EXPECT_TRUE(got[id * kRounds + round][i] == serial[i]) << "problem " << i;
        ++compared;
      }
  for (const auto& c : serial) withCandidates += c.n > 0;
  EXPECT_EQ(compared, kProblems * kRounds);
  EXPECT_GT(withCandidates, kProblems / 2);
}

}  // namespace
