// Stand-in libmex: the host side of a MEX call.
#define MEX_BUILDING_LIBRARY
#include "mex.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "mex_error.h"

// The error unwinds the plug-in's frames to the host's call (see mex/host.cpp), which
// reports it; the plug-in has no frame of its own to return to.
extern "C" void mexErrMsgTxt(const char* message) {
  throw mexhost::Error("", message ? message : "");
}

extern "C" void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format ? format : "", args);
  va_end(args);
  throw mexhost::Error(identifier ? identifier : "", message);
}
