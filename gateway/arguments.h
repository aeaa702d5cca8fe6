#pragma once
// What the plug-ins share in checking their arguments: the class test and the error that
// names the first wrong argument. An error is raised only once the gateway holds nothing to
// release (no allocation, no object with a destructor): a host may leave the gateway's frames
// without unwinding them.
#include <cstddef>
#include <cstdio>

#include "mex.h"

namespace gateway {

// The first failed check: an identifier in the dorvak: namespace and the message, or none.
struct ArgumentError {
  const char* identifier = nullptr;
  char message[256] = "";

  explicit operator bool() const { return identifier != nullptr; }
};

// The message is a printf format for the arguments that follow.
template <typename... Args>
ArgumentError argumentError(const char* identifier, const char* format, Args... args) {
  ArgumentError e;
  e.identifier = identifier;
  std::snprintf(e.message, sizeof e.message, format, args...);
  return e;
}

inline ArgumentError argumentError(const char* identifier, const char* message) {
  return argumentError(identifier, "%s", message);
}

// Does not return.
inline void raise(const ArgumentError& e) { mexErrMsgIdAndTxt(e.identifier, "%s", e.message); }

// Data is read through mxGetPr, which is only real doubles for this kind of array.
inline bool isRealFullDouble(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

}  // namespace gateway
