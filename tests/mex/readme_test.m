% The README's MATLAB/Octave example as a user pastes it: it finds the camera and every true
% match, and no wrong one.
%   octave-cli --path <plug-ins> readme_test.m README.md
text = fileread(argv(){1});
blocks = regexp(text, '```matlab\n(.*?)```', 'tokens');
assert(numel(blocks) == 1, 'README.md has %d matlab blocks', numel(blocks));
eval(blocks{1}{1});
assert(info.ok && isequal(find(inliers), 21:100), 'inliers: %s', mat2str(find(inliers)));
assert(norm(R - eye(3)) < 1e-9 && norm(C) < 1e-9, 'R, C: %s', mat2str([R, C]));
