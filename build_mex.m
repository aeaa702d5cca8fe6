function build_mex(eigenDir, outDir)
% BUILD_MEX  Builds the plug-ins dorvak_mex, dorvak_ransac, dorvak_project and dorvak_refine
%   with this host's own mex command.
%   build_mex            in MATLAB writes build/matlab/NAME.<mexext>, in GNU Octave
%                        build/octave/NAME.mex, each with its help text NAME.m beside it;
%                        then addpath that folder.
%   build_mex(eigenDir)  takes Eigen 3 from eigenDir (the folder holding Eigen/Dense);
%                        otherwise (or when it is '') from $EIGEN3_INCLUDE_DIR or
%                        /usr/include/eigen3.
%   build_mex(eigenDir, outDir)  writes the plug-ins into outDir instead.
%   The core (the sources and flags in core_sources.txt) is compiled once into outDir/obj and
%   linked into every plug-in; GNU Octave outside Windows compiles nproc sources at a time.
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

  [sources, flags] = coreList(fullfile(root, 'core_sources.txt'));
  includes = {['-I', root], ['-I', fullfile(root, 'include')], ['-I', eigenDir]};
  if octave
    % Octave's mex is mkoctfile, which reads its compiler flags from the environment (it
    % takes a source that follows -std=... for an option value).
    old = getenv('CXXFLAGS');
    setenv('CXXFLAGS', strjoin(flags, ' '));
    cleanup = onCleanup(@() setenv('CXXFLAGS', old));
    options = {};
  else
    options = matlabOptions(flags);
  end

  objects = compileCore(root, fullfile(outDir, 'obj'), sources, octave, includes, options);
  plugins = {'dorvak_mex', 'dorvak_ransac', 'dorvak_project', 'dorvak_refine'};
  for i = 1:numel(plugins)
    name = plugins{i};
    fprintf('build_mex: linking %s\n', name);
    gateway = fullfile(root, 'gateway', [name, '.cpp']);
    if octave
      mex(includes{:}, '-o', fullfile(outDir, name), gateway, objects{:});
    else
      mex(options{:}, includes{:}, '-outdir', outDir, '-output', name, gateway, objects{:});
    end
    copyfile(fullfile(root, 'gateway', [name, '.m']), outDir);
    fprintf('build_mex: built %s\n', fullfile(outDir, [name, '.', mexext]));
  end
  fprintf('build_mex: addpath(''%s'') to use them\n', outDir);
end

% The sources (full paths) and the flags (g++ spelling) of the list.
function [sources, flags] = coreList(file)
  sources = {};
  flags = {};
  root = fileparts(file);
  lines = regexp(fileread(file), '[^\r\n]+', 'match');
  for i = 1:numel(lines)
    line = strtrim(lines{i});
    if isempty(line) || line(1) == '#'
      continue
    elseif strncmp(line, 'flags ', 6)
      flags = regexp(strtrim(line(7:end)), '\S+', 'match');
    else
      sources{end + 1} = fullfile(root, line); %#ok<AGROW>
    end
  end
end

% MATLAB's spelling of the flags: its own optimisation switch, the standard in the compiler's
% flag variable, the rest as given.
function options = matlabOptions(flags)
  options = {'-compatibleArrayDims'};
  for i = 1:numel(flags)
    f = flags{i};
    if strncmp(f, '-O', 2)
      options{end + 1} = '-O'; %#ok<AGROW>
    elseif strncmp(f, '-std=', 5)
      if ispc
        options{end + 1} = ['COMPFLAGS=$COMPFLAGS /std:', f(6:end)]; %#ok<AGROW>
      else
        options{end + 1} = ['CXXFLAGS=$CXXFLAGS ', f]; %#ok<AGROW>
      end
    else
      options{end + 1} = f; %#ok<AGROW>
    end
  end
end

% Each core source compiled once, into objDir/<its folder>/; returns the objects.
function objects = compileCore(root, objDir, sources, octave, includes, options)
  n = numel(sources);
  objects = cell(1, n);
  dirs = cell(1, n);
  for k = 1:n
    [folder, base] = fileparts(sources{k});
    dirs{k} = fullfile(objDir, folder(numel(root) + 2:end));
    if ~exist(dirs{k}, 'dir'), mkdir(dirs{k}); end
    if octave || ~ispc, ext = '.o'; else, ext = '.obj'; end
    objects{k} = fullfile(dirs{k}, [base, ext]);
  end
  parallel = octave && ~ispc;
  jobs = 1;
  if parallel
    jobs = nproc('overridable');
    mkoctfile = octaveMkoctfile();
  end
  fprintf('build_mex: compiling the core, %d sources, %d at a time\n', n, jobs);
  running = [];
  for k = 1:n
    fprintf('build_mex: [%d/%d] %s\n', k, n, sources{k}(numel(root) + 2:end));
    if parallel
      if numel(running) >= jobs, running = reap(running); end
      args = [{'--mex', '-c'}, includes, {'-o', objects{k}, sources{k}}];
      command = ['"', mkoctfile, '"', sprintf(' "%s"', args{:})];
      running(end + 1) = system(command, false, 'async'); %#ok<AGROW>
    elseif octave
      mex('-c', includes{:}, '-o', objects{k}, sources{k});
    else
      mex(options{:}, '-c', includes{:}, '-outdir', dirs{k}, sources{k});
    end
    if exist('OCTAVE_VERSION', 'builtin'), fflush(stdout); end
  end
  while ~isempty(running), running = reap(running); end
end

% The program behind Octave's mkoctfile function.
function path = octaveMkoctfile()
  bindir = feval('__octave_config_info__', 'bindir');
  path = fullfile(bindir, ['mkoctfile-', version()]);
  if ~exist(path, 'file'), path = fullfile(bindir, 'mkoctfile'); end
end

% Waits for one of the compilers in `running` and stops at its failure.
function running = reap(running)
  [pid, status] = waitpid(-1);
  running(running == pid) = [];
  if ~WIFEXITED(status) || WEXITSTATUS(status) ~= 0
    while ~isempty(running), [pid, ~] = waitpid(-1); running(running == pid) = []; end
    error('build_mex: compiling the core failed (see the compiler''s messages above)');
  end
end
