% One long dorvak_ransac call for interrupt_test.py to interrupt: every match wrong, so the
% search draws until maxIterations, which is out of reach; maxSeconds bounds it should the
% interrupt go unheard. Prints "calling" as the call starts, and from the cleanup, which runs
% when Ctrl-C ends the script, the seconds the call took and the status it returned.
1;
rand('state', 1);
n = 3000;
X = [4 * rand(2, n) - 2; 4 + 6 * rand(1, n)];
u = rand(2, n) - 0.5;
opts = struct('maxIterations', 1e9, 'threshold', 1e-6, 'maxSeconds', 60);
unwind_protect
  printf('calling\n');
  fflush(stdout);
  tic;
  [R, C, w, t, inliers, info] = dorvak_ransac(X, u, 0, opts);
  printf('returned\n');
unwind_protect_cleanup
  seconds = toc;
  if exist('info', 'var')
    printf('ended %.3f s %d %d %s\n', seconds, all(isnan([R(:); C; w; t])), any(inliers), ...
           info.status);
  else
    printf('ended %.3f s none\n', seconds);
  end
  fflush(stdout);
end_unwind_protect
printf('after the call\n');
