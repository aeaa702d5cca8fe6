// The estimator's work on data that no pose explains, counted (hypotheses grown, optimised,
// points scored by the exact projection): bounded by a small multiple of the samples' own
// work at any number of points, without a time limit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "camera_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/search_tuning.h"

using namespace camera_scene;

namespace {

struct Hopeless {
  const char* name;
  int points;
  // The camera or the pixels made hopeless.
  void (*spoil)(DorvakCamera&, std::vector<double>& pixels);
  // Band hypotheses grown per sample, at most: growing is part of making one (a sample has up
  // to four), so only a row whose bands explain nothing bounds it below that.
  double grownPerSample;
  bool sampled;  // false: given up before any sample
};

// Consistent pixels moved off the frame's lines (and off the sensor across them).
void offTheSensor(std::vector<double>& px, std::size_t k) { px[k] += 3000, px[k + 1] += 2000; }

}  // namespace

TEST(BoundedSearch, DataNoPoseExplainsCostsAboutItsSamples) {
  const Hopeless cases[] = {
      // Every ray in one plane: by a ray error blind to the pixels it spans along x, every
      // band pose explained every point, and each was grown over the image.
      {"fx 1e300", 1000, [](DorvakCamera& c, std::vector<double>&) { c.fx = 1e300; }, 0.01, true},
      // No pose records a pixel off the frame's lines: no sample is drawn, at any n.
      {"off the sensor", 10000,
       [](DorvakCamera&, std::vector<double>& px) {
         for (std::size_t k = 0; k < px.size(); k += 2) offTheSensor(px, k);
       },
       0, false},
      // All but every 20th: bands of those off the sensor fit, the image does not; and no
      // hypothesis is made of a sample with one of them (each was grown and screened on all
      // points, at 1,000 points 1.2 s).
      {"most off the sensor", 10000,
       [](DorvakCamera&, std::vector<double>& px) {
         std::mt19937_64 rng(3);
         std::uniform_real_distribution<double> x(0, 1279), y(0, 719);
         for (std::size_t k = 0; k < px.size(); k += 2)
           if (k % 40 == 0)
             px[k] = x(rng), px[k + 1] = y(rng);
           else
             offTheSensor(px, k);
       },
       0.01, true},
  };
  for (const Hopeless& c : cases) {
    SCOPED_TRACE(c.name);
    Setting st;
    st.points = c.points;
    st.degreesPerFrame = 10;
    st.noisePx = 0.5;
    st.outlierShare = 0.3;
    Scene sc = makeScene(st, 1);
    c.spoil(sc.camera, sc.pixels);
    DorvakRansacOptions o;
    o.maxIterations = 2000;
    dorvak_internal::SearchWork work;
    dorvak_internal::SearchTuning tuning;
    tuning.work = &work;
    const DorvakPose p =
        dorvak_internal::tunedRansac(sc.X.data(), sc.pixels.data(), sc.n(), sc.camera, o, tuning);
    EXPECT_EQ(p.status, DorvakStatus::TooFewInliers);
    // Bounded by its work, not by stopping early.
    EXPECT_EQ(p.iterations, c.sampled ? o.maxIterations : 0);
    EXPECT_LE(work.grown, c.grownPerSample * p.iterations);
    EXPECT_LE(work.optimised, 50);
    EXPECT_LE(work.pointsScored, 100LL * sc.n());
  }
}
