% SPDX-License-Identifier: BSD-3-Clause

% Runs the %!test blocks of one file with the built modules on the path.
% Usage: octave-cli -H -q --norc --no-gui run_octave_test.m DIR... FILE
args = argv ();
for k = 1:numel (args) - 1
  addpath (args{k});
end
file = args{end};
[n, nmax] = test (file, "quiet", stdout);
printf ("%s: %d of %d tests passed\n", file, n, nmax);
exit (n != nmax || nmax == 0);
