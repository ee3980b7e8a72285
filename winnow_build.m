% SPDX-License-Identifier: BSD-3-Clause

function mods = winnow_build(outdir, only)
%WINNOW_BUILD Compile every Winnow module with the host's own mex command.
%   WINNOW_BUILD compiles every module into the folder 'mex' beside this
%   file; addpath that folder (and the help texts, see below) to use them.
%   WINNOW_BUILD(OUTDIR) compiles into OUTDIR, made if it does not exist.
%   WINNOW_BUILD(OUTDIR, NAMES) compiles only the modules named in the cell
%   array NAMES (for example {'areawinnow'}); a name that is no module is
%   an error (winnow:winnow_build:unknownModule) naming it, raised before
%   anything is built.
%   MODS = WINNOW_BUILD('-list') returns the table of modules (name,
%   sources, include folders, defines, libraries) without compiling.
%
%   The same script works in MATLAB and in GNU Octave, whose mex command
%   takes the same form of call. It compiles with C++20, no fused
%   multiply-add contraction (results are the same to the bit as those of
%   the CMake build) and hidden symbols, each source into its own object
%   in a temporary folder, then links each module. The define that selects
%   the host's headers is WINNOW_MATLAB_HOST in MATLAB and
%   WINNOW_OCTAVE_HOST in Octave. The timing probes link the system's
%   LAPACK and BLAS with 32-bit integers (-llapack -lblas): MATLAB's own
%   libmwlapack uses 64-bit integers and does not fit them.
%
%   Every module's help text is the NAME.m file next to its sources; copy
%   them next to the compiled modules to have 'help NAME' (this script does
%   it for you).
%
%   Example:
%     winnow_build(fullfile(tempdir, 'winnow'));
%     addpath(fullfile(tempdir, 'winnow'));
%     areawinnow(uint8(magic(4)), 2)
%
%   See also: mex.

root = fileparts(mfilename('fullpath'));
mods = module_table();
if nargin >= 1 && ischar(outdir) && strcmp(outdir, '-list')
  return;
end
if nargin < 1 || isempty(outdir)
  outdir = fullfile(root, 'mex');
end
if nargin < 2
  only = {mods.name};
end
if ischar(only)
  only = {only};
end
if ~iscellstr(only)
  error('winnow:winnow_build:badNames', ...
        'winnow_build: NAMES must be a cell array of module names');
end
unknown = setdiff(only, {mods.name});
if ~isempty(unknown)
  error('winnow:winnow_build:unknownModule', ...
        'winnow_build: no module named %s (the modules are %s)', ...
        strjoin(unknown, ', '), strjoin({mods.name}, ', '));
end
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
objdir = tempname();
mkdir(objdir);
cleanup = onCleanup(@() remove_folder(objdir, isOctave));

if isOctave
  host = '-DWINNOW_OCTAVE_HOST=1';
  % mkoctfile takes its compiler flags from the environment.
  saved = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', saved));
  setenv('CXXFLAGS', '-O2 -std=c++20 -ffp-contract=off -fvisibility=hidden -fvisibility-inlines-hidden');
  flags = {};
elseif ispc
  host = '-DWINNOW_MATLAB_HOST=1';
  flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise'};
else
  host = '-DWINNOW_MATLAB_HOST=1';
  flags = {'CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fvisibility=hidden -fvisibility-inlines-hidden'};
end

for k = 1:numel(mods)
  m = mods(k);
  if ~any(strcmp(m.name, only))
    continue;
  end
  fprintf('winnow_build: %s\n', m.name);
  incs = strcat('-I', fullfile(root, m.includes));
  defs = [{host}, strcat('-D', m.defines)];
  objs = cell(1, numel(m.sources));
  for s = 1:numel(m.sources)
    src = fullfile(root, m.sources{s});
    [~, base] = fileparts(src);
    if isOctave
      objs{s} = fullfile(objdir, sprintf('%s_%d_%s.o', m.name, s, base));
      mex('-c', incs{:}, defs{:}, src, '-o', objs{s});
    else
      sub = fullfile(objdir, sprintf('%s_%d', m.name, s));
      mkdir(sub);
      mex(flags{:}, '-c', incs{:}, defs{:}, '-outdir', sub, src);
      found = dir(fullfile(sub, [base '.o*']));
      objs{s} = fullfile(sub, found(1).name);
    end
  end
  if isOctave
    % Export only mexFunction and mexVersion, as the CMake build does.
    % Octave's mex passes the output name to the linker unquoted, so the
    % module is linked in the temporary folder and copied to OUTDIR, whose
    % name may hold spaces.
    exports = ['-Wl,--version-script=' fullfile(root, 'cmake', 'mex.map')];
    linked = fullfile(objdir, [m.name '.mex']);
    mex('-o', linked, objs{:}, m.libs{:}, exports);
    copyfile(linked, fullfile(outdir, [m.name '.mex']));
  else
    mex(flags{:}, '-outdir', outdir, '-output', m.name, objs{:}, m.libs{:});
  end
  copyfile(fullfile(root, m.help), fullfile(outdir, [m.name '.m']));
end
end

function mods = module_table()
% Every module users get: its gateway and core sources, the project's
% include folders it needs, its defines and libraries. The tests check this
% table against the CMake build, so that no module or source is missed.
mods = struct('name', {}, 'help', {}, 'sources', {}, 'includes', {}, 'defines', {}, 'libs', {});
lapack = {'-llapack', '-lblas'};
probes = {'probes/common/stamp.cpp', 'probes/lsq/bench_lsq.cpp', 'probes/lsq/lsq_core.cpp', 'probes/lsq/lsq_dgelss.cpp', 'probes/lsq/lsq_dgelsy.cpp'};
mods(end + 1) = entry('unravel', 'codec/unravel/unravel.m', ...
  {'codec/unravel/unravel.cpp', 'codec/unravel/unravel_core.cpp'}, {'codec/unravel'}, {}, {});
mods(end + 1) = entry('rbfdeform', 'warp/rbfdeform/rbfdeform.m', ...
  {'warp/rbfdeform/rbf_core.cpp', 'warp/rbfdeform/rbfdeform.cpp'}, {'warp/rbfdeform'}, {}, {});
mods(end + 1) = entry('splinebend', 'warp/splinebend/splinebend.m', ...
  {'warp/splinebend/splinebend.cpp', 'warp/splinebend/tps_core.cpp'}, {'warp/splinebend'}, {}, {});
mods(end + 1) = entry('facetbend', 'warp/facetbend/facetbend.m', ...
  {'warp/facetbend/facetbend.cpp', 'warp/facetbend/facetbend_core.cpp', 'warp/facetbend/offscreen_egl.cpp'}, ...
  {'warp/facetbend'}, {}, {'-lEGL', '-lOpenGL'});
mods(end + 1) = entry('bench_lsq', 'probes/lsq/bench_lsq.m', probes, {'probes/common', 'probes/lsq'}, {}, lapack);
mods(end + 1) = entry('bench_lsq_svd', 'probes/lsq/bench_lsq_svd.m', probes, {'probes/common', 'probes/lsq'}, ...
  {'WINNOW_LSQ_SVD=1'}, lapack);
mods(end + 1) = entry('bench_matmul', 'probes/matmul/bench_matmul.m', ...
  {'probes/common/stamp.cpp', 'probes/matmul/bench_matmul.cpp', 'probes/matmul/matmul_core.cpp'}, ...
  {'probes/common', 'probes/matmul'}, {}, lapack);
sieve = {'sieve/common/src/threads.cpp'};
sieveIncludes = {'sieve/common/include'};
planar = [sieve, {'sieve/planar/src/planar_sieve.cpp', 'sieve/planar/src/sieve_steps.cpp'}];
planarIncludes = [sieveIncludes, {'sieve/planar/include', 'sieve/planar/gateway/include', 'sieve/fastpath/core/include'}];
mods(end + 1) = entry('areawinnow', 'sieve/areawinnow/areawinnow.m', ...
  [{'sieve/areawinnow/areawinnow.cpp'}, planar], planarIncludes, {}, {'-lpthread'});
mods(end + 1) = entry('areawinnow32', 'sieve/areawinnow/areawinnow32.m', ...
  [{'sieve/areawinnow/areawinnow32.cpp'}, planar], planarIncludes, {}, {'-lpthread'});
mods(end + 1) = entry('extwinnow', 'sieve/extwinnow/extwinnow.m', ...
  [{'sieve/extwinnow/extwinnow.cpp'}, planar], planarIncludes, {}, {'-lpthread'});
mods(end + 1) = entry('linewinnow', 'sieve/linewinnow/linewinnow.m', ...
  [{'sieve/linewinnow/linewinnow.cpp', 'sieve/linewinnow/core/line_sieve.cpp'}, sieve], ...
  [{'sieve/linewinnow'}, sieveIncludes], {}, {'-lpthread'});
volume = [sieve, {'sieve/volwinnow/volwinnow.cpp', 'sieve/volwinnow/core/volume_sieve.cpp'}];
volumeIncludes = [sieveIncludes, {'sieve/volwinnow'}];
mods(end + 1) = entry('volwinnow', 'sieve/volwinnow/volwinnow.m', volume, volumeIncludes, {}, {'-lpthread'});
mods(end + 1) = entry('volwinnow32', 'sieve/volwinnow/volwinnow32.m', volume, volumeIncludes, ...
  {'WINNOW_VOLWINNOW_HOST32=1'}, {'-lpthread'});
end

function remove_folder(folder, isOctave)
if isOctave
  confirm_recursive_rmdir(false, 'local');
end
rmdir(folder, 's');
end

function m = entry(name, help, sources, includes, defines, libs)
% Every module also gets the mexVersion source, the shared headers and its
% own name, which its error identifiers carry (winnow:NAME:...).
m.name = name;
m.help = help;
m.sources = [sources, {'host/gateway/mex_version.cpp'}];
m.includes = [includes, {'host/core/include', 'host/gateway/include'}];
m.defines = [defines, {['WINNOW_MODULE_NAME=' name]}];
m.libs = libs;
end
