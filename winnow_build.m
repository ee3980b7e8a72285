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
%   MODS = WINNOW_BUILD('-list') returns the table of modules without
%   compiling: name, help, sources, include folders, defines (the
%   gateway's), sourceDefines (each source's), libs and smoke (the Octave
%   statements of a first call).
%
%   The modules, their sources and libraries are the rows of the module
%   registry, modules.txt beside this file, for this platform (on Windows
%   the rows of win64 or win32, elsewhere those of linux).
%
%   The same script works in MATLAB and in GNU Octave, whose mex command
%   takes the same form of call. It compiles with C++20, no fused
%   multiply-add contraction (results are the same to the bit as those of
%   the CMake build) and hidden symbols, each source into its own object
%   in a temporary folder, then links each module. Each source gets the
%   definitions the CMake build gives it: the gateway's sources the define
%   that selects the host's headers (WINNOW_MATLAB_HOST in MATLAB,
%   WINNOW_OCTAVE_HOST in Octave), the module's name and the module's
%   defines; a library's sources that library's defines. The timing probes link the system's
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
mods = module_table(root);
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
  objs = cell(1, numel(m.sources));
  for s = 1:numel(m.sources)
    src = fullfile(root, m.sources{s});
    defs = strcat('-D', m.sourceDefines{s});
    if m.gateway(s)
      defs = [{host}, defs];
    end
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
  if ~isempty(m.help)
    copyfile(fullfile(root, m.help), fullfile(outdir, [m.name '.m']));
  end
end
end

function mods = module_table(root)
% Every module users get on this platform, from the registry's rows: its
% gateway's sources and those of every library it links (however deep),
% the include folders of those libraries, the definitions of each source,
% the libraries to link and the smoke call.
[libs, rows] = read_registry(fullfile(root, 'modules.txt'));
if ispc
  [~, maxsize] = computer();
  if maxsize > 2^32
    platform = 'win64';
  else
    platform = 'win32';
  end
else
  platform = 'linux';
end
libs = libs(cellfun(@(b) any(strcmp(b, platform)), {libs.builds}));
rows = rows(cellfun(@(b) any(strcmp(b, platform)), {rows.builds}));
mods = struct('name', {}, 'help', {}, 'sources', {}, 'gateway', {}, 'includes', {}, 'defines', {}, ...
              'sourceDefines', {}, 'libs', {}, 'smoke', {});
for k = 1:numel(rows)
  r = rows(k);
  m = struct();
  m.name = r.name;
  m.help = '';
  if ~isempty(r.help)
    m.help = [r.folder '/' r.help];
  end
  % Every module also gets the mexVersion source, the shared headers and
  % its own name, which its error identifiers carry (winnow:NAME:...).
  m.defines = [r.defines, {['WINNOW_MODULE_NAME=' r.name]}];
  m.sources = [strcat([r.folder '/'], r.gateway), {'host/gateway/mex_version.cpp'}];
  m.gateway = true(1, numel(m.sources));
  m.sourceDefines = repmat({m.defines}, 1, numel(m.sources));
  m.includes = cell(1, 0);
  m.libs = cell(1, 0);
  pending = r.libs;
  seen = {};
  while ~isempty(pending)
    name = pending{1};
    pending(1) = [];
    if any(strcmp(seen, name))
      continue;
    end
    seen{end + 1} = name;
    lib = libs(strcmp({libs.name}, name));
    if numel(lib) ~= 1
      error('winnow:winnow_build:badRegistry', ...
            'winnow_build: module %s uses library %s, which has no row for %s in modules.txt', r.name, name, platform);
    end
    for s = 1:numel(lib.sources)
      m.sources{end + 1} = [lib.folder '/' lib.sources{s}];
      m.gateway(end + 1) = false;
      m.sourceDefines{end + 1} = lib.defines;
    end
    if ~isempty(lib.include)
      if strcmp(lib.include, '.')
        m.includes{end + 1} = lib.folder;
      else
        m.includes{end + 1} = [lib.folder '/' lib.include];
      end
    end
    m.libs = [m.libs, reshape(lib.links(~ismember(lib.links, m.libs)), 1, [])];
    pending = [pending, lib.uses];
  end
  m.includes = [m.includes, {'host/core/include', 'host/gateway/include'}];
  m.smoke = r.smoke;
  mods(end + 1) = orderfields(m, fieldnames(mods));
end
end

function [libs, mods] = read_registry(file)
% The rows of the registry: '|' between columns, spaces between the items
% of a list, '-' for an empty column, '#' comments; a module's smoke call
% is the rest of its line.
libCols = {'name', 'folder', 'sources', 'include', 'uses', 'defines', 'links', 'builds'};
modCols = {'name', 'folder', 'gateway', 'libs', 'defines', 'help', 'builds', 'golden', 'fuzz', 'python', 'smoke'};
lists = {'sources', 'uses', 'defines', 'links', 'builds', 'gateway', 'libs', 'python'};
libs = cell2struct(cell(numel(libCols), 0), libCols, 1);
mods = cell2struct(cell(numel(modCols), 0), modCols, 1);
lines = regexp(fileread(file), '\r?\n', 'split');
for n = 1:numel(lines)
  line = strtrim(lines{n});
  if isempty(line) || line(1) == '#'
    continue;
  end
  fields = strtrim(strsplit(line, '|'));
  cols = {};
  if strcmp(fields{1}, 'library')
    cols = libCols;
  elseif strcmp(fields{1}, 'module') && numel(fields) > numel(modCols)
    cols = modCols;
    fields = [fields(1:numel(cols)), {strjoin(fields(numel(cols) + 1:end), '|')}];
  end
  if isempty(cols) || numel(fields) ~= numel(cols) + 1
    error('winnow:winnow_build:badRegistry', 'winnow_build: %s:%d is no library or module row', file, n);
  end
  row = struct();
  for c = 1:numel(cols)
    value = strtrim(fields{c + 1});
    if strcmp(value, '-')
      value = '';
    end
    if any(strcmp(cols{c}, lists))
      value = strsplit(value);
      value = reshape(value(~cellfun('isempty', value)), 1, []);
    end
    row.(cols{c}) = value;
  end
  if strcmp(fields{1}, 'library')
    libs(end + 1) = row;
  else
    mods(end + 1) = row;
  end
end
end

function remove_folder(folder, isOctave)
if isOctave
  confirm_recursive_rmdir(false, 'local');
end
rmdir(folder, 's');
end
