% The Octave package as a user gets it: pkg install into a scratch prefix, pkg load, then the
% installed plug-ins answer help, pkg describe names them and the demo solves its model problem.
%   octave-cli octave_package_test.m TARBALL SCRATCH
args = argv();
[tarball, scratch] = deal(args{1}, args{2});
if exist(scratch, 'dir'), confirm_recursive_rmdir(false); rmdir(scratch, 's'); end
mkdir(scratch);
% Both lists in the scratch folder: run as root, pkg would record the package system-wide.
pkg('prefix', fullfile(scratch, 'share'), fullfile(scratch, 'lib'));
pkg('local_list', fullfile(scratch, 'octave_packages'));
pkg('global_list', fullfile(scratch, 'global_packages'));
% -verbose shows pkg's make, one line per source compiled.
printf('octave_package_test: pkg install %s\n', tarball);
pkg('install', '-local', '-verbose', tarball);
pkg('load', 'dorvak');
printf('octave_package_test: installed and loaded\n');

% The compiled plug-ins are what runs, from the package; the help text beside each is found
% too (in the MATLAB style, the signature's function name is upper case).
signatures = {'dorvak_mex', '[v, w, t, C, Z] = DORVAK_MEX(X, u, r0)'; ...
              'dorvak_ransac', '[R, C, w, t, inliers, info] = DORVAK_RANSAC(X, u, r0'; ...
              'dorvak_project', 'p = DORVAK_PROJECT(R, C, w, t, X, r0)'; ...
              'dorvak_refine', '= DORVAK_REFINE(R0, C0, w0, t0, X, u, r0)'};
for k = 1:rows(signatures)
  [name, signature] = deal(signatures{k, :});
  where = which(name);
  assert(strncmp(where, scratch, numel(scratch)) && strcmp(where(end-3:end), '.mex'), ...
         '%s resolves to %s', name, where);
  text = help(name);
  assert(~isempty(strfind(text, signature)), 'help %s: %s', name, text);
end

% pkg describe names every plug-in, the estimator first.
desc = pkg('describe', 'dorvak');
text = desc{1}.description;
for name = {'dorvak_ransac', 'dorvak_project', 'dorvak_refine', 'dorvak_mex', 'are wrong'}
  assert(~isempty(strfind(text, name{1})), 'pkg describe: no %s in:\n%s', name{1}, text);
end

out = evalc('dorvak_demo');
assert(~isempty(strfind(out, 'is the camera we started from')), 'dorvak_demo printed:\n%s', out);
printf('%s', out);
