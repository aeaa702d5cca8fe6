%DORVAK_REFINE  Least-squares refinement of a rolling-shutter pose on given correspondences.
%   [R, C, w, t, inliers, info] = DORVAK_REFINE(R0, C0, w0, t0, X, u, r0) refines the pose
%   R0, C0, w0, t0 (of DORVAK_RANSAC, or any start close to the truth) by Levenberg-Marquardt
%   on the correspondences within the threshold of it, selects those again and repeats, up
%   to three rounds: the last step of DORVAK_RANSAC on points of the caller's choice, e.g.
%   the matches of the next frame from the previous frame's pose.
%   [...] = DORVAK_REFINE(R0, C0, w0, t0, X, pixels, cam) refines a pose of a call with the
%   camera struct cam on pixels; the threshold is then in pixels (default 4).
%   [...] = DORVAK_REFINE(..., opts) or DORVAK_REFINE(..., 'name', value, ...) takes the
%   options of DORVAK_RANSAC (the opts of that call may be passed as they are): threshold
%   (4e-3 calibrated, 4 px with cam), model, the pose's motion model ('centred' by
%   default, 'exact', 'linearised'), which the refined pose keeps, motionOrder ('auto':
%   the simplest motion the inliers support, as DORVAK_RANSAC chooses it; 'still',
%   'constant', 'accelerating') and the priors (angularVelocity, velocity, priorPose and
%   their uncertainties: terms of the fit as in DORVAK_RANSAC, 0 holding a value); the
%   others are checked, not used.
%   [...] = DORVAK_REFINE(..., opts, info) starts from the pose's a and motionOrder in info
%   (the info of the call that gave the pose; opts may be []); without it a = 0, 'constant'.
%
%   Inputs (real double): R0 3x3, C0, w0, t0 3-vectors, the pose at the reference row; X,
%   u, r0, pixels and cam as for DORVAK_RANSAC.
%
%   Outputs: those of DORVAK_RANSAC (R, C, w, t, inliers, info at the reference row; info's
%   iterations and solverCalls 0). info.ok is false, with R, C, w, t NaN and no inlier,
%   when the start pose is not finite ('invalid input') or fewer than six points lie within
%   the threshold ('too few inliers').
%
%   Errors carry the identifiers of DORVAK_PROJECT, and dorvak:badU for u not 2xN with the
%   N of X.
%
%   Example: the pose of a frame refined on the next frame's matches, as a start.
%     [R, C, w, t] = dorvak_ransac(X1, pixels1, cam);
%     [R, C, w, t, inliers, info] = dorvak_refine(R, C, w, t, X2, pixels2, cam, ...
%                                                 'threshold', 2);
%
%   See also DORVAK_RANSAC, DORVAK_PROJECT.
