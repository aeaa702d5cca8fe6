%DORVAK_PROJECT  Image points of 3D points under a rolling-shutter pose.
%   p = DORVAK_PROJECT(R, C, w, t, X, r0) projects the 3D points X under the pose R, C, w, t
%   of DORVAK_RANSAC (or DORVAK_REFINE) to calibrated image points, the pose taken at the
%   reference row u1 = r0: column k of p is where the moving camera sees X(:, k).
%   p = DORVAK_PROJECT(R, C, w, t, X, cam) takes a pose of a call with the camera struct cam
%   (w and t per line) and gives pixels: where the sensor records each point, on the line
%   where the point's distorted image lies.
%   p = DORVAK_PROJECT(..., opts) or DORVAK_PROJECT(..., 'model', name) names the pose's
%   motion model, as given to DORVAK_RANSAC ('centred' by default, 'exact', 'linearised'); the
%   opts of that call may be passed as they are (its other options are checked, not used).
%   p = DORVAK_PROJECT(..., opts, info) takes the pose's angular acceleration info.a and
%   info.motionOrder from the info of the call that gave it (opts may be []): an
%   'accelerating' pose turns by s w + s^2 a / 2 at row offset s. Without info a = 0.
%
%   Inputs (real double):
%     R    3x3, the rotation at r0, world to camera.
%     C, w, t  3x1 (or 1x3), the translation, angular velocity and velocity at r0.
%     X    3xN, the world points, one per column.
%     r0   scalar, the reference row of the pose, in calibrated units.
%     cam  struct of the camera, the fields of DORVAK_RANSAC's cam (K, dist, readout, r0,
%          reversed, lines).
%
%   Output:
%     p    2xN, the image points (u1; u2), or pixels (x; y) with cam. A column is NaN where
%          the point has no projection: behind the camera, recorded outside the frame's lines
%          (cam.lines and a tenth more on either side), or no convergence, and for a pose
%          that is NaN (no pose found).
%
%   Errors carry identifiers: dorvak:notEnoughInputs, dorvak:tooManyInputs, dorvak:badPose
%   (R not 3x3, or C, w, t not 3 elements, or not real double, or info not a struct with a
%   3-element a and a motionOrder 'still', 'constant' or 'accelerating'; the message names it),
%   dorvak:badX, dorvak:notRealDouble, dorvak:badR0, dorvak:badCamera, dorvak:badOptions,
%   dorvak:unknownOption, dorvak:badOption, dorvak:tooManyOutputs, as for DORVAK_RANSAC.
%
%   Example: the reprojection errors of a pose, in pixels.
%     [R, C, w, t, inliers] = dorvak_ransac(X, pixels, cam);
%     p = dorvak_project(R, C, w, t, X, cam);
%     err = sqrt(sum((p - pixels) .^ 2, 1));    % NaN where a point has no projection
%
%   See also DORVAK_RANSAC, DORVAK_REFINE.
