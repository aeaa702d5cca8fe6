// Stand-in libmex: the host side of a MEX call.
#define MEX_BUILDING_LIBRARY
#include "mex.h"

#include <stdexcept>
#include <string>

// The error unwinds the plug-in's frames to the host's call (see mex/host.cpp), which
// reports the message; the plug-in has no frame of its own to return to.
extern "C" void mexErrMsgTxt(const char* message) {
  throw std::runtime_error(std::string(message ? message : ""));
}
