## SPDX-License-Identifier: BSD-3-Clause

## check_errors (cases): makes each call of CASES, a cell array with one row
## {code, identifier, message} per call, in the workspace of the caller (the
## test block, whose variables the code may use), and asserts that it ends
## with exactly that identifier and message, as a catch sees them. A call
## that does not fail shows as "(no error)".
function check_errors (cases)
  for k = 1:rows (cases)
    try
      evalin ("caller", [cases{k, 1} ";"]);
      got = {cases{k, 1}, "(no error)", ""};
    catch err
      got = {cases{k, 1}, err.identifier, err.message};
    end_try_catch
    assert (got, cases(k, :));
  endfor
endfunction
