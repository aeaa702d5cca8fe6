#pragma once
// What the fuzz targets of the plug-ins share: reading the input byte by byte, arrays of every
// class and shape our stand-in libmx makes, and laying the rest of the input over their data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"
#include "mex/mex_error.h"

namespace mexfuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

// Owns the arrays it holds.
struct Arrays {
  std::vector<mxArray*> all;
  ~Arrays() {
    for (mxArray* a : all) mxDestroyArray(a);
  }
};

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,
                              mxINT16_CLASS,  mxINT32_CLASS,  mxINT64_CLASS,  mxUINT64_CLASS,
                              mxLOGICAL_CLASS, mxCHAR_CLASS,  mxCELL_CLASS,   mxDOUBLE_CLASS};

inline std::size_t elementBytes(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxCHAR_CLASS: return 2;
    default: return 1;
  }
}

// [class][flags][ndim % 5][extent % 8 per dimension]: class indexes kClasses; flags bit 0
// complex, bit 1 sparse (2-D double or logical only: then [nzmax % 8]), the other bits are
// the caller's. Null for a class our libmx does not create.
inline mxArray* makeArray(Reader& in, uint8_t& flags) {
  const mxClassID c = kClasses[in.byte() % (sizeof kClasses / sizeof *kClasses)];
  flags = in.byte();
  const int ndim = in.byte() % 5;
  mwSize dims[4] = {1, 1, 1, 1};
  for (int i = 0; i < ndim; ++i) dims[i] = in.byte() % 8;
  const bool numeric = c != mxLOGICAL_CLASS && c != mxCHAR_CLASS;
  const mxComplexity cplx = (flags & 1) && numeric ? mxCOMPLEX : mxREAL;

  if ((flags & 2) && (c == mxDOUBLE_CLASS || c == mxLOGICAL_CLASS)) {
    const mwSize m = dims[0], n = dims[1], nzmax = in.byte() % 8;
    return c == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, nzmax)
                                : mxCreateSparse(m, n, nzmax, cplx);
  }
  return c == mxLOGICAL_CLASS ? mxCreateLogicalArray(ndim, dims)
         : c == mxCHAR_CLASS  ? mxCreateCharArray(ndim, dims)
                              : mxCreateNumericArray(ndim, dims, c, cplx);
}

// The rest of the input over the data of the full arrays given, in order, real parts first.
inline void fill(Reader& in, const std::vector<mxArray*>& arrays) {
  for (mxArray* a : arrays) {
    const std::size_t bytes =
        mxIsSparse(a) ? 0 : mxGetNumberOfElements(a) * elementBytes(mxGetClassID(a));
    for (void* p : {mxGetData(a), mxGetImagData(a)}) {
      if (!p) continue;
      const std::size_t n = std::min(bytes, in.size - in.at);
      std::memcpy(p, in.data + in.at, n);
      in.at += n;
    }
  }
}

// One call of the gateway compiled in, with exactly max(1, nlhs) output slots (an exact heap
// block, so that the address sanitizer sees a write past them).
struct Call {
  int slots;
  std::unique_ptr<mxArray*[]> plhs;
  bool failed = false;
  std::string identifier, message;  // of the error raised
  Arrays outputs;                   // the filled slots, owned

  Call(int nlhs, const Arrays& args) : slots(std::max(1, nlhs)), plhs(new mxArray*[slots]()) {
    std::vector<const mxArray*> prhs(args.all.begin(), args.all.end());
    try {
      mexFunction(nlhs, plhs.get(), static_cast<int>(prhs.size()), prhs.data());
    } catch (const mexhost::Error& e) {
      failed = true, identifier = e.identifier(), message = e.what();
    }
    for (int k = 0; k < slots; ++k)
      if (plhs[k]) outputs.all.push_back(plhs[k]);
  }
};

}  // namespace mexfuzz
