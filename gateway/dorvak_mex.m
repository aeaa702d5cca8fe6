%DORVAK_MEX  Pose of a rolling-shutter camera from six 2D-3D correspondences.
%   [v, w, t, C, Z] = dorvak_mex(X, u, r0)
%   X: 3x6 real double, one 3D point per column. u: 2x6 real double, their calibrated image
%   points. r0: real double scalar, the first image coordinate at which the pose is taken.
%   Column k of the 3xN outputs v (rotation), w (angular velocity), t (rate of the
%   translation) and C (translation) is candidate k, one per real solution; Z is 9xN zeros.
%
%   See also the README of dorvak.
