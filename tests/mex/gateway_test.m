% The Octave plug-in dorvak_mex in Octave itself: ground truth, messages, output sizes.
% Run with the plug-in and this folder on the path:
%   octave-cli -q -H --path build/octave --path tests/mex tests/mex/gateway_test.m
1;

function e = pose_error(v, w, C, t, truth)
  y = [truth.v; truth.w; truth.C; truth.t];
  e = norm([v; w; C; t] - y) / norm(y);
end

ok = true;
rand('state', 2024);

% Ground truth: the true pose is among the candidates of nearly every problem.
scenes = {'general', 20, 0.97; 'planeX3', 8, 0.97; 'tilted', 8, 0.97};
trials = 100;
for i = 1:rows(scenes)
  [scene, most, fraction] = scenes{i, :};
  found = 0;
  for trial = 1:trials
    [X, u, r0, truth] = model_problem(scene);
    [v, w, t, C, Z] = dorvak_mex(X, u, r0);
    n = columns(v);
    ok = check(ok, n <= most, '%s: %d candidates', scene, n);
    ok = check(ok, isequal(size(w), size(t), size(C), [3, n]) && isequal(size(Z), [9, n]), ...
               '%s: output sizes', scene);
    ok = check(ok, all(Z(:) == 0), '%s: fifth output not zero', scene);
    best = Inf;
    for k = 1:n
      best = min(best, pose_error(v(:, k), w(:, k), C(:, k), t(:, k), truth));
    end
    found = found + (best < 1e-6);
  end
  printf('%-8s truth found in %d of %d problems\n', scene, found, trials);
  ok = check(ok, found >= fraction * trials, '%s: truth found in %d of %d', scene, found, trials);
end

% Messages and identifiers, in the order of the checks (Octave puts the plug-in's name in
% front of the message).
rand('state', 1);
[X, u, r0] = model_problem('general');
notEnough = {'dorvak:notEnoughInputs', 'dorvak: not enough input arguments'};
badX = {'dorvak:badX', 'X must be a 3x6 matrix of 3D points'};
badU = {'dorvak:badU', 'u must be a 2x6 matrix of 2D projections'};
notDouble = @(name, what) {'dorvak:notRealDouble', ...
                           sprintf('%s must be a real double array, got %s', name, what)};
emptyR0 = {'dorvak:emptyR0', 'r0 must not be empty'};
tooMany = {'dorvak:tooManyOutputs', 'too many output arguments'};
cases = {
  'no inputs',                 1, {},                              notEnough
  'two inputs',                1, {X, u},                          notEnough
  'two inputs, six outputs',   6, {X, u},                          notEnough
  'X transposed',              1, {X', 'u is not looked at', r0},  badX
  'X 3x6x0',                   1, {zeros(3, 6, 0), u, r0},         badX
  'u 3x6',                     1, {X, [u; u(1, :)], r0},           badU
  'u 3x6 before class of X',   1, {int8(X), [u; u(1, :)], r0},     badU
  'X int8',                    1, {int8(X), u, r0},                notDouble('X', 'an int8 array')
  'X single',                  1, {single(X), u, r0},              notDouble('X', 'a single array')
  'X sparse',                  1, {sparse(X), u, r0},              notDouble('X', 'a sparse array')
  'u complex',                 1, {X, complex(u, 0 * u), r0},      notDouble('u', 'a complex double array')
  'u int32',                   1, {X, int32(u), r0},               notDouble('u', 'an int32 array')
  'r0 logical',                1, {X, u, true},                    notDouble('r0', 'a logical array')
  'r0 char',                   1, {X, u, 'a'},                     notDouble('r0', 'a char array')
  'r0 a cell',                 1, {X, u, {r0}},                    notDouble('r0', 'a cell array')
  'r0 a camera struct',        1, {X, u, struct('K', eye(3))}, ...
      notDouble('r0', 'a struct (u are calibrated points; pixels with a camera: dorvak_ransac)')
  'r0 empty',                  1, {X, u, []},                      emptyR0
  'r0 1x0',                    1, {X, u, zeros(1, 0)},             emptyR0
  'r0 empty, six outputs',     6, {X, u, []},                      emptyR0
  'six outputs',               6, {X, u, r0},                      tooMany
};
for i = 1:rows(cases)
  [name, nout, args, want] = cases{i, :};
  [msg, id] = call_error('dorvak_mex', nout, args);
  ok = check(ok, strcmp(msg, ['dorvak_mex: ', want{2}]) && strcmp(id, want{1}), ...
             '%s: got %s "%s"', name, id, msg);
end

% Fewer outputs than five, and none, each get what the full call gives.
[v, w, t, C, Z] = dorvak_mex(X, u, r0);
full = {v, w, t, C, Z};
for nout = 1:5
  out = cell(1, nout);
  [out{:}] = dorvak_mex(X, u, r0);
  ok = check(ok, isequal(out, full(1:nout)), '%d outputs differ from the full call', nout);
end
dorvak_mex(X, u, r0);
ok = check(ok, isequal(ans, v), 'ans is not the first output');

% Only the leading elements of larger arguments are read; extra inputs are ignored.
variants = {
  'X 3x6x2',      {cat(3, X, 1e6 * ones(3, 6)), u, r0}
  'u 2x6x1x3',    {X, cat(4, u, -7 * ones(2, 6, 1, 2)), r0}
  'r0 1x3',       {X, u, [r0, 99, 99]}
  'extra inputs', {X, u, r0, 'four', sparse(X)}
};
for i = 1:rows(variants)
  [name, args] = variants{i, :};
  out = cell(1, 5);
  [out{:}] = dorvak_mex(args{:});
  ok = check(ok, isequal(out, full), '%s: outputs differ', name);
end

% No candidate: correspondences with no camera behind them, drawn until none is found.
rand('state', 17);
for tries = 1:500
  [v, w, t, C, Z] = dorvak_mex(2 * rand(3, 6) - 1 + [0; 0; 6], 0.6 * rand(2, 6) - 0.3, 0);
  if columns(v) == 0, break; end
end
ok = check(ok, columns(v) == 0, 'no problem without candidates found');
ok = check(ok, isequal(size(v), size(w), size(t), size(C), [3, 0]) && isequal(size(Z), [9, 0]), ...
           'no candidate: sizes %s, %s', mat2str(size(v)), mat2str(size(Z)));

if ok
  printf('gateway_test: all passed\n');
else
  exit(1);
end
