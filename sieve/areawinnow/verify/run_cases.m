% SPDX-License-Identifier: BSD-3-Clause

% Runs a batch of calls of a planar sieve module saved by casegen.py and
% saves what came back.
% Usage: octave-cli run_cases.m OCTAVE_MODULE_DIR CASES.mat RESULTS.mat [MODULE]
%   MODULE:      areawinnow (default), extwinnow or areawinnow32
%   CASES.mat:   cases (1 x n cell, each a cell of arguments), nouts (1 x n)
%   RESULTS.mat: res (1 x n cell of output cells), err (1 x n cell of
%                messages, '' where the call succeeded)
1;
function y = deep_copy (x)
  if (ischar (x))
    y = char (double (x));
  else
    y = x + zeros (size (x), class (x));
  end
end

args = argv ();
addpath (args{1});
module = "areawinnow";
if (numel (args) >= 4)
  module = args{4};
end
load (args{2});
n = numel (cases);
res = cell (1, n);
err = cell (1, n);
for i = 1:n
  a = cases{i};
  k = nouts(i);
  out = cell (1, k);
  ## deep copies (not shared storage) to see whether the call wrote into its inputs
  before = cellfun (@deep_copy, a, "UniformOutput", false);
  printf ("case %d\n", i);   # the last line shows which call did not return
  fflush (stdout);
  try
    if (k == 0)
      feval (module, a{:});
    else
      [out{:}] = feval (module, a{:});
    end
    err{i} = '';
  catch e
    err{i} = e.message;
    out = {};
  end
  if (! isequaln (before, a))
    err{i} = "the call changed one of its inputs";
  end
  res{i} = out;
end
save ('-v7', args{3}, 'res', 'err');
