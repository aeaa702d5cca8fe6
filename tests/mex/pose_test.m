% The Octave plug-ins dorvak_project and dorvak_refine in Octave itself: a moving camera's
% image points from its true pose, the pose found again from them by dorvak_ransac and
% refined by dorvak_refine from a start off the truth, calibrated and through a camera; what
% has no projection or no pose; identifiers and messages.
% Run with the plug-ins and this folder on the path:
%   octave-cli -q -H --path build/octave --path tests/mex tests/mex/pose_test.m
1;

function R = rotation(a)
  th = norm(a);
  S = [0 -a(3) a(2); a(3) 0 -a(1); -a(2) a(1) 0] / max(th, eps);
  R = eye(3) + sin(th) * S + (1 - cos(th)) * S * S;
end

ok = true;
rand('state', 11);
n = 60;
X = [4 * rand(2, n) - 2; 4 + 6 * rand(1, n)];
R = rotation([0.1; -0.2; 0.05]);
C = [0.2; -0.1; 0.3];
w = [0.3; -0.2; 0.1];   % radians per unit of u1: about 20 degrees over the frame
t = [0.05; 0.02; -0.04];
r0 = 0.1;

% Calibrated points: each the fixed point of its own row under the centred model.
u = dorvak_project(R, C, w, t, X, r0);
x = zeros(3, n);
for k = 1:n
  s = u(1, k) - r0;
  x(:, k) = rotation(s * w) * (R * X(:, k) + C + s * t);
end
ok = check(ok, max(max(abs(x(1:2, :) ./ x(3, :) - u))) < 1e-12, 'project: not the model''s points');
lin = dorvak_project(R, C, w, t, X, r0, 'model', 'linearised');
ok = check(ok, max(max(abs(lin - u))) > 1e-4, 'project: the model is not read');
ok = check(ok, isequal(dorvak_project(R, C', w', t', X, r0, struct('model', 'centred')), u), ...
           'project: row vectors or opts give other points');
behind = dorvak_project(R, C, w, t, [X(:, 1), -X(:, 2)], r0);
ok = check(ok, all(isfinite(behind(:, 1))) && all(isnan(behind(:, 2))), ...
           'project: a point behind the camera has a projection');
none = dorvak_project(NaN(3), NaN(3, 1), NaN(3, 1), NaN(3, 1), X, r0);
ok = check(ok, isequal(size(none), [2, n]) && all(isnan(none(:))), 'project: a NaN pose projects');
ok = check(ok, isequal(size(dorvak_project(R, C, w, t, zeros(3, 0), r0)), [2, 0]), 'project: no points');

% The pose found again among 10 wrong matches, and refined from a start off the truth.
u(:, 1:10) = rand(2, 10) - 0.5;
truth = [R(:); C; w; t];
[Rr, Cr, wr, tr, inliers, info] = dorvak_ransac(X, u, r0, 'threshold', 1e-3);
ok = check(ok, info.ok && norm([Rr(:); Cr; wr; tr] - truth) < 1e-6, 'ransac: pose off');
start = {rotation([1e-3; 0; 0]) * R, C + 1e-3, w, t};
[Rf, Cf, wf, tf, inl, infof] = dorvak_refine(start{:}, X, u, r0, struct('threshold', 1e-2));
ok = check(ok, infof.ok && norm([Rf(:); Cf; wf; tf] - truth) < 1e-9, 'refine: |pose - truth| %g', ...
           norm([Rf(:); Cf; wf; tf] - truth));
ok = check(ok, isequal(inl, [false(1, 10), true(1, n - 10)]), 'refine: inliers %d', nnz(inl));
ok = check(ok, infof.iterations == 0 && infof.solverCalls == 0 && infof.rms < 1e-12, ...
           'refine: info %d %d %g', infof.iterations, infof.solverCalls, infof.rms);
[R2, ~, ~, ~, ~, info2] = dorvak_refine(start{:}, X, u, r0, 'threshold', 1e-2);
ok = check(ok, isequal(R2, Rf) && isequaln(info2, infof), 'refine: pairs differ from opts');
[R2, C2, w2, t2, in2, info2] = dorvak_refine(NaN(3), C, w, t, X, u, r0);
ok = check(ok, ~info2.ok && strcmp(info2.status, 'invalid input') && ~any(in2) && ...
           all(isnan([R2(:); C2; w2; t2])), 'refine: a NaN start gives %s', info2.status);
[~, ~, ~, ~, in2, info2] = dorvak_refine(R, C + 1, w, t, X, u, r0);
ok = check(ok, ~info2.ok && strcmp(info2.status, 'too few inliers') && ~any(in2), ...
           'refine: a start far off gives %s', info2.status);

% Pixels through a camera (rows read top to bottom over 720 lines, w per line).
K = [1000 0 652; 0 1010 347; 0 0 1];
cam = struct('K', K, 'dist', [-0.25 0.08 1e-3 -5e-4 0], 'lines', 720);
wl = w / 1000;
tl = t / 1000;
px = dorvak_project(R, C, wl, tl, X, cam);
seen = all(isfinite(px), 1);
ok = check(ok, nnz(seen) > 30, 'camera: %d points in the frame', nnz(seen));
Xs = X(:, seen);
px = px(:, seen);
[Rr, Cr, wr, tr, inliers, info] = dorvak_ransac(Xs, px, cam, 'threshold', 0.5);
ok = check(ok, info.ok && all(inliers) && norm([Rr(:); Cr] - [R(:); C]) < 1e-6 && ...
           norm([wr; tr] - [wl; tl]) < 1e-9, 'camera: ransac off');
again = dorvak_project(Rr, Cr, wr, tr, Xs, cam);
ok = check(ok, max(max(abs(again - px))) < 1e-6, 'camera: reprojection %g px', ...
           max(max(abs(again - px))));
[Rf, Cf, wf, tf, inl, infof] = dorvak_refine(start{1}, start{2}, wl, tl, Xs, px, cam);
ok = check(ok, infof.ok && all(inl) && norm([Rf(:); Cf] - [R(:); C]) < 1e-9 && ...
           norm([wf; tf] - [wl; tl]) < 1e-12, 'camera: refine off');
% The camera's own r0: the pose is taken at that line.
px2 = dorvak_project(R, C, wl, tl, Xs, setfield(cam, 'r0', 400));
ok = check(ok, max(max(abs(px2 - px))) > 1e-3, 'camera: cam.r0 is not read');

% Identifiers and messages, in the order of the checks.
notEnough = {'dorvak:notEnoughInputs', 'not enough input arguments'};
tooManyIn = {'dorvak:tooManyInputs', 'too many input arguments'};
badPose = @(what) {'dorvak:badPose', what};
badX = {'dorvak:badX', 'X must be a 3xN matrix of 3D points'};
badU = {'dorvak:badU', 'u must be a 2xN matrix of image points, as many as X has'};
notDouble = @(name, what) {'dorvak:notRealDouble', [name, ' must be a real double array, got ', what]};
badR0 = {'dorvak:badR0', 'r0 must be a scalar'};
unknown = {'dorvak:unknownOption', ['unknown option ''Model''; the options are threshold, ', ...
                                    'confidence, maxIterations, model, preRotation, seed, ', ...
                                    'sampler, angularVelocity, angularVelocityUncertainty, ', ...
                                    'matchScores, omegaMax, maxSeconds, minInliers, ', ...
                                    'motionOrder, velocity, velocityUncertainty, priorPose, ', ...
                                    'priorRotationUncertainty and priorCUncertainty']};
model = {'dorvak:badOption', 'model must be ''centred'', ''exact'' or ''linearised'''};
tooManyOut = {'dorvak:tooManyOutputs', 'too many output arguments'};
p = {R, C, w, t};
cases = {
  'dorvak_project', 1, {R, C, w, t, X},                            notEnough
  'dorvak_project', 1, {p{:}, X, r0, [], []},                      tooManyIn
  'dorvak_project', 1, {R(1:2, :), C, w, t, X, r0},                badPose('R must be a 3x3 real double matrix')
  'dorvak_project', 1, {single(R), C, w, t, X, r0},                badPose('R must be a 3x3 real double matrix')
  'dorvak_project', 1, {R, C(1:2), w, t, X, r0},                   badPose('C must be a real double 3-vector')
  'dorvak_project', 1, {R, C, int32(w), t, X, r0},                 badPose('w must be a real double 3-vector')
  'dorvak_project', 1, {R, C, w, [t; 0], X, r0},                   badPose('t must be a real double 3-vector')
  'dorvak_project', 1, {p{:}, X', r0},                             badX
  'dorvak_project', 1, {p{:}, single(X), r0},                      notDouble('X', 'a single array')
  'dorvak_project', 1, {p{:}, X, int8(0)},                         notDouble('r0', 'an int8 array')
  'dorvak_project', 1, {p{:}, X, [0 1]},                           badR0
  'dorvak_project', 1, {p{:}, X, struct('K', K')}, ...
      {'dorvak:badCamera', ['cam: K looks transposed (cx, cy in its last row, as in ' ...
                            'MATLAB''s IntrinsicMatrix): pass its transpose, fx 0 cx; 0 fy cy; 0 0 1']}
  'dorvak_project', 1, {p{:}, X, r0, 'Model', 'exact'},            unknown
  'dorvak_project', 1, {p{:}, X, r0, 'model', 'Exact'},            model
  'dorvak_project', 2, {p{:}, X, r0},                              tooManyOut
  'dorvak_refine',  1, {p{:}, X, u},                               notEnough
  'dorvak_refine',  1, {p{:}, X, u(:, 2:end), r0},                 badU
  'dorvak_refine',  1, {p{:}, X, complex(u), r0},                  notDouble('u', 'a complex double array')
  'dorvak_refine',  1, {p{:}, X, u, r0, 'threshold', -1}, ...
      {'dorvak:badOption', 'threshold must be a positive real double scalar'}
  'dorvak_refine',  7, {p{:}, X, u, r0},                           tooManyOut
};
for i = 1:rows(cases)
  [name, nout, args, want] = cases{i, :};
  [msg, id] = call_error(name, nout, args);
  ok = check(ok, strcmp(id, want{1}) && strcmp(msg, [name, ': ', want{2}]), ...
             '%s case %d: got %s "%s"', name, i, id, msg);
end

if ok
  printf('pose_test: all passed\n');
else
  exit(1);
end
