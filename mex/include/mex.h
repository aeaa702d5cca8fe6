#pragma once
// The MEX API as our plug-ins and tools see it: the 32-bit-compatible ABI of 64-bit MATLAB
// (extents are int, and the functions that take or return extents carry the suffix _700).
// It declares only what we use and what our stand-in libmx and libmex implement; a build
// against MATLAB or Octave uses the host's own mex.h instead, so the gateway is written
// against the plain names (mxGetDimensions, mxCreateDoubleMatrix), mapped below.
#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define MEX_EXPORT __declspec(dllexport)
#else
#define MEX_EXPORT __attribute__((visibility("default")))
#endif

// libmx and libmex export their functions; everyone else imports them.
#if defined(MEX_BUILDING_LIBRARY)
#define MEX_LIBRARY_API MEX_EXPORT
#elif defined(_WIN32)
#define MEX_LIBRARY_API __declspec(dllimport)
#else
#define MEX_LIBRARY_API
#endif

typedef int mwSize;
typedef int mwIndex;
typedef unsigned short mxChar;
typedef bool mxLogical;
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

#ifdef __cplusplus
extern "C" {
#endif

// libmx: arrays. Every array is column-major; a sparse array stores its nonzeros by column
// (row indices in Ir, column starts in Jc, nonzeros in Pr and Pi).
MEX_LIBRARY_API mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity complexity);
MEX_LIBRARY_API mxArray* mxCreateNumericArray_700(mwSize ndim, const mwSize* dims,
                                                  mxClassID classid, mxComplexity complexity);
MEX_LIBRARY_API mxArray* mxCreateLogicalArray_700(mwSize ndim, const mwSize* dims);
MEX_LIBRARY_API mxArray* mxCreateCharArray_700(mwSize ndim, const mwSize* dims);
MEX_LIBRARY_API mxArray* mxCreateSparse_700(mwSize m, mwSize n, mwSize nzmax,
                                            mxComplexity complexity);
MEX_LIBRARY_API mxArray* mxCreateSparseLogicalMatrix_700(mwSize m, mwSize n, mwSize nzmax);
MEX_LIBRARY_API mxArray* mxCreateLogicalMatrix_700(mwSize m, mwSize n);
MEX_LIBRARY_API mxArray* mxCreateDoubleScalar(double value);
MEX_LIBRARY_API mxArray* mxCreateLogicalScalar(bool value);
// A 1xK char array of the K characters of a NUL-terminated string (7-bit ASCII).
MEX_LIBRARY_API mxArray* mxCreateString(const char* text);
// An m x n struct array whose fields are all unset (null) until mxSetField gives them a value.
// The names must be distinct identifiers (a letter, then letters, digits or _; at most 63).
MEX_LIBRARY_API mxArray* mxCreateStructMatrix_700(mwSize m, mwSize n, int nfields,
                                                  const char** fieldnames);
// Destroys the array and, for a struct, the values of its fields.
MEX_LIBRARY_API void mxDestroyArray(mxArray* a);

MEX_LIBRARY_API mxClassID mxGetClassID(const mxArray* a);
MEX_LIBRARY_API bool mxIsDouble(const mxArray* a);
MEX_LIBRARY_API bool mxIsComplex(const mxArray* a);
MEX_LIBRARY_API bool mxIsSparse(const mxArray* a);
MEX_LIBRARY_API bool mxIsStruct(const mxArray* a);
MEX_LIBRARY_API bool mxIsChar(const mxArray* a);
MEX_LIBRARY_API mwSize mxGetNumberOfDimensions_700(const mxArray* a);
MEX_LIBRARY_API const mwSize* mxGetDimensions_700(const mxArray* a);
MEX_LIBRARY_API size_t mxGetNumberOfElements(const mxArray* a);
MEX_LIBRARY_API size_t mxGetM(const mxArray* a);
MEX_LIBRARY_API size_t mxGetN(const mxArray* a);

// The element data, whatever the class (Pr and Pi simply type it as double).
MEX_LIBRARY_API double* mxGetPr(const mxArray* a);
MEX_LIBRARY_API double* mxGetPi(const mxArray* a);
MEX_LIBRARY_API void* mxGetData(const mxArray* a);
MEX_LIBRARY_API void* mxGetImagData(const mxArray* a);
MEX_LIBRARY_API mwIndex* mxGetIr_700(const mxArray* a);
MEX_LIBRARY_API mwIndex* mxGetJc_700(const mxArray* a);
// The data of a logical array, or null for another class.
MEX_LIBRARY_API mxLogical* mxGetLogicals(const mxArray* a);
// A char array as a NUL-terminated string of at most buflen - 1 characters (those beyond
// 7-bit ASCII as '?'); 0 when it fitted, 1 when it was cut short or a is not a char array.
MEX_LIBRARY_API int mxGetString_700(const mxArray* a, char* buf, mwSize buflen);

// Struct arrays. Element i (column-major) and field number n count from 0; out of range, or
// on another class, the getters return null (or 0 fields). mxSetField takes ownership of value
// and, as in MATLAB, leaves a value it replaces to the caller; an unknown name is ignored.
MEX_LIBRARY_API int mxGetNumberOfFields(const mxArray* a);
MEX_LIBRARY_API const char* mxGetFieldNameByNumber(const mxArray* a, int n);
MEX_LIBRARY_API mxArray* mxGetFieldByNumber_700(const mxArray* a, mwIndex i, int n);
MEX_LIBRARY_API void mxSetField_700(mxArray* a, mwIndex i, const char* name, mxArray* value);

// libmex: the host. mexErrMsgTxt does not return: it unwinds to the host, which reports the
// message as the call's error.
MEX_LIBRARY_API void mexErrMsgTxt(const char* message);
// The same with an identifier ("component:mnemonic") that a caller's catch can test; the
// message is a printf format for the arguments that follow.
MEX_LIBRARY_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

// The entry point every plug-in defines and exports.
MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericArray mxCreateNumericArray_700
#define mxCreateLogicalArray mxCreateLogicalArray_700
#define mxCreateCharArray mxCreateCharArray_700
#define mxCreateSparse mxCreateSparse_700
#define mxCreateSparseLogicalMatrix mxCreateSparseLogicalMatrix_700
#define mxCreateLogicalMatrix mxCreateLogicalMatrix_700
#define mxCreateStructMatrix mxCreateStructMatrix_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxGetDimensions mxGetDimensions_700
#define mxGetIr mxGetIr_700
#define mxGetJc mxGetJc_700
#define mxGetString mxGetString_700
#define mxGetFieldByNumber mxGetFieldByNumber_700
#define mxSetField mxSetField_700
