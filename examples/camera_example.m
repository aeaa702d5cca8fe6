% The pose of a rolling-shutter image from pixels: OpenCV's K and distortion of a sensor
% reading rows top to bottom, 100 matches of which 30 are wrong. From the repository root:
%   octave-cli --path build/octave examples/camera_example.m
d = dlmread('examples/camera_points.csv', ',', 1, 0);  % X, Y, Z, x, y per row
cam = struct('K', [1000 0 652; 0 1010 347; 0 0 1], ...  % OpenCV's K and distortion
             'dist', [-0.25 0.08 1e-3 -5e-4 0], 'readout', 'rows');
[R, C, w, t, inliers, info] = dorvak_ransac(d(:, 1:3)', d(:, 4:5)', cam, struct('threshold', 4));
printf('inliers %d of %d, rms %.2f px\n', nnz(inliers), rows(d), info.rms);
R
centre = -R' * C
w_deg_per_frame = w' * 720 * 180 / pi  % per line, 720 lines a frame
