function [X, u, r0, truth] = model_problem(scene)
% MODEL_PROBLEM  A random problem drawn from the camera model, with its ground truth.
%   [X, u, r0, truth] = model_problem(scene), scene one of 'general', 'planeX3', 'tilted'.
%   The Octave twin of tests/support/model_problem.h (same model, same construction; it draws
%   from Octave's rand, so the problems themselves differ). truth has fields v, w, C, t.
%   Each image point is consistent with its own offset s = u1 - r0: P(X) is affine in s, so
%   u1 solves a quadratic, and the root next to the perspective projection is taken.
  U = @(varargin) 2 * rand(varargin{:}) - 1;
  while true
    truth.v = 0.1 * U(3, 1);
    truth.w = 0.1 * U(3, 1);
    truth.C = U(3, 1);
    truth.t = 0.1 * U(3, 1);
    r0 = 0.5 * U(1);

    % Points lie about 6 units in front of the camera, whose axis is close to world X3.
    e1 = [1; 0; 0]; e2 = [0; 1; 0]; origin = [0; 0; 6] - truth.C;
    if strcmp(scene, 'tilted')
      n = [U(1); U(1); 1.5]; n = n / norm(n);
      e1 = null(n')(:, 1);
      e2 = cross(n, e1);
    end
    h = round(origin(3));
    X = zeros(3, 6); u = zeros(2, 6); ok = true;
    for k = 1:6
      if strcmp(scene, 'general')
        x = origin + 2 * U(3, 1);
      else
        x = origin + 2 * U(1) * e1 + 2 * U(1) * e2;
      end
      if strcmp(scene, 'planeX3'), x(3) = h; end
      X(:, k) = x;

      % P(s) = a + s b, u1 = P1/P3, s = u1 - r0:  b3 s^2 + (a3 + r0 b3 - b1) s + r0 a3 - a1 = 0.
      a = moved(truth, x, 0); b = moved(truth, x, 1) - a;
      s0 = a(1) / a(3) - r0;
      A2 = b(3); A1 = a(3) + r0 * b(3) - b(1); A0 = r0 * a(3) - a(1);
      if abs(A2) < 1e-14
        s = -A0 / A1;
      else
        disc = A1^2 - 4 * A2 * A0;
        if disc < 0, ok = false; break; end
        roots2 = (-A1 + [1, -1] * sqrt(disc)) / (2 * A2);
        [~, i] = min(abs(roots2 - s0));
        s = roots2(i);
      end
      P = a + s * b;
      if ~(P(3) > 1), ok = false; break; end
      u(:, k) = [s + r0; P(2) / P(3)];
    end
    if ok, return; end
  end
end

function P = moved(p, X, s)
  P = (eye(3) + s * skew(p.w)) * (eye(3) + skew(p.v)) * X + p.C + s * p.t;
end

function M = skew(a)
  M = [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0];
end
