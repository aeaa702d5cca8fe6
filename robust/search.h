#pragma once
// The estimator's search over one call's observations: draw a sample (Auto: band samples, with
// six-point ones mixed in where band samples keep missing the pose, robust/sampler_mix.h), make
// its hypotheses, screen each on all points, optimise the promising ones locally, keep the best
// few distinct poses (judged by the recorded pixel, robust/best_pose.h), stop once enough
// samples have been drawn for the confidence asked, then refine those that could win on their
// inliers (robust/refinement.h) and return the one the refined MSAC score prefers.
#include "dorvak/dorvak_ransac.h"
#include "robust/observations.h"
#include "robust/pose_priors.h"
#include "robust/search_tuning.h"

namespace dorvak_internal {

class StopCheck;

// threshold: in the units of the observations' pixels. With a camera angularVelocity and its
// uncertainty are per line, as the pose's w; omegaMax stays per calibrated unit (per focal
// length of lines), so that its default bounds the same turn with and without one.
// The pose is in the observations' frame (robust/estimator_call.h maps it to the world's), with
// the samples drawn and the minimal solves made; TooFewInliers, TimeLimit or Interrupted where
// there is none (dorvakRansac's header). stop: the call's (robust/stop_check.h), asked
// throughout. priors: the options' (robust/pose_priors.h) in the observations' frame and the
// options' model, at the noise of the threshold: terms of band growth, local optimisation and
// the final least squares, the values they hold held there; a prior pose is the first
// hypothesis.
DorvakPose searchPose(const ObservationSet& set, double threshold,
                      const DorvakRansacOptions& options, const SearchTuning& tuning,
                      StopCheck& stop, const PosePriors& priors);

}  // namespace dorvak_internal
