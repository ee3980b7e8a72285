## SPDX-License-Identifier: BSD-3-Clause
## check_warnings (cases): evaluates each expression of CASES, a cell array
## with one row {code, identifier, result} per call, in the workspace of the
## caller, and asserts that it warns with exactly that identifier (the
## warning, turned into an error, ends the call with it), that the
## identifier silences it (with the warning off the call shows no warning
## at all), and that it then gives RESULT. An empty identifier: the call
## shows no warning and gives RESULT.
function check_warnings (cases)
  for k = 1:rows (cases)
    [code, id, expected] = cases{k, :};
    if (! isempty (id))
      state = warning ("error", id);
      try
        evalin ("caller", [code ";"]);
        got = "(no warning)";
      catch err
        got = err.identifier;
      end_try_catch
      warning (state);
      assert ({code, got}, {code, id});
      state = warning ("off", id);
    endif
    lastwarn ("");
    unwind_protect
      y = evalin ("caller", code);
    unwind_protect_cleanup
      if (! isempty (id))
        warning (state);
      endif
    end_unwind_protect
    assert ({code, lastwarn()}, {code, ""});
    assert (y, expected);
  endfor
endfunction
