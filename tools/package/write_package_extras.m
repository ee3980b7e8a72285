## SPDX-License-Identifier: BSD-3-Clause

## Write the test and demo blocks the package adds to each module's help file.
##
## Usage
##   write_package_extras (ROOT, EXTRAS, DEMOS)
##
## For every module of the build table, EXTRAS/NAME.m gets the test blocks
## of its tests (tests/NAME_test.m beside its help text, or the folder's
## test files when NAME has none of its own), after the helpers they call
## (check_errors, probe_stderr, ...) as test functions, and one demo block:
## the module's demo script, copied into DEMOS (the package's private
## folder: off the path and out of the lookfor index), or else the example of its
## help text. The package's pre_install appends EXTRAS/NAME.m to the
## installed NAME.m, so that "test NAME" and "demo NAME" work there.
##
## See also: pre_install, winnow_build.

function write_package_extras (root, extras, demos)
  saved = path ();
  addpath (root);
  mods = winnow_build ("-list");
  path (saved);
  ## The helpers the tests share: those of every module, and those of a
  ## group of modules (probes/common/tests).
  helpers = [glob(fullfile (root, "host", "tests", "octave", "*.m")); glob(fullfile (root, "*", "common", "tests", "*.m"))];
  mkdir (extras);
  mkdir (demos);
  for m = mods
    folder = fullfile (root, fileparts (m.help));
    tests = glob (fullfile (folder, "tests", [m.name "_test.m"]));
    if (isempty (tests))
      tests = glob (fullfile (folder, "tests", "*_test.m"));
    endif
    text = "";
    for t = tests(:)'
      text = [text sprintf("\n## The tests of %s, from %s.\n", m.name, t{1}(numel (root) + 2:end)) fileread(t{1})];
    endfor
    ## The helpers come first: a test block sees only the functions
    ## defined above it.
    for h = helpers(:)'
      [~, name] = fileparts (h{1});
      if (! isempty (strfind (text, [name " ("])))
        text = ["\n" test_function(h{1}) text];
      endif
    endfor
    text = [text "\n" demo_block(m, root, folder, demos)];
    fid = fopen (fullfile (extras, [m.name ".m"]), "w");
    fputs (fid, text);
    fclose (fid);
  endfor
endfunction

## A function file's function as a test block (%!function ... %!endfunction).
function block = test_function (file)
  lines = strsplit (fileread (file), "\n", "CollapseDelimiters", false);
  first = find (strncmp (lines, "function ", 9), 1);
  last = find (strcmp (strtrim (lines), "endfunction"), 1, "last");
  block = [strjoin(strcat ("%!", lines(first:last)), "\n") "\n"];
endfunction

## The demo block of module M: its demo script, or the example of its help.
function block = demo_block (m, root, folder, demos)
  script = [glob(fullfile (folder, "demo", ["demo_" m.name ".m"])); glob(fullfile (folder, ["demo_" m.name ".m"]))];
  if (! isempty (script))
    copyfile (script{1}, demos);
    code = {"## Its pictures go to winnow-demo in the temporary folder.",
            "demo_out = fullfile (tempdir (), \"winnow-demo\");",
            "mkdir (demo_out);",
            sprintf("source (fullfile (fileparts (file_in_loadpath (\"winnow.m\")), \"private\", \"demo_%s.m\"));", m.name)};
  else
    help = strsplit (fileread (fullfile (root, m.help)), "\n");
    at = find (strcmp (help, "## Example"), 1);
    code = {};
    for k = at + 1:numel (help)
      if (! strncmp (help{k}, "##   ", 5))
        break;
      endif
      code{end + 1} = help{k}(6:end);
    endfor
    code = [{sprintf("## The example of help %s.", m.name)}, code];
  endif
  block = ["%!demo\n" strjoin(cellfun (@(c) ["%! " c], code(:)', "UniformOutput", false), "\n") "\n"];
endfunction
