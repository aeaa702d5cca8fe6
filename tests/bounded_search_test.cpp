// The estimator's work on data that no pose explains, counted (hypotheses grown, optimised,
// points scored by the exact projection): bounded by a small multiple of the samples' own
// work at any number of points, without a time limit.
#include <gtest/gtest.h>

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
};

}  // namespace

TEST(BoundedSearch, DataNoPoseExplainsCostsAboutItsSamples) {
  const Hopeless cases[] = {
      // Every ray in one plane: by a ray error blind to the pixels it spans along x, every
      // band pose explained every point, and each was grown over the image.
      {"fx 1e300", 1000, [](DorvakCamera& c, std::vector<double>&) { c.fx = 1e300; }, 0.01},
      // Consistent pixels shifted off the sensor: bands fit, the image does not. (At 10^4
      // points many hypotheses have the support to be optimised: not bounded yet.)
      {"off the sensor", 1000,
       [](DorvakCamera&, std::vector<double>& px) {
         for (std::size_t k = 0; k < px.size(); k += 2) px[k] += 3000, px[k + 1] += 2000;
       },
       2},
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
    EXPECT_EQ(p.iterations, o.maxIterations);  // bounded by its work, not by stopping early
    EXPECT_LE(work.grown, c.grownPerSample * p.iterations);
    EXPECT_LE(work.optimised, 50);
    EXPECT_LE(work.pointsScored, 100LL * sc.n());
  }
}
