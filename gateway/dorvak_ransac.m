%DORVAK_RANSAC  Rolling-shutter camera pose from many 2D-3D correspondences, some wrong.
%   [R, C, w, t, inliers, info] = DORVAK_RANSAC(X, u, r0) estimates one pose of a
%   rolling-shutter camera from N correspondences of which some may be wrong: random samples
%   (three points of nearby rows, or six through the six-point solver of DORVAK_MEX), the
%   hypothesis that explains most points, a local optimisation of good candidates and a
%   least-squares refinement of the winner on its inliers.
%   [...] = DORVAK_RANSAC(X, u, r0, opts) takes options from the struct opts.
%   [...] = DORVAK_RANSAC(X, u, r0, 'name', value, ...) takes the same options as name-value
%   pairs, with the same checks and errors (a later value of an option replaces an earlier).
%   [...] = DORVAK_RANSAC(X, pixels, cam, opts) takes pixels of a real camera, described by
%   the struct cam (below): each point's ray is its undistorted pixel and its time the line
%   it was read on; opts.threshold is then in pixels (default 4, at least 0.1).
%
%   Inputs (real double):
%     X   3xN, the world points, one per column; N >= 6.
%     u   2xN, their calibrated image points (u1; u2): pixel coordinates less the principal
%         point, divided by the focal length. u1 runs along the readout: it is the time.
%     r0  scalar, the value of u1 at which R and C hold (the reference row).
%     pixels  2xN, the observed pixels (x; y), with cam.
%     cam   struct of the camera, every field but K optional:
%       K         3x3 intrinsics as OpenCV writes them, [fx 0 cx; 0 fy cy; 0 0 1].
%       dist      OpenCV's distortion coefficients (row or column): 4, 5, 8, 12 or 14 of
%                 [k1 k2 p1 p2 k3 k4 k5 k6 s1 s2 s3 s4 taux tauy] as OpenCV's calibration
%                 gives them, or with fisheye the fisheye model's [k1 k2 k3 k4]; [] or
%                 absent: none.
%       fisheye   true: dist is OpenCV's fisheye model (equidistant); default false.
%       readout   'rows' (default: a pixel's line is its y, as on most CMOS sensors) or
%                 'columns' (its x).
%       r0        the reference line, pixels along the readout (default cy, or cx).
%       reversed  true for lines read bottom to top (right to left); default false.
%       lines     lines in the frame (image height, or width), which bounds where a point
%                 can be recorded; default from imageSize, else 2 cy + 1 (2 cx + 1).
%       imageSize [width height] in pixels, as OpenCV's imageSize (not MATLAB's
%                 [rows columns]); gives lines, and must agree with lines when both are given.
%       lineTime  seconds from one line's readout to the next; with it info gives the
%                 rates per second.
%     opts  optional struct (or []), or name-value pairs; every option is optional, any
%           other name is an error:
%       threshold      inlier threshold on the reprojection error, calibrated units (4e-3,
%                      4 px at a focal length of 1000 px); positive.
%       confidence     probability of having drawn one sample of inliers when sampling
%                      stops (0.99); from 0 to 1 (1: maxIterations samples).
%       maxIterations  samples at most (10000); a positive whole number.
%       model          motion model of the refinement: 'centred' (default), 'exact' or
%                      'linearised' (see below).
%       preRotation    3x3 world-to-camera rotation by which every sample is turned before
%                      the six-point solve, e.g. from a global-shutter estimate; [] (default):
%                      each sample is turned by a global-shutter pose of its own six points.
%       seed           seed of the sampling (0): the same seed gives the same result; a whole
%                      number from 0 to 2^64 - 1 (uint64 for those above 2^53).
%       sampler        how samples are drawn: 'auto' (default: the estimator's choice,
%                      'band', with or without angularVelocity), 'band' (three points read at
%                      nearly the same time, solved as a global-shutter camera; with
%                      angularVelocity their rays are derotated first), 'sixPoint' (six
%                      points through the six-point solver).
%       angularVelocity  3-vector, the camera's angular velocity when known (a gyroscope), as
%                      the w of the result (radians per unit of u1; with cam per line: from a
%                      gyroscope's reading g of the camera's own turn, rad/s in camera axes,
%                      -g * lineTime); [] (default): unknown.
%                      Not with 'sixPoint'.
%       angularVelocityUncertainty  its uncertainty, same unit (0); at least 0.
%       matchScores    N scores of the correspondences, higher is better (e.g. the matcher's
%                      ratio test); samples are drawn from the best first. [] (default): none.
%       omegaMax       a bound on |w| by which the band sampler widens its threshold over a
%                      band of rows (1.1 radians per unit of u1; with cam too, i.e. per
%                      focal length of lines); positive.
%       maxSeconds     time budget in seconds (0: none); at least 0. When it runs out, info.ok
%                      is false and R, C, w, t hold the best pose so far, if it had minInliers
%                      inliers.
%       minInliers     the inliers a pose needs (12: six always fit their own sample, twelve
%                      random points practically never); a whole number from 12 to N (just 12
%                      for fewer points).
%       motionOrder    'auto' (default: the simplest motion the inliers do not reject),
%                      'still' (w = t = a = 0), 'constant' (w, t) or 'accelerating' (w(s) =
%                      w + s a).
%       velocity       3-vector, a prior on t (as the result's t); [] (default): none.
%       velocityUncertainty  its standard deviation, same unit (0 holds t fixed); at
%                      least 0.
%       priorPose      3x4 [R C], a prior on R and C (e.g. the last frame's), also tried as a
%                      first hypothesis; [] (default): none.
%       priorRotationUncertainty  its rotation's standard deviation, radians (0 holds R
%                      fixed); at least 0.
%       priorCUncertainty  its C's standard deviation, C's units (0 holds C fixed); at least 0.
%
%   Outputs, at the reference row u1 = r0:
%     R        3x3, the rotation, world to camera.
%     C        3x1, the translation: the camera centre is -R' * C.
%     w        3x1, the angular velocity, radians per unit of u1 (with cam: per line; divided
%              by the line time, the sensor's delay between lines in seconds, rad/s).
%     t        3x1, the velocity, length per unit of u1 (with cam: per line).
%     inliers  1xN logical, the correspondences within the threshold of the pose.
%     info     struct: iterations (samples drawn), solverCalls (minimal solves), rms (of
%              the reprojection errors of the inliers, calibrated units or pixels), ok
%              (true when a pose was found), status (why: 'ok', 'invalid input' for fewer
%              than six points, 'invalid options' for options these data or cam do not
%              allow, 'degenerate points' for points on one line, 'too few inliers' for no
%              pose with at least minInliers inliers, 'time limit reached' when maxSeconds
%              ran out, 'interrupted' for Ctrl-C), reason
%              (what the status does not say, '' otherwise: the rule of the options that
%              fails for these data, too few points left once some were left out, image
%              points spread like pixels without cam, a threshold under 0.1 px with cam),
%              leftOut (correspondences left out: a NaN or Inf in X or u, or a pixel whose
%              undistortion does not converge; never inliers), errors (1xN, each point's
%              reprojection error under the pose, calibrated units or pixels, NaN where it
%              has no projection or was left out; an inlier is a point within the
%              threshold), and with cam.lineTime angularVelocity (3x1, w / lineTime: rad/s
%              in the camera frame; a gyroscope on the camera reads its negative) and
%              velocity (3x1, the camera centre's, world units per second in the world
%              frame), else NaN; a (3x1, the change of w along the frame, zeros unless
%              motionOrder is 'accelerating'), motionOrder (the motion kept: 'still',
%              'constant' or 'accelerating') and covariance (15x15, of the rotation error's
%              vector d, true R = expm(skew(d)) * R, then C, w, t, a, at the noise of the
%              inliers; 0 for what the order or an exact prior holds, Inf along directions the
%              data do not determine, NaN where it cannot be formed; [] without a pose).
%              When ok is false, R, C, w, t, rms and errors are NaN and no point
%              is an inlier, but for the best pose so far that a time limit leaves.
%   Ctrl-C stops a call within milliseconds, in Octave and in a MATLAB that offers the check
%   of a pending interrupt to plug-ins; the host then stops the command as after any other
%   Ctrl-C.
%   Ask for as many outputs as needed, up to six.
%
%   The models: a point X seen at u1 has the offset s = u1 - r0 and is moved to x(s), which
%   is parallel to the image ray (u1, u2, 1); [a]x is the cross-product matrix of a.
%     'centred'     x(s) = expm(s [w]x) (R X + C + s t)   the camera turns about its centre
%     'exact'       x(s) = expm(s [w]x) R X + C + s t     the world turns about its origin
%     'linearised'  x(s) = (I + s [w]x) R X + C + s t     the six-point solver's model
%
%   Errors carry identifiers: dorvak:notEnoughInputs, dorvak:tooManyInputs, dorvak:badX,
%   dorvak:badU, dorvak:notRealDouble, dorvak:badR0, dorvak:badCamera (a field of cam
%   missing, unknown or wrong: K not upper triangular with zero skew, positive fx, fy and
%   K(3, 3) = 1 (a transposed K, as MATLAB's IntrinsicMatrix, is named so), a non-finite
%   entry, dist of another length, an unknown readout, a non-finite r0, an imageSize that is
%   not two positive whole numbers or disagrees with lines, a lineTime not positive and
%   finite; the message names it), dorvak:badOptions (opts of another class, a name without its
%   value), dorvak:unknownOption (a name that is no option), dorvak:badOption (an option of
%   the wrong type or value; the message names it), dorvak:tooManyOutputs.
%
%   Example:
%     X = [4 * rand(2, 100) - 2; 4 + 6 * rand(1, 100)];  % points in front of the camera
%     u = X(1:2, :) ./ X(3, :);                          % a still camera at the origin
%     u(:, 1:20) = rand(2, 20) - 0.5;                    % 20 wrong matches
%     [R, C, w, t, inliers, info] = dorvak_ransac(X, u, 0, 'threshold', 1e-3, 'seed', 7);
%     [info.ok, nnz(inliers)]                            % true, 80
%
%   Example with a camera (rows read top to bottom, OpenCV's K and distortion):
%     cam = struct('K', [1000 0 652; 0 1010 347; 0 0 1], 'dist', [-0.25 0.08 1e-3 -5e-4 0]);
%     [R, C, w, t, inliers, info] = dorvak_ransac(X, pixels, cam, 'threshold', 2);
%     w_deg_per_frame = norm(w) * 720 * 180 / pi     % w per line times 720 lines
%
%   See also DORVAK_MEX, DORVAK_PROJECT, DORVAK_REFINE.
