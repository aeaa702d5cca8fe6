#pragma once
// Which sampler draws the next sample of an Auto search, from what the search has seen of the
// scene so far. Band samples (three points read at about the same time, robust/
// band_hypotheses.h) are cheap and find the pose at most shares of wrong matches, but where
// their rows hold too few points or the camera turns fast across them a clean band sample
// often makes no pose that grows over the image. That shows while the search runs: by the
// time the band samples expected to be clean (at the best pose's inlier share, or at the
// share of the inliers a pose needs while there is none) reach what the stop rule asks for,
// the best pose has been reached by far fewer of them. Then six-point samples, which solve
// the rolling-shutter pose itself, are drawn in turn with band samples until they have their
// own stop rule's count at that share (or the search's samples run out).
#include <algorithm>
#include <cmath>

namespace dorvak_internal {

class SamplerMix {
 public:
  // mixes: false for a pure sampler (and with a given angular velocity, which six-point
  // samples do not use); n: the points; minInliers, confidence, maxSamples: the call's.
  SamplerMix(bool mixes, int n, int minInliers, double confidence, int maxSamples)
      : mixes_(mixes), n_(n), minInliers_(minInliers), maxSamples_(maxSamples),
        enough_(-std::log1p(-std::min(confidence, 1 - 1e-12))) {}

  // The best pose's support and the hypotheses that reached it (robust/best_pose.h).
  // Where there is no pose at all (most often an image whose true matches are too few for one)
  // band samples run to the search's last sample, and the six-point samples are kept to
  // kNoPoseShare of the time those take: one of 20 points costs about as much as 70 band
  // samples there (66 against 0.96 us).
  bool sixPointNext(int support, int hits) const {
    if (!bandWeak(support, hits) || sixPointEnough(support)) return false;
    if (support < minInliers_ && six_ * kSixPointCost >= kNoPoseShare * maxSamples_) return false;
    return six_ < band_;
  }
  void drawn(bool sixPoint) { ++(sixPoint ? six_ : band_); }
  // Samples of the call's own sampler (band samples where six-point ones are mixed in).
  int primaryDrawn() const { return band_; }
  int sixPointDrawn() const { return six_; }

  // Whether the search may stop as far as the mix goes: the band samples do their job here,
  // or the six-point samples have their own count. Until that tells, band samples are drawn
  // on to the count that does (at high inlier shares a little beyond the stop rule's count,
  // which expects fewer clean samples there), unless the best pose has been reached as often
  // as band samples that do their job reach it by then, or explains every point.
  bool satisfied(int support, int hits) const {
    if (!mixes_ || support >= n_) return true;
    if (band_ * std::pow(share(support), 3) < enough_)
      return support >= minInliers_ && hits >= 0.25 * enough_;
    return !bandWeak(support, hits) || sixPointEnough(support);
  }

  // The band samples expected to be clean have reached the stop rule's count, and fewer than
  // a quarter of them reached the best pose (at the stop rule's count, about 4.6 clean
  // samples at a confidence of 0.99: the pose found once and never again; none where there
  // is no pose); and a six-point sample is at least as likely to be clean as a band sample
  // has been to reach the best pose (as if once where none has), so that six-point samples
  // are drawn only where they may do better (at 80 % wrong matches a clean one is 1 in 15,000).
  bool bandWeak(int support, int hits) const {
    if (!mixes_) return false;
    const bool posed = support >= minInliers_;
    const double clean = band_ * std::pow(share(support), 3);
    if (clean < enough_ || (posed && hits >= 0.25 * clean)) return false;
    return std::pow(share(support), 6) * band_ >= std::max(posed ? hits : 0, 1);
  }

 private:
  double share(int support) const {
    return static_cast<double>(std::max(support, minInliers_)) / n_;
  }
  // Six-point samples enough to have drawn a clean one at the share with the confidence.
  bool sixPointEnough(int support) const {
    const double clean = std::pow(std::min(1.0, share(support)), 6);
    if (clean >= 1) return six_ > 0;
    return six_ >= std::ceil(-enough_ / std::log1p(-clean));
  }

  static constexpr double kSixPointCost = 70, kNoPoseShare = 0.15;

  bool mixes_;
  int n_, minInliers_, maxSamples_;
  double enough_;  // expected clean samples at the confidence: -log(1 - confidence)
  int band_ = 0, six_ = 0;
};

}  // namespace dorvak_internal
