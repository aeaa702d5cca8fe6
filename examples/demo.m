% demo.m: the pose of a rolling-shutter camera from six points, with dorvak_mex.
%
% A rolling-shutter camera exposes its image line by line, so it keeps moving while it
% takes the picture. dorvak models this with the first image coordinate u1 as the time:
% a point X, seen at u1, is moved by the camera to
%
%     P(X) = (I + s [w]x) (I + [v]x) X + C + s t,    s = u1 - r0,
%
% which must lie on the image ray (u1, u2, 1). v is the rotation and C the translation at
% u1 = r0; w and t are how fast they change along u1. This demo invents such a camera,
% takes the picture of six points with it, and asks dorvak_mex to find the camera again.
%
% Run it with `make demo`, or in Octave or MATLAB from this folder once the plug-in is built.

if exist('dorvak_mex') ~= 3  % not yet on the path: take the one `make` builds
  root = fileparts(fileparts(mfilename('fullpath')));
  if exist('OCTAVE_VERSION', 'builtin'), host = 'octave'; else, host = 'matlab'; end
  addpath(fullfile(root, 'build', host));
end

% The camera we want to recover.
v = [0.05; -0.03; 0.02];   % rotation (small angles, radians)
w = [0.04; 0.06; -0.05];   % angular velocity, per unit of u1
C = [0.3; -0.2; 0.5];      % translation
t = [0.05; 0.02; -0.03];   % velocity, per unit of u1
r0 = 0;                    % the image coordinate u1 at which v and C hold

% Six points in front of the camera (one per column).
X = [-1.2  0.9  0.3 -0.5  1.4 -0.1
      0.4 -0.7  1.1 -1.3  0.8  0.2
      5.1  6.3  4.6  7.2  5.8  6.9];

% The picture: the time s of a point depends on where it lands, u1 = P1/P3, so find u1
% by repeating the projection until it settles (the camera moves little during a frame).
skew = @(a) [0 -a(3) a(2); a(3) 0 -a(1); -a(2) a(1) 0];
moved = @(x, s) (eye(3) + s * skew(w)) * (eye(3) + skew(v)) * x + C + s * t;
u = zeros(2, 6);
for k = 1:6
  u1 = 0;
  for iteration = 1:100
    P = moved(X(:, k), u1 - r0);
    u1 = P(1) / P(3);
  end
  u(:, k) = P(1:2) / P(3);
end

% Every real pose that fits the six points exactly; column k of each output is candidate k.
[vs, ws, ts, Cs] = dorvak_mex(X, u, r0);
n = size(vs, 2);

truth = [v; w; C; t];
err = zeros(1, n);
for k = 1:n
  err(k) = norm([vs(:, k); ws(:, k); Cs(:, k); ts(:, k)] - truth) / norm(truth);
end
[best, kbest] = min(err);

vec = @(a) sprintf(' %8.3g', a);  % a 3-vector in 27 characters
fprintf('Six points seen by a rolling-shutter camera; dorvak_mex(X, u, r0) finds the camera.\n\n');
fprintf('%-6s %-27s %-27s %-27s %-27s %s\n', '', '  v (rotation)', '  w (turn rate)', ...
        '  C (translation)', '  t (velocity)', 'error');
fprintf('%-6s %s %s %s %s\n\n', 'truth', vec(v), vec(w), vec(C), vec(t));
fprintf('%d candidates (every real solution; choosing among them is up to the caller):\n', n);
for k = 1:n
  mark = '';
  if k == kbest, mark = '  <- closest to the truth'; end
  fprintf('%-6d %s %s %s %s %7.1e%s\n', k, vec(vs(:, k)), vec(ws(:, k)), vec(Cs(:, k)), ...
          vec(ts(:, k)), err(k), mark);
end
if n == 0
  fprintf('\nNo candidate: the solver found no real solution.\n');
elseif best < 1e-6
  fprintf(['\nCandidate %d is the camera we started from: relative error %.1e ', ...
           '(of the 12 numbers v, w, C, t together).\n'], kbest, best);
else
  fprintf('\nNo candidate is the camera we started from; the closest, %d, is off by %.1e.\n', ...
          kbest, best);
end
