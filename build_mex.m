function build_mex(eigenDir, outDir)
% BUILD_MEX  Builds the plug-ins dorvak_mex and dorvak_ransac with this host's own mex command.
%   build_mex            in MATLAB writes build/matlab/NAME.<mexext>, in GNU Octave
%                        build/octave/NAME.mex, each with its help text NAME.m beside it;
%                        then addpath that folder.
%   build_mex(eigenDir)  takes Eigen 3 from eigenDir (the folder holding Eigen/Dense);
%                        otherwise (or when it is '') from $EIGEN3_INCLUDE_DIR or
%                        /usr/include/eigen3.
%   build_mex(eigenDir, outDir)  writes the plug-ins into outDir instead.
%   MATLAB builds them with -compatibleArrayDims, the ABI that the Linux and Windows builds
%   of `make mex` target.
  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(eigenDir)
    eigenDir = getenv('EIGEN3_INCLUDE_DIR');
    if isempty(eigenDir), eigenDir = '/usr/include/eigen3'; end
  end
  if ~exist(fullfile(eigenDir, 'Eigen', 'Dense'), 'file')
    error('build_mex: no Eigen 3 in %s; pass its folder: build_mex(eigenDir)', eigenDir);
  end

  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 2
    if octave, host = 'octave'; else, host = 'matlab'; end
    outDir = fullfile(root, 'build', host);
  end
  if ~exist(outDir, 'dir'), mkdir(outDir); end

  core = [cppFiles(fullfile(root, 'pose')), cppFiles(fullfile(root, 'minimal'))];
  plugins = {'dorvak_mex', core; 'dorvak_ransac', [core, cppFiles(fullfile(root, 'robust'))]};
  for i = 1:size(plugins, 1)
    [name, sources] = plugins{i, :};
    compile(root, eigenDir, outDir, octave, name, ...
            [{fullfile(root, 'gateway', [name, '.cpp'])}, sources]);
    copyfile(fullfile(root, 'gateway', [name, '.m']), outDir);
    fprintf('build_mex: built %s\n', fullfile(outDir, [name, '.', mexext]));
  end
  fprintf('build_mex: addpath(''%s'') to use them\n', outDir);
end

function compile(root, eigenDir, outDir, octave, name, sources)
  includes = {['-I', root], ['-I', eigenDir]};
  if octave
    % Octave's mex is mkoctfile, which reads its compiler flags from the environment.
    old = getenv('CXXFLAGS');
    setenv('CXXFLAGS', '-std=c++17 -O2 -DNDEBUG');
    cleanup = onCleanup(@() setenv('CXXFLAGS', old));
    mex(includes{:}, '-o', fullfile(outDir, name), sources{:});
  else
    if ispc
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17';
    else
      flags = 'CXXFLAGS=$CXXFLAGS -std=c++17';
    end
    mex('-compatibleArrayDims', '-O', '-DNDEBUG', flags, includes{:}, ...
        '-outdir', outDir, '-output', name, sources{:});
  end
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
