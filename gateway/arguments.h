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
  char message[512] = "";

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

// What an array is, for a message on an argument that is no real double array: "a struct",
// "a complex double array", "an int32 array", ...
inline const char* kindOf(const mxArray* a) {
  if (mxIsSparse(a)) return "a sparse array";
  if (mxIsDouble(a)) return mxIsComplex(a) ? "a complex double array" : "a double array";
  switch (mxGetClassID(a)) {
    case mxCELL_CLASS: return "a cell array";
    case mxSTRUCT_CLASS: return "a struct";
    case mxLOGICAL_CLASS: return "a logical array";
    case mxCHAR_CLASS: return "a char array";
    case mxSINGLE_CLASS: return "a single array";
    case mxINT8_CLASS: return "an int8 array";
    case mxUINT8_CLASS: return "a uint8 array";
    case mxINT16_CLASS: return "an int16 array";
    case mxUINT16_CLASS: return "a uint16 array";
    case mxINT32_CLASS: return "an int32 array";
    case mxUINT32_CLASS: return "a uint32 array";
    case mxINT64_CLASS: return "an int64 array";
    case mxUINT64_CLASS: return "a uint64 array";
    case mxFUNCTION_CLASS: return "a function handle";
    default: return "an object";
  }
}

}  // namespace gateway
