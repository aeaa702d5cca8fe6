# The MEX API functions each plug-in imports: exactly those its gateway calls, checked in the
# Linux and the Windows build.
set(dorvak_mex_imports mexErrMsgIdAndTxt mxCreateDoubleMatrix_700 mxGetDimensions_700
    mxGetNumberOfElements mxGetPr mxIsComplex mxIsDouble mxIsSparse)
set(dorvak_ransac_imports mexErrMsgIdAndTxt mxCreateDoubleMatrix_700 mxCreateDoubleScalar
    mxCreateLogicalMatrix_700 mxCreateLogicalScalar mxCreateString mxCreateStructMatrix_700
    mxGetClassID mxGetData mxGetFieldByNumber_700 mxGetFieldNameByNumber mxGetLogicals mxGetM mxGetN
    mxGetNumberOfDimensions_700 mxGetNumberOfElements mxGetNumberOfFields mxGetPr
    mxGetString_700 mxIsChar mxIsComplex mxIsDouble mxIsSparse mxIsStruct mxSetField_700)
