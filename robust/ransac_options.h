#pragma once
// The estimator's options (DorvakRansacOptions) as one table, read by the estimator's own
// check (dorvakInvalidOption) and by every binding (the MEX gateway, the Python module): each
// option's name in each binding's spelling, the kind of its value, its range and the words of
// its errors are written here once.
//
// A binding converts a value of its own language by the row's kind into the row's field,
// refuses one out of the row's range (inRange) with "<name> must be <must>", and once the
// options are read, refuses a pair of options that exclude each other (conflict) with
// conflictMessage's words. A per-point option is refused, with the same words, when its length
// is not the number of points.
//
// The threshold is one option in the units of the call: calibrated units, or pixels with a
// camera. A binding reads it into options.threshold (the same range holds for both fields)
// and moves it with thresholdInCallUnits.
#include <cstddef>
#include <cstdint>

#include "dorvak/dorvak_ransac.h"

namespace dorvak_internal {

// Whose spelling of a name, or whose words of a text: the index into the rows' arrays.
enum Binding { kCpp, kMatlab, kPython, kBindings };

enum class OptionKind {
  Number,    // a real number (double field)
  Count,     // a whole number up to INT_MAX (int field)
  Seed,      // a whole number from 0 to 2^64 - 1 (std::uint64_t field)
  Choice,    // one of the names of an enum
  Rotation,  // a 3x3 matrix, column-major in C++; none: nullptr
  Vector3,   // 3 values; none: nullptr
  PoseMatrix,  // the 3x4 matrix [R C], R a rotation, column-major in C++; none: nullptr
  PerPoint,  // one value per correspondence; none: nullptr
};

// One value of a Choice option: its name in each binding (C++: the enumerator) and the
// enum's value.
struct OptionChoice {
  const char* name[kBindings];
  int value;
};

struct RansacOption {
  const char* name[kBindings];  // C++ field, MATLAB field, Python keyword
  OptionKind kind;
  // What a value must be, in each binding's words: C++ the estimator's range, the others
  // their errors' (Choice: null, the names listed by mustText).
  const char* must[kBindings];
  // The field, by kind: real (Number), count (Count), seed (Seed), values (the arrays),
  // get and set (Choice, the enum's value as an int).
  double DorvakRansacOptions::*real;
  int DorvakRansacOptions::*count;
  std::uint64_t DorvakRansacOptions::*seed;
  const double* DorvakRansacOptions::*values;
  int (*get)(const DorvakRansacOptions&);
  void (*set)(DorvakRansacOptions&, int);
  const OptionChoice* choices;
  int choiceCount;
  // Number: low < value (low <= value when lowIncluded) and value <= high; Count: value >= low.
  double low, high;
  bool lowIncluded;
  // The field of the same value with a camera and its C++ name (the threshold: pixels).
  double DorvakRansacOptions::*cameraReal;
  const char* cameraName;
  // When given (values set), the Choice option named `excludes` (C++ name) must not hold
  // `excluded`.
  const char* excludes;
  int excluded;
  // PerPoint: what one value is (Python's error: "one score per point").
  const char* each;
  // Count: also at most the number of points, where they are at least low (withinPoints).
  bool upToPoints;
};

constexpr int kRansacOptionCount = 19;
// In the order of the bindings' arguments (Python's keywords, MATLAB's list of options).
extern const RansacOption kRansacOptions[kRansacOptionCount];

// The row of a name in a binding's spelling; nullptr for none.
const RansacOption* findOption(Binding binding, const char* name);

// Whether options hold a value in the row's range (for the threshold, in both fields). Every
// value of a kind without a range (seed, per-point scores) is in range here.
bool inRange(const RansacOption& row, const DorvakRansacOptions& options);

// Whether options hold a value within the range that n points allow: a row up to the points
// at most n (or its low with fewer points); true for every other row. A binding refuses a
// value out of it with the row's words, as one out of range.
bool withinPoints(const RansacOption& row, const DorvakRansacOptions& options, long long n);

// The first row given (values set) whose excluded choice is chosen; nullptr for none.
const RansacOption* conflict(const DorvakRansacOptions& options);

// The name of a value of a Choice row in a binding; nullptr for none.
const char* choiceName(const RansacOption& row, Binding binding, int value);

// Into text (size bytes, cut there), each a C string:
//   mustText         what the row's value must be in the binding (a Choice: "'a', 'b' or 'c'")
//   conflictMessage  "<prefix>name needs <prefix>other 'a' or 'b'", the choices left
//   optionList       "a, b, ... and z", every option's name in the binding
void mustText(const RansacOption& row, Binding binding, char* text, std::size_t size);
void conflictMessage(const RansacOption& row, Binding binding, const char* prefix, char* text,
                     std::size_t size);
void optionList(Binding binding, char* text, std::size_t size);

// The threshold a binding read into options.threshold (given: the call named it) moved to the
// field of the call's units: with a camera pixelThreshold (its default when not given), and
// threshold back to its default.
void thresholdInCallUnits(DorvakRansacOptions& options, bool withCamera, bool given);

}  // namespace dorvak_internal
