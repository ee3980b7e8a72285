## SPDX-License-Identifier: BSD-3-Clause

## The help texts users read, all in one layout: a one-sentence first line,
## the headings in one order, error tables of message, identifier and when,
## "See also" naming functions that exist, every example running, the
## overview "help winnow" naming every function, and lookfor finding each
## sieve once. The error tables are checked against the errors the modules'
## own tests provoke: every identifier those tests see is in the table
## with its message.

%!function names = help_names ()
%!  ## The functions of the build folder (modules and the overview) and the
%!  ## batch function.
%!  files = glob (fullfile (fileparts (which ("winnow")), "*.m"));
%!  [~, names] = cellfun (@fileparts, files, "UniformOutput", false);
%!  names = [names(:)', {"winnow_batch"}];
%!endfunction

%!function root = source_root ()
%!  root = fileparts (fileparts (fileparts (fileparts (file_in_loadpath ("help_style_test.m")))));
%!endfunction

%!function [sections, order] = help_sections (name)
%!  ## The help text cut at its headings: a struct of the lines under each
%!  ## heading ("first" holds the first paragraph, "intro" what precedes
%!  ## the first heading after it), and the headings in the order found.
%!  lines = strsplit (get_help_text (name), "\n", "CollapseDelimiters", false);
%!  known = {"Usage", "Inputs", "Outputs", "Notes", "Errors", "Example", "See also", "References"};
%!  sections = struct ("first", {{}}, "intro", {{}});
%!  order = {};
%!  k = 1;
%!  while (k <= numel (lines) && ! isempty (strtrim (lines{k})))
%!    sections.first{end+1} = strtrim (lines{k});
%!    k++;
%!  endwhile
%!  field = "intro";
%!  for k = k:numel (lines)
%!    line = lines{k};
%!    blank_before = k == 1 || isempty (strtrim (lines{k - 1}));
%!    heading = regexp (line, '^ (?<name>[A-Z][a-z]+(?: [a-z]+)?)(?<rest>:.*)?$', "names");
%!    if (blank_before && ! isempty (heading) && any (strcmp (heading.name, known)))
%!      order{end+1} = heading.name;
%!      field = strrep (heading.name, " ", "_");
%!      sections.(field) = {};
%!      if (! isempty (heading.rest))
%!        sections.(field){end+1} = heading.rest(2:end);
%!      endif
%!    elseif (blank_before && ! isempty (heading) && numel (line) < 30 && ! strcmp (name, "winnow"))
%!      error ("help %s: unknown heading '%s'", name, strtrim (line));
%!    else
%!      sections.(field){end+1} = line;
%!    endif
%!  endfor
%!endfunction

%!function run_example (example_code__)
%!  ## An example runs in a workspace of its own.
%!  evalc (example_code__);
%!endfunction

%!function entries = error_table (name)
%!  ## The entries of the Errors section: {message, identifier, when} rows.
%!  [sections, ~] = help_sections (name);
%!  lines = sections.Errors;
%!  entries = cell (0, 3);
%!  k = 1;
%!  while (k <= numel (lines) && ! strncmp (lines{k}, '   "', 4))
%!    k++;
%!  endwhile
%!  while (k <= numel (lines))
%!    line = lines{k};
%!    if (isempty (strtrim (line)) && all (cellfun (@(l) isempty (strtrim (l)), lines(k:end))))
%!      break;
%!    endif
%!    assert (strncmp (line, '   "', 4), sprintf ("help %s: error table line '%s' starts no entry", name, line));
%!    message = strtrim (line);
%!    while (message(end) != '"')
%!      k++;
%!      message = [message " " strtrim(lines{k})];
%!    endwhile
%!    k++;
%!    id = strtrim (lines{k});
%!    assert (! isempty (regexp (lines{k}, '^     (winnow:\w+:\w+|Octave:[\w-]+|\(no identifier\))$', "once")),
%!            sprintf ("help %s: '%s' is not followed by an identifier", name, message));
%!    k++;
%!    when = {};
%!    while (k <= numel (lines) && strncmp (lines{k}, "     ", 5) && ! strncmp (lines{k}, '   "', 4))
%!      when{end+1} = strtrim (lines{k});
%!      k++;
%!    endwhile
%!    assert (! isempty (when), sprintf ("help %s: '%s' does not say when it occurs", name, message));
%!    entries(end+1, :) = {message(2:end-1), id, strjoin(when, " ")};
%!  endwhile
%!endfunction

%!test
%! ## One comment style: the help files hold "##" comments only.
%! for name = help_names ()
%!   text = fileread (file_in_loadpath ([name{1} ".m"]));
%!   assert (isempty (regexp (text, '(^|\n)\s*%(?!!)', "once")), sprintf ("%s.m has %% comments", name{1}));
%! endfor

%!test
%! ## The first paragraph is one plain sentence (not starting with the
%! ## function's name) that Octave's lookfor index keeps whole, then the
%! ## headings come in one order, with Usage, Example and See also in each.
%! known = {"Usage", "Inputs", "Outputs", "Notes", "Errors", "Example", "See also", "References"};
%! for name = help_names ()
%!   [sections, order] = help_sections (name{1});
%!   first = strjoin (sections.first, " ");
%!   assert (! isempty (regexp (first, '^[A-Z].*\.$', "once")), sprintf ("help %s: first line '%s'", name{1}, first));
%!   assert (isempty (regexp (first(1:end-1), '\.\s+[A-Z]', "once")), sprintf ("help %s: more than one sentence", name{1}));
%!   assert (! strncmpi (first, name{1}, numel (name{1}) + 1) || first(numel (name{1}) + 1) != " ",
%!           sprintf ("help %s: the first line repeats the name", name{1}));
%!   assert (numel (sections.first), 1, sprintf ("help %s: first sentence over several lines", name{1}));
%!   assert (numel (first) < 77, sprintf ("help %s: first line longer than lookfor's index keeps", name{1}));
%!   [~, at] = ismember (order, known);
%!   assert (all (diff (at) > 0), sprintf ("help %s: headings out of order: %s", name{1}, strjoin (order, ", ")));
%!   assert (all (ismember ({"Usage", "Example", "See also"}, order)), sprintf ("help %s: %s", name{1}, strjoin (order, ", ")));
%!   if (! strcmp (name{1}, "winnow"))
%!     assert (all (ismember ({"Inputs", "Outputs", "Errors"}, order)), sprintf ("help %s: %s", name{1}, strjoin (order, ", ")));
%!   endif
%! endfor

%!test
%! ## "See also" names only functions that exist, and every page points
%! ## back to the overview.
%! for name = help_names ()
%!   [sections, ~] = help_sections (name{1});
%!   see = strtrim (strsplit (regexprep (strjoin (sections.See_also, " "), '\.\s*$', ""), ","));
%!   for s = see
%!     assert (exist (s{1}) != 0, sprintf ("help %s: See also names %s, which does not exist", name{1}, s{1}));
%!   endfor
%!   assert (strcmp (name{1}, "winnow") || any (strcmp (see, "winnow")), sprintf ("help %s: no See also winnow", name{1}));
%! endfor

%!test
%! ## Every error table has the same layout: message, identifier (the
%! ## module's own), when.
%! for name = help_names ()
%!   if (strcmp (name{1}, "winnow"))
%!     continue;
%!   endif
%!   entries = error_table (name{1});
%!   assert (rows (entries) > 0, sprintf ("help %s: empty error table", name{1}));
%!   ids = entries(strncmp (entries(:, 2), "winnow:", 7), 2);
%!   assert (all (strncmp (ids, ["winnow:" name{1} ":"], numel (name{1}) + 8)), sprintf ("help %s: foreign identifiers", name{1}));
%! endfor

%!test
%! ## The tables against the modules' behaviour: every error the modules'
%! ## tests check (identifier and message) is in its module's table, or in
%! ## the table of the module it refers to ("Those of areawinnow ...").
%! tests = glob (fullfile (source_root (), {"sieve", "warp", "codec", "probes"}, "*", "tests", "*_test.m"));
%! seen = 0;
%! for t = tests(:)'
%!   text = fileread (t{1});
%!   cases = regexp (text, '%!\s+"[^"\n]*",\s*"(winnow:(\w+):\w+)",\s*"\2: ([^"\n]*)"', "tokens");
%!   for c = cases
%!     [id, module, message] = deal (c{1}{:});
%!     if (! exist ([module ".m"], "file"))
%!       continue;      # a test-only module
%!     endif
%!     entries = error_table (module);
%!     row = find (strcmp (entries(:, 2), id));
%!     if (isempty (row))
%!       [sections, ~] = help_sections (module);
%!       base = regexp (strjoin (sections.Errors, " "), 'Those of (\w+)', "tokens", "once");
%!       assert (! isempty (base), sprintf ("help %s: %s is not in the error table", module, id));
%!       entries = error_table (base{1});
%!       row = find (strcmp (entries(:, 2), strrep (id, [":" module ":"], [":" base{1} ":"])));
%!     endif
%!     assert (! isempty (row), sprintf ("help %s: %s is not in the error table", module, id));
%!     ## The message as the table gives it: "..." and "(...)" stand for any
%!     ## text, a "\n" for a line break (which Octave drops at the end).
%!     found = false;
%!     for r = row(:)'
%!       pattern = regexprep (regexptranslate ("escape", entries{r, 1}), '\\\(\\\.\\\.\\\.\\\)|\\\.\\\.\\\.', ".*");
%!       pattern = strrep (pattern, '\\n', '\n?');
%!       found = found || ! isempty (regexp (message, ['^' pattern '$'], "once"));
%!     endfor
%!     assert (found, sprintf ("help %s: %s reads \"%s\", not as the table says", module, id, message));
%!     seen++;
%!   endfor
%! endfor
%! assert (seen > 50);

%!test
%! ## Every example runs as it is printed (in a workspace of its own).
%! for name = help_names ()
%!   [sections, ~] = help_sections (name{1});
%!   code = strjoin (sections.Example, "\n");
%!   try
%!     run_example (code);
%!   catch err
%!     error ("help %s: the example fails: %s", name{1}, err.message);
%!   end_try_catch
%! endfor

%!test
%! ## The overview names every function, and "winnow" prints it.
%! overview = evalc ("help winnow");
%! for name = help_names ()
%!   assert (! isempty (regexp (overview, ['\n   ' name{1} ' +- '], "once")) || strcmp (name{1}, "winnow"),
%!           sprintf ("help winnow does not list %s", name{1}));
%! endfor
%! assert (strfind (evalc ("winnow"), "Connected-set sieves") > 0);

%!test
%! ## lookfor finds each sieve once under "sieve", and the area sieve under
%! ## the words of morphology.
%! sieves = {"areawinnow", "areawinnow32", "extwinnow", "volwinnow", "volwinnow32", "linewinnow"};
%! found = lookfor ("sieve");
%! for s = sieves
%!   assert (sum (strcmp (found, s{1})), 1, sprintf ("lookfor sieve finds %s %d times", s{1}, sum (strcmp (found, s{1}))));
%! endfor
%! assert (numel (unique (found)), numel (found));
%! for word = {"opening", "morphology", "granulometry"}
%!   found = lookfor (word{1});
%!   assert (all (ismember ({"areawinnow", "volwinnow"}, found)), sprintf ("lookfor %s", word{1}));
%! endfor
