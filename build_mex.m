function build_mex(eigenDir)
% BUILD_MEX  Builds the plug-in dorvak_mex with this host's own mex command.
%   build_mex            in MATLAB writes build/matlab/dorvak_mex.<mexext>, in GNU Octave
%                        build/octave/dorvak_mex.mex; then addpath that folder.
%   build_mex(eigenDir)  takes Eigen 3 from eigenDir (the folder holding Eigen/Dense);
%                        otherwise from $EIGEN3_INCLUDE_DIR or /usr/include/eigen3.
%   MATLAB builds it with -compatibleArrayDims, the ABI that the Linux and Windows builds of
%   `make mex` target.
  root = fileparts(mfilename('fullpath'));
  if nargin < 1
    eigenDir = getenv('EIGEN3_INCLUDE_DIR');
    if isempty(eigenDir), eigenDir = '/usr/include/eigen3'; end
  end
  if ~exist(fullfile(eigenDir, 'Eigen', 'Dense'), 'file')
    error('build_mex: no Eigen 3 in %s; pass its folder: build_mex(eigenDir)', eigenDir);
  end

  sources = [{fullfile(root, 'gateway', 'dorvak_mex.cpp')}, ...
             cppFiles(fullfile(root, 'pose')), cppFiles(fullfile(root, 'minimal'))];
  includes = {['-I', root], ['-I', eigenDir]};
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if octave
    outDir = fullfile(root, 'build', 'octave');
  else
    outDir = fullfile(root, 'build', 'matlab');
  end
  if ~exist(outDir, 'dir'), mkdir(outDir); end

  if octave
    % Octave's mex is mkoctfile, which reads its compiler flags from the environment.
    old = getenv('CXXFLAGS');
    setenv('CXXFLAGS', '-std=c++17 -O2 -DNDEBUG');
    cleanup = onCleanup(@() setenv('CXXFLAGS', old));
    mex(includes{:}, '-o', fullfile(outDir, 'dorvak_mex'), sources{:});
  else
    if ispc
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17';
    else
      flags = 'CXXFLAGS=$CXXFLAGS -std=c++17';
    end
    mex('-compatibleArrayDims', '-O', '-DNDEBUG', flags, includes{:}, ...
        '-outdir', outDir, '-output', 'dorvak_mex', sources{:});
  end
  fprintf('build_mex: built %s; addpath(''%s'') to use it\n', ...
          fullfile(outDir, ['dorvak_mex.', mexext]), outDir);
end

% Every .cpp file below dir.
function files = cppFiles(dir_)
  files = {};
  entries = dir(dir_);
  for i = 1:numel(entries)
    e = entries(i);
    path = fullfile(dir_, e.name);
    if e.isdir && ~any(strcmp(e.name, {'.', '..'}))
      files = [files, cppFiles(path)]; %#ok<AGROW>
    elseif ~e.isdir && numel(e.name) > 4 && strcmp(e.name(end - 3:end), '.cpp')
      files{end + 1} = path; %#ok<AGROW>
    end
  end
end
