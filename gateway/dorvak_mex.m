%DORVAK_MEX  Rolling-shutter camera pose from six 2D-3D point correspondences.
%   [v, w, t, C, Z] = DORVAK_MEX(X, u, r0) returns every real pose of a rolling-shutter
%   camera that fits six correspondences exactly (0 to 20 candidates). They are not ranked:
%   choose among them with further points, or use DORVAK_RANSAC on many correspondences.
%
%   Inputs (real double):
%     X   3x6, the world points, one per column (any unit of length).
%     u   2x6, their calibrated image points (u1; u2): pixel coordinates less the principal
%         point, divided by the focal length. u1 runs along the readout: it is the time.
%     r0  scalar, the value of u1 at which v and C hold (the reference row).
%
%   Outputs (N the number of candidates; column k of each is candidate k):
%     v   3xN, the rotation (axis times angle, radians; small-angle model).
%     w   3xN, the angular velocity, radians per unit of u1.
%     t   3xN, the velocity, length per unit of u1.
%     C   3xN, the translation at u1 = r0.
%     Z   9xN, zeros, kept for callers that expect five outputs.
%   Ask for as many outputs as needed, up to five.
%
%   The model: a point X seen at u1 has the offset s = u1 - r0 and is moved to
%       P(X) = (I + s [w]x) (I + [v]x) X + C + s t,
%   which is parallel to the image ray (u1, u2, 1); [a]x is the cross-product matrix of a.
%
%   Errors carry identifiers: dorvak:notEnoughInputs, dorvak:badX, dorvak:badU,
%   dorvak:notRealDouble, dorvak:emptyR0, dorvak:tooManyOutputs.
%
%   Example:
%     X = [-1.2 0.9 0.3 -0.5 1.4 -0.1; 0.4 -0.7 1.1 -1.3 0.8 0.2; 5.1 6.3 4.6 7.2 5.8 6.9];
%     u = X(1:2, :) ./ X(3, :);       % a still camera at the origin
%     [v, w, t, C] = dorvak_mex(X, u, 0);
%     size(v, 2)                      % the number of candidates
%
%   See also DORVAK_RANSAC, DORVAK_PROJECT, DORVAK_REFINE.
