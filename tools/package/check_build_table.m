## SPDX-License-Identifier: BSD-3-Clause

## check_build_table (manifest): compares winnow_build's table of modules
## with the CMake build's manifest (one line "NAME|SOURCES|INCLUDES|DEFINES"
## per module): the same modules, each with the same sources, include
## folders and defines. Fails naming every difference.
function check_build_table (manifest)
  mods = winnow_build ("-list");
  lines = strsplit (strtrim (fileread (manifest)), "\n");
  problems = {};
  names = {};
  for k = 1:numel (lines)
    f = strsplit (lines{k}, "|");
    f(end + 1:4) = {""};
    name = f{1};
    names{end + 1} = name;
    m = mods(strcmp ({mods.name}, name));
    if (isempty (m))
      problems{end + 1} = sprintf ("%s: built by CMake, missing from winnow_build.m", name);
      continue;
    endif
    want = {f{2}, f{3}, f{4}};
    have = {m.sources, m.includes, m.defines};
    what = {"sources", "include folders", "defines"};
    for j = 1:3
      w = sort (strsplit (want{j}, ";"));
      w = w(! cellfun ("isempty", w));
      h = sort (have{j});
      if (! isequal (w, h))
        problems{end + 1} = sprintf ("%s: %s differ: CMake {%s}, winnow_build.m {%s}", name, what{j}, ...
                                     strjoin (w, " "), strjoin (h, " "));
      endif
    endfor
  endfor
  extra = setdiff ({mods.name}, names);
  for k = 1:numel (extra)
    problems{end + 1} = sprintf ("%s: in winnow_build.m, not built by CMake", extra{k});
  endfor
  if (! isempty (problems))
    error ("check_build_table:\n  %s", strjoin (problems, "\n  "));
  endif
  printf ("check_build_table: %d modules agree\n", numel (names));
endfunction
