% The Octave plug-in dorvak_ransac in Octave itself: identifiers and messages, options of
% Octave's own classes, outputs and their classes, and a camera recovered among wrong matches,
% from calibrated points and from pixels.
% Run with the plug-in and this folder on the path:
%   octave-cli -q -H --path build/octave --path tests/mex tests/mex/ransac_test.m
1;

% n points in front of a still camera at the origin, the first `wrong` matches replaced.
function [X, u] = still_scene(n, wrong)
  X = [4 * rand(2, n) - 2; 4 + 6 * rand(1, n)];
  u = X(1:2, :) ./ X(3, :);
  u(:, 1:wrong) = rand(2, wrong) - 0.5;
end

ok = true;
rand('state', 3);
[X, u] = still_scene(30, 0);

bad = @(field, what) {'dorvak:badOption', sprintf('opts.%s must be %s', field, what)};
threshold = bad('threshold', 'a positive real double scalar');
model = bad('model', '''centred'', ''exact'' or ''linearised''');
seed = bad('seed', 'a whole number from 0 to 2^64 - 1');
iterations = bad('maxIterations', 'a positive whole number');
rotation = bad('preRotation', 'a 3x3 rotation matrix or []');
notEnough = {'dorvak:notEnoughInputs', 'not enough input arguments'};
tooManyIn = {'dorvak:tooManyInputs', 'too many input arguments'};
badX = {'dorvak:badX', 'X must be a 3xN matrix of 3D points'};
badU = {'dorvak:badU', 'u must be a 2xN matrix of image points, as many as X has'};
notDouble = {'dorvak:notRealDouble', 'X, u and r0 must be real double arrays'};
badR0 = {'dorvak:badR0', 'r0 must be a scalar'};
badOpts = {'dorvak:badOptions', 'opts must be a scalar struct or []'};
unknown = {'dorvak:unknownOption', ['unknown option ''tresh''; the options are threshold, ', ...
                                    'confidence, maxIterations, model, preRotation, seed, ', ...
                                    'sampler, angularVelocity, angularVelocityUncertainty, ', ...
                                    'matchScores, omegaMax, maxSeconds, minInliers, ', ...
                                    'motionOrder, velocity, velocityUncertainty, priorPose, ', ...
                                    'priorRotationUncertainty and priorCUncertainty']};
tooManyOut = {'dorvak:tooManyOutputs', 'too many output arguments'};
lonePair = {'dorvak:badOptions', 'name-value pairs need a value after each name'};
with = @(field, value) {X, u, 0, struct(field, value)};
pair = @(name, value) {X, u, 0, 'seed', 1, name, value};
cases = {
  'two inputs',            1, {X, u},                            notEnough
  'five inputs',           1, {X, u, 0, [], []},                 tooManyIn
  'X transposed',          1, {X', u, 0},                        badX
  'u of other N',          1, {X, u(:, 1:end - 1), 0},           badU
  'X single',              1, {single(X), u, 0},                 notDouble
  'r0 int32',              1, {X, u, int32(0)},                  notDouble
  'r0 a vector',           1, {X, u, [0, 1]},                    badR0
  'opts a cell',           1, {X, u, 0, {}},                     badOpts
  'opts a struct array',   1, {X, u, 0, struct('seed', {1, 2})}, badOpts
  'unknown field',         1, with('tresh', 1),                  unknown
  'threshold []',          1, with('threshold', []),             threshold
  'threshold true',        1, with('threshold', true),           threshold
  'model a cell',          1, with('model', {{'exact'}}),        model
  'model a column',        1, with('model', 'exact'''),          model
  'model in capitals',     1, with('model', 'Exact'),            model
  'seed -1',               1, with('seed', int64(-1)),           seed
  'seed complex',          1, with('seed', 1i),                  seed
  'maxIterations 1e10',    1, with('maxIterations', 1e10),       iterations
  'preRotation eye(4)',    1, with('preRotation', eye(4)),       rotation
  'preRotation sparse',    1, with('preRotation', speye(3)),     rotation
  'a name alone',          1, {X, u, 0, 'seed'},                 lonePair
  'pair: unknown',         1, pair('tresh', 1),                  unknown
  'pair: threshold true',  1, pair('threshold', true), ...
      {'dorvak:badOption', 'threshold must be a positive real double scalar'}
  'seven outputs',         7, {X, u, 0},                         tooManyOut
};
for i = 1:rows(cases)
  [name, nout, args, want] = cases{i, :};
  [msg, id] = call_error('dorvak_ransac', nout, args);
  ok = check(ok, strcmp(id, want{1}) && strcmp(msg, ['dorvak_ransac: ', want{2}]), ...
             '%s: got %s "%s"', name, id, msg);
end

% Options of every accepted class; outputs of the documented sizes and classes.
opts = struct('threshold', 1e-3, 'confidence', 0.999, 'maxIterations', int32(200), ...
              'model', 'linearised', 'preRotation', [], 'seed', intmax('uint64'));
[R, C, w, t, inliers, info] = dorvak_ransac(X, u, 0, opts);
ok = check(ok, isequal(size(R), [3, 3]) && isequal(size(C), size(w), size(t), [3, 1]), ...
           'pose sizes %s %s', mat2str(size(R)), mat2str(size(C)));
ok = check(ok, islogical(inliers) && isequal(size(inliers), [1, 30]), 'inliers: %s %s', ...
           class(inliers), mat2str(size(inliers)));
ok = check(ok, isstruct(info) && isequal(sort(fieldnames(info)), ...
           sort({'iterations'; 'solverCalls'; 'rms'; 'ok'; 'status'; 'reason'; 'leftOut'; ...
                 'errors'; 'angularVelocity'; 'velocity'; 'a'; 'motionOrder'; ...
                 'covariance'})), 'info fields');
ok = check(ok, isequal(size(info.angularVelocity), size(info.velocity), [3, 1]) && ...
           all(isnan([info.angularVelocity; info.velocity])), 'rates without a line time');
ok = check(ok, islogical(info.ok) && isscalar(info.ok), 'info.ok is not a logical scalar');
ok = check(ok, ischar(info.status) && strcmp(info.status, 'ok') == info.ok, 'info.status %s', ...
           info.status);
[R2, ~, ~, ~, ~, info2] = dorvak_ransac(X, u, 0, 'threshold', 1e-3, 'confidence', 0.999, ...
                                        'maxIterations', int32(200), 'model', 'linearised', ...
                                        'preRotation', [], 'seed', intmax('uint64'));
ok = check(ok, isequaln(R2, R) && isequaln(info2, info), 'name-value pairs differ from opts');
[R2, C2] = dorvak_ransac(X, u, 0, opts);
ok = check(ok, isequaln(R2, R) && isequaln(C2, C), 'two outputs differ from the full call');
dorvak_ransac(X, u, 0, opts);
ok = check(ok, isequaln(ans, R), 'ans is not the first output');
[~, ~, ~, ~, in2] = dorvak_ransac(X, u, 0, []);
ok = check(ok, islogical(in2), 'opts [] fails');

% Too few points: no pose, and nothing that looks like one.
[R, C, w, t, inliers, info] = dorvak_ransac(X(:, 1:5), u(:, 1:5), 0);
ok = check(ok, ~info.ok && all(isnan([R(:); C; w; t; info.rms])) && ~any(inliers), ...
           'five points give a pose');
ok = check(ok, strcmp(info.status, 'invalid input'), 'five points: status %s', info.status);

% A still camera among 25 % wrong matches, without noise: every true match is an inlier.
[X, u] = still_scene(80, 20);
[R, C, w, t, inliers, info] = dorvak_ransac(X, u, 0, struct('threshold', 1e-3, 'seed', 5));
ok = check(ok, info.ok, 'no pose found');
ok = check(ok, norm(R - eye(3)) < 1e-6 && norm(C) < 1e-6, 'pose off: |R - I| %g, |C| %g', ...
           norm(R - eye(3)), norm(C));
ok = check(ok, all(inliers(21:end)) && ~any(inliers(1:20)), 'inliers: %d of the true 60', ...
           nnz(inliers(21:end)));
[R2, ~, ~, ~, ~, info2] = dorvak_ransac(X, u, 0, struct('threshold', 1e-3, 'seed', 5));
ok = check(ok, isequal(R2, R) && isequaln(info2, info), 'the same seed gives another result');

% A still camera's pixels through K and OpenCV's distortion, rows read top to bottom.
K = [1000 0 652; 0 1010 347; 0 0 1];
dist = [-0.25 0.08 1e-3 -5e-4 0];
n = X(1:2, :) ./ X(3, :);
r2 = sum(n .^ 2, 1);
radial = 1 + dist(1) * r2 + dist(2) * r2 .^ 2;
d = [n(1, :) .* radial + 2 * dist(3) * n(1, :) .* n(2, :) + dist(4) * (r2 + 2 * n(1, :) .^ 2);
     n(2, :) .* radial + dist(3) * (r2 + 2 * n(2, :) .^ 2) + 2 * dist(4) * n(1, :) .* n(2, :)];
pixels = K(1:2, 1:2) * d + K(1:2, 3);
pixels(:, 1:20) = [1279; 719] .* rand(2, 20);
% Points up to 850 px down: lines beyond the default 2 cy + 1.
cam = struct('K', K, 'dist', dist', 'lines', 1000);
[R, C, w, t, inliers, info] = dorvak_ransac(X, pixels, cam);
ok = check(ok, info.ok && norm(R - eye(3)) < 1e-6 && norm(C) < 1e-6 && norm(w) < 1e-9, ...
           'camera: no pose or off: |R - I| %g, |C| %g', norm(R - eye(3)), norm(C));
ok = check(ok, all(inliers(21:end)) && ~any(inliers(1:20)), 'camera: inliers %d of 60', ...
           nnz(inliers(21:end)));
[~, ~, ~, ~, ~, info] = dorvak_ransac(X, pixels, struct('K', K, 'readout', 'columns'), ...
                                      struct('threshold', 100));
ok = check(ok, info.ok, 'camera: a 100 px threshold gives no pose');
% OpenCV's longer coefficient vectors, their further terms 0, and an image size that gives the
% lines: the same pose; with a line time its rates per second.
timed = struct('K', K, 'dist', [dist 0 0 0 0 0 0 0 0 0]', 'imageSize', [1280 1000], ...
               'lineTime', 2e-5);
[R2, C2, w2, t2, inliers2, info2] = dorvak_ransac(X, pixels, timed);
ok = check(ok, isequal(R2, R) && isequal(C2, C) && isequal(inliers2, inliers), ...
           'camera: 14 coefficients and an image size give another pose');
ok = check(ok, isequal(info2.angularVelocity, w2 / 2e-5) && ...
           norm(info2.velocity + R2' * t2 / 2e-5) <= 1e-12 * (1 + norm(t2 / 2e-5)), ...
           'camera: rates %s %s', mat2str(info2.angularVelocity'), mat2str(info2.velocity'));

% Each point's error under the pose decides the inliers; a NaN or Inf leaves its
% correspondence out, the call otherwise the call without it.
o = struct('threshold', 1e-3, 'seed', 5);
[R, C, ~, ~, inliers, info] = dorvak_ransac(X, u, 0, o);
x = R * X + C;
ok = check(ok, isequal(size(info.errors), [1, 80]) && isequal(inliers, info.errors <= 1e-3) ...
           && max(abs(info.errors - sqrt(sum((x(1:2, :) ./ x(3, :) - u) .^ 2, 1)))) < 1e-9 ...
           && info.leftOut == 0 && isempty(info.reason), 'errors: not the distances');
Xs = X;
Xs(3, [2, 30]) = NaN;
us = u;
us(1, 50) = Inf;
keep = setdiff(1:80, [2, 30, 50]);
[R2, ~, ~, ~, in2, info2] = dorvak_ransac(Xs, us, 0, o);
[R3, ~, ~, ~, in3, info3] = dorvak_ransac(X(:, keep), u(:, keep), 0, o);
ok = check(ok, info2.ok && info2.leftOut == 3 && isequal(R2, R3) && isequal(in2(keep), in3) ...
           && ~any(in2([2, 30, 50])) && all(isnan(info2.errors([2, 30, 50]))) ...
           && isequaln(info2.errors(keep), info3.errors), 'left out: not as if absent');

% What the status does not say, in the estimator's words.
folded = struct('K', K, 'dist', [-0.9 0 0 0]);  % no ray 500 px from the centre
far = [652 + 500 * (-1) .^ (1:80); pixels(2, :)];
reasonCases = {
  'every X NaN',        {NaN(3, 80), u, 0},                'too few inliers', 'every point was left out'
  'five finite',        {[X(:, 1:5), NaN(3, 75)], u, 0},   'too few inliers', 'are left out: 75 of the 80 points'
  'above the spread',   {X, u, 0, 'threshold', 10},        'invalid options', 'RMS distance of the image points'
  'threshold with cam', {X, pixels, cam, 'threshold', 4e-3}, 'invalid options', 'under 0.1 px'
  'pixels without cam', {X, pixels, 347, 'maxIterations', 300}, 'too few inliers', 'spread like pixels'
  'every pixel folded', {X, far, folded},                  'too few inliers', 'no pixel''s undistortion converges'
};
for i = 1:rows(reasonCases)
  [name, args, status, reason] = reasonCases{i, :};
  [~, ~, ~, ~, in, info] = dorvak_ransac(args{:});
  ok = check(ok, ~info.ok && strcmp(info.status, status) && ~isempty(strfind(info.reason, reason)) ...
             && ~any(in) && all(isnan(info.errors)), '%s: %s "%s"', name, info.status, info.reason);
end

% The camera call's threshold is 4 px unless given: ten true matches moved 3 px are inliers,
% ten moved 6 px are not; at a threshold of 8 px both are.
moved = pixels;
moved(1, 21:30) += 3;
moved(1, 31:40) += 6;
[~, ~, ~, ~, inliers, info] = dorvak_ransac(X, moved, cam);
ok = check(ok, info.ok && isequal(find(inliers), [21:30, 41:80]), ...
           'camera, default threshold: inliers %s', mat2str(find(inliers)));
[~, ~, ~, ~, inliers, info] = dorvak_ransac(X, moved, cam, 'threshold', 8);
ok = check(ok, info.ok && isequal(find(inliers), 21:80), ...
           'camera, 8 px: inliers %s', mat2str(find(inliers)));

% maxSeconds and matchScores given as name-value pairs act: a hopeless search of a million
% samples ends at its time limit; scores that rank the 20 true matches first find the camera in
% three six-point samples, which without them find nothing.
[Xh, uh] = still_scene(200, 200);
[~, ~, ~, ~, ~, info] = dorvak_ransac(Xh, uh, 0, 'maxIterations', 1e6, 'confidence', 1, ...
                                      'maxSeconds', 0.05);
ok = check(ok, strcmp(info.status, 'time limit reached') && info.iterations < 1e6, ...
           'maxSeconds pair: %s after %d samples', info.status, info.iterations);
[Xs, us] = still_scene(100, 80);
few = {'sampler', 'sixPoint', 'maxIterations', 3, 'threshold', 1e-3};
[R, ~, ~, ~, inliers, info] = dorvak_ransac(Xs, us, 0, few{:}, 'matchScores', [zeros(1, 80), ones(1, 20)]);
ok = check(ok, info.ok && norm(R - eye(3)) < 1e-6 && isequal(find(inliers), 81:100), ...
           'matchScores pair: %s, %d inliers', info.status, nnz(inliers));
[~, ~, ~, ~, ~, info] = dorvak_ransac(Xs, us, 0, few{:});
ok = check(ok, ~info.ok, 'three six-point samples without scores find the camera');

badCam = @(what) {'dorvak:badCamera', what};
camCases = {
  'no K',             struct('dist', dist),                     badCam('cam.K must be a 3x3 real double matrix')
  'K transposed',     struct('K', K'),                          badCam('cam: K looks transposed (cx, cy in its last row, as in MATLAB''s IntrinsicMatrix): pass its transpose, fx 0 cx; 0 fy cy; 0 0 1')
  'K lower entry',    struct('K', K + [0 0 0; 3 0 0; 0 0 0]),   badCam('cam: K must be upper triangular (fx 0 cx; 0 fy cy; 0 0 1)')
  'K skewed',         struct('K', K + [0 1 0; 0 0 0; 0 0 0]),   badCam('cam: K must have zero skew (K(1, 2) = 0)')
  'fx negative',      struct('K', K .* [-1 1 1; 1 1 1; 1 1 1]), badCam('cam: K must have positive fx and fy')
  'K with NaN',       struct('K', K + [0 0 NaN; 0 0 0; 0 0 0]), badCam('cam: K must be finite')
  'dist of three',    struct('K', K, 'dist', dist(1:3)),        badCam('cam.dist must be [] or a vector of 4, 5, 8, 12 or 14 coefficients (k1 k2 p1 p2 [k3 [k4 k5 k6 [s1 s2 s3 s4 [taux tauy]]]])')
  'dist of six',      struct('K', K, 'dist', [dist 0]),         badCam('cam.dist must be [] or a vector of 4, 5, 8, 12 or 14 coefficients (k1 k2 p1 p2 [k3 [k4 k5 k6 [s1 s2 s3 s4 [taux tauy]]]])')
  'dist a matrix',    struct('K', K, 'dist', zeros(2, 4)),      badCam('cam.dist must be [] or a vector of coefficients')
  'tauY NaN',         struct('K', K, 'dist', [dist zeros(1, 8) NaN]), badCam('cam: the distortion coefficients must be finite')
  'fisheye of five',  struct('K', K, 'dist', dist, 'fisheye', true), badCam('cam.dist must be the fisheye model''s 4 coefficients [k1 k2 k3 k4]')
  'fisheye no dist',  struct('K', K, 'fisheye', true),          badCam('cam.dist must be the fisheye model''s 4 coefficients [k1 k2 k3 k4]')
  'fisheye of 2',     struct('K', K, 'fisheye', 2),             badCam('cam.fisheye must be true or false')
  'imageSize zero',   struct('K', K, 'imageSize', [0 720]),     badCam('cam.imageSize must be two positive whole numbers [width height], as OpenCV''s imageSize')
  'imageSize half',   struct('K', K, 'imageSize', [1280.5 720]), badCam('cam.imageSize must be two positive whole numbers [width height], as OpenCV''s imageSize')
  'imageSize of 3',   struct('K', K, 'imageSize', [1280 720 1]), badCam('cam.imageSize must be two positive whole numbers [width height], as OpenCV''s imageSize')
  'imageSize lines',  struct('K', K, 'imageSize', [1280 720], 'lines', 1000), badCam('cam: lines disagrees with the image size (its height for rows, its width for columns)')
  'lineTime zero',    struct('K', K, 'lineTime', 0),            badCam('cam.lineTime must be a positive finite real double scalar (seconds per line)')
  'lineTime Inf',     struct('K', K, 'lineTime', Inf),          badCam('cam.lineTime must be a positive finite real double scalar (seconds per line)')
  'lineTime text',    struct('K', K, 'lineTime', '2e-5'),       badCam('cam.lineTime must be a positive finite real double scalar (seconds per line)')
  'dist Inf',         struct('K', K, 'dist', [Inf 0 0 0]),      badCam('cam: the distortion coefficients must be finite')
  'readout diagonal', struct('K', K, 'readout', 'diagonal'),    badCam('cam.readout must be ''rows'' or ''columns''')
  'r0 NaN',           struct('K', K, 'r0', NaN),                badCam('cam.r0 must be a finite real double scalar (pixels)')
  'unknown field',    struct('K', K, 'R0', 3),                  badCam('unknown camera field ''R0''; the fields are K, dist, readout, r0, reversed, lines, fisheye, imageSize and lineTime')
};
for i = 1:rows(camCases)
  [name, c, want] = camCases{i, :};
  [msg, id] = call_error('dorvak_ransac', 1, {X, pixels, c});
  ok = check(ok, strcmp(id, want{1}) && strcmp(msg, ['dorvak_ransac: ', want{2}]), ...
             '%s: got %s "%s"', name, id, msg);
end

if ok
  printf('ransac_test: all passed\n');
else
  exit(1);
end
