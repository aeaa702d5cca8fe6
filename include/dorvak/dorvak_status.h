#pragma once
// DorvakStatus: why a call of dorvak's returned what it did, the same in every binding (C++,
// Python's pose.status / pose.reason, MATLAB/Octave's info.status). Standard headers only.
//
// Ok               a result: candidates (six points) or a pose (many points)
// InvalidInput     null or non-finite data, too few points, a bad camera
// InvalidOptions   an option out of its range
// DegeneratePoints points that determine no pose (equal, collinear, a repeated correspondence)
// NoRealRoot       six points in general position whose system has no real solution
// TooFewInliers    no pose explains enough of the points
// TimeLimit        maxSeconds ran out before a pose was found
// Interrupted      the caller's interrupt callback asked to stop
enum class DorvakStatus {
  Ok,
  InvalidInput,
  InvalidOptions,
  DegeneratePoints,
  NoRealRoot,
  TooFewInliers,
  TimeLimit,
  Interrupted
};

// A short text of each status, in lower case ("ok", "invalid input", ...); "unknown status"
// for a value outside the enum. The texts are constants: any thread may call it.
inline const char* dorvakStatusText(DorvakStatus status) {
  switch (status) {
    case DorvakStatus::Ok: return "ok";
    case DorvakStatus::InvalidInput: return "invalid input";
    case DorvakStatus::InvalidOptions: return "invalid options";
    case DorvakStatus::DegeneratePoints: return "degenerate points";
    case DorvakStatus::NoRealRoot: return "no real solution";
    case DorvakStatus::TooFewInliers: return "too few inliers";
    case DorvakStatus::TimeLimit: return "time limit reached";
    case DorvakStatus::Interrupted: return "interrupted";
  }
  return "unknown status";
}
