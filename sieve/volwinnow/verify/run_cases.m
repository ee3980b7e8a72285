## SPDX-License-Identifier: BSD-3-Clause

## Runs the calls of a case file through volwinnow (or volwinnow32) and saves
## every output or error message.
## octave-cli run_cases.m MODULE_DIR CASES.mat RESULTS.mat FUNCTION
args = argv ();
addpath (args{1});
c = load (args{2});  # n, and per case k: vol_k, depth_k, meshes_k, filters_k, slots_k, type_k, nout_k
fn = str2func (args{4});
res = struct ();
for k = 1:c.n
  p = @(name) c.(sprintf ("%s_%d", name, k));
  nout = p ("nout");
  outs = cell (1, nout);
  res.(sprintf ("err_%d", k)) = "";
  try
    [outs{:}] = fn (p ("vol"), p ("depth"), p ("meshes"), p ("filters"), p ("slots"), p ("type"));
  catch e
    res.(sprintf ("err_%d", k)) = e.message;
  end
  for j = 1:nout
    res.(sprintf ("out_%d_%d", k, j)) = outs{j};
  end
end
save ("-v7", args{3}, "-struct", "res");
