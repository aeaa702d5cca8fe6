# The MEX API functions each plug-in imports: exactly those its gateway calls, checked in the
# Linux and the Windows build.
set(dorvak_mex_imports mexErrMsgIdAndTxt mxCreateDoubleMatrix_700 mxGetDimensions_700
    mxGetNumberOfElements mxGetPr mxIsComplex mxIsDouble mxIsSparse)
