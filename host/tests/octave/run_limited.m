## SPDX-License-Identifier: BSD-3-Clause
## text = run_limited (bytes, code): runs CODE in a child octave-cli whose
## address space is limited to BYTES (prlimit --as, as a user's ulimit -v
## limits a session), with this session's path, and returns what it
## printed on its standard output (its standard error, where Octave may
## add lines of its own on the way out, is dropped). An allocation the limit refuses
## fails there, never in the session that runs the tests.
function text = run_limited (bytes, code)
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  if (! exist (octave, "file"))
    octave = "octave-cli";
  endif
  setenv ("WINNOW_CHILD_PATH", path ());
  setenv ("WINNOW_CHILD_CODE", code);
  unwind_protect
    [~, text] = system (sprintf (["OPENBLAS_NUM_THREADS=1 prlimit --as=%d '%s' -q --norc --no-gui " ...
                                  "--no-window-system --eval 'path (getenv (\"WINNOW_CHILD_PATH\")); " ...
                                  "eval (getenv (\"WINNOW_CHILD_CODE\"))' 2>/dev/null"], bytes, octave));
  unwind_protect_cleanup
    unsetenv ("WINNOW_CHILD_PATH");
    unsetenv ("WINNOW_CHILD_CODE");
  end_unwind_protect
endfunction
