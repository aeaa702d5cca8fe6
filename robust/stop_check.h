#pragma once
// Whether an estimator call must end: its time budget and its interrupt callback
// (DorvakRansacOptions' maxSeconds and interrupt), asked from the call's start between its
// stages and, inside every stage whose cost grows with the points, after every kStopBlock
// points (stopsAt). Once it has fired it stays fired, and status() says why (TimeLimit or
// Interrupted; Ok before).
#include <chrono>

#include "dorvak/dorvak_ransac.h"

namespace dorvak_internal {

class StopCheck {
 public:
  // The budget counts from here; the callback is asked at most every pollSeconds.
  StopCheck(const DorvakRansacOptions& o, double pollSeconds)
      : maxSeconds_(o.maxSeconds), interrupt_(o.interrupt), context_(o.interruptContext),
        pollSeconds_(pollSeconds), start_(std::chrono::steady_clock::now()),
        lastPoll_(start_) {}

  // True once the call must end. Without a budget and a callback the clock is never read.
  bool operator()() {
    if (status_ != DorvakStatus::Ok) return true;
    if (maxSeconds_ <= 0 && !interrupt_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (maxSeconds_ > 0 && std::chrono::duration<double>(now - start_).count() >= maxSeconds_) {
      status_ = DorvakStatus::TimeLimit;
      return true;
    }
    if (interrupt_ && std::chrono::duration<double>(now - lastPoll_).count() >= pollSeconds_) {
      lastPoll_ = now;
      if (interrupt_(context_)) {
        status_ = DorvakStatus::Interrupted;
        return true;
      }
    }
    return false;
  }

  bool fired() const { return status_ != DorvakStatus::Ok; }
  DorvakStatus status() const { return status_; }

 private:
  double maxSeconds_;
  bool (*interrupt_)(void*);
  void* context_;
  double pollSeconds_;
  std::chrono::steady_clock::time_point start_, lastPoll_;
  DorvakStatus status_ = DorvakStatus::Ok;
};

// Long loops over points ask every kStopBlock points, about a millisecond of the costliest
// per-point work at the largest sets; never at the first point (the stage asked before it), so
// that a loop over fewer points asks nothing.
constexpr int kStopBlock = 4096;

// stop (when given) asked at point i of a loop.
inline bool stopsAt(StopCheck* stop, long long i) {
  return stop && i > 0 && (i & (kStopBlock - 1)) == 0 && (*stop)();
}

// Whether a loop over count points that asked stopsAt ended before its end: the stop has fired
// by then, and the loop asked it (once fired it answers at the first ask).
inline bool endedEarly(const StopCheck* stop, long long count) {
  return stop && stop->fired() && count > kStopBlock;
}

}  // namespace dorvak_internal
