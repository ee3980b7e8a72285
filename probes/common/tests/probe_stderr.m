## SPDX-License-Identifier: BSD-3-Clause

## err = probe_stderr (module, code)
## Runs code in a fresh Octave with the directory of module on the path and
## gives what it wrote to standard error (where the probes write their time
## stamps, outside Octave's own output). For the probes' test blocks.
function err = probe_stderr (module, code)
  dir = fileparts (which (module));
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  cmd = sprintf ("'%s' -H -q --norc --no-gui --no-window-system --eval \"addpath ('%s'); %s\" 2>&1 >/dev/null",
                 octave, dir, code);
  [status, err] = system (cmd);
  assert (status, 0);
endfunction
