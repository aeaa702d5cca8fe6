# The MEX API functions each plug-in imports: exactly those its gateway calls, checked in the
# Linux and the Windows build.
set(dorvak_mex_imports mexErrMsgIdAndTxt mxCreateDoubleMatrix_700 mxGetClassID mxGetDimensions_700
    mxGetNumberOfElements mxGetPr mxIsComplex mxIsDouble mxIsSparse mxIsStruct)
set(dorvak_ransac_imports mexErrMsgIdAndTxt mxCreateDoubleMatrix_700 mxCreateDoubleScalar
    mxCreateLogicalMatrix_700 mxCreateLogicalScalar mxCreateString mxCreateStructMatrix_700
    mxGetClassID mxGetData mxGetFieldByNumber_700 mxGetFieldNameByNumber mxGetLogicals mxGetM mxGetN
    mxGetNumberOfDimensions_700 mxGetNumberOfElements mxGetNumberOfFields mxGetPr
    mxGetString_700 mxIsChar mxIsComplex mxIsDouble mxIsSparse mxIsStruct mxSetField_700)
# The pose plug-ins hold dorvak_ransac's gateway too.
set(dorvak_project_imports ${dorvak_ransac_imports})
set(dorvak_refine_imports ${dorvak_ransac_imports})
