## SPDX-License-Identifier: BSD-3-Clause

## Check the installed package as its user meets it: every function from it,
## its help, the overview, lookfor, and each function's tests and demo.
##
## Usage
##   check_installed (NAMES, FUNCTIONS, PREFIX)
##   check_installed (NAMES, FUNCTIONS, PREFIX, "tests")
##
## NAMES are the modules, FUNCTIONS the functions written in Octave that
## ship with them for users (not the demos' helpers); every one must come
## from the package under PREFIX. Each module is called once
## (winnow_smoke); "help winnow" lists every one, and lookfor finds each
## sieve once. With "tests", "test NAME" runs every test
## block of each function from the package (a test file two modules share
## once) and "demo NAME" its demo, which must not fail.
##
## See also: winnow_smoke.

function check_installed (names, functions, prefix, what)
  for name = [names, functions, {"winnow", "winnow_batch"}]
    assert (strncmp (which (name{1}), prefix, numel (prefix)), sprintf ("%s is not the package's", name{1}));
  endfor
  winnow_smoke (names);
  I = uint8 (reshape (0:59, 4, 5, 3));
  assert (facetbend_image (facetbend_image (I), "photo"), I);

  overview = evalc ("help winnow");
  for name = [names, functions, {"winnow_batch"}]
    assert (! isempty (regexp (overview, ['\n   ' name{1} ' +- '], "once")), sprintf ("help winnow does not list %s", name{1}));
  endfor
  found = lookfor ("sieve");
  for name = {"areawinnow", "areawinnow32", "extwinnow", "volwinnow", "volwinnow32", "linewinnow"}
    assert (sum (strcmp (found, name{1})), 1, sprintf ("lookfor sieve finds %s %d times", name{1}, sum (strcmp (found, name{1}))));
  endfor
  printf ("package: every function from the package, help winnow lists them, lookfor sieve finds each sieve once\n");

  if (nargin < 4 || ! strcmp (what, "tests"))
    return;
  endif
  done = {};
  for name = [names, functions]
    ## Two modules that share a test file (bench_lsq and bench_lsq_svd)
    ## both carry it: it runs once.
    from = regexp (fileread (file_in_loadpath ([name{1} ".m"])), '## The tests of \w+, from (\S+)\.', "tokens");
    from = strjoin (cellfun (@(c) c{1}, from, "UniformOutput", false), " ");
    if (! isempty (from) && any (strcmp (done, from)))
      printf ("package: test %s: the tests of %s, run above\n", name{1}, from);
      continue;
    endif
    done{end + 1} = from;
    [n, nmax] = test (name{1}, "quiet", stdout);
    assert (n == nmax && nmax > 0, sprintf ("test %s: %d of %d passed", name{1}, n, nmax));
    printf ("package: test %s: %d of %d passed\n", name{1}, n, nmax);
  endfor
  for name = names
    out = evalc (sprintf ("demo %s", name{1}));
    assert (isempty (regexp (out, [name{1} ' example \d+: failed'], "once")), sprintf ("demo %s failed:\n%s", name{1}, out));
    printf ("package: demo %s ran\n", name{1});
  endfor
endfunction
