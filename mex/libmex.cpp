// Stand-in libmex: the host side of a MEX call.
#define MEX_BUILDING_LIBRARY
#include "mex.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

// The error unwinds the plug-in's frames to the host's call (see mex/host.cpp), which
// reports the message; the plug-in has no frame of its own to return to.
extern "C" void mexErrMsgTxt(const char* message) {
  throw std::runtime_error(std::string(message ? message : ""));
}

// The identifier is not reported yet: the host shows the message only.
extern "C" void mexErrMsgIdAndTxt(const char* /*identifier*/, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format ? format : "", args);
  va_end(args);
  throw std::runtime_error(std::string(message));
}
