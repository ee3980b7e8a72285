## SPDX-License-Identifier: BSD-3-Clause

## On-demand benchmark of the timing probes, run from Octave:
##   octave-cli -H -q --norc --no-gui bench_matmul_rates.m OCTAVE_DIR OCTAVE_TEST_DIR
## (probes/run-benchmarks.sh BUILD passes the directories of a build tree).
##
## For square sizes 256, 1000 and 2000 it sets bench_matmul's rate next to
## the rate of Octave's own A*B on the same matrices in the same process,
## with the same repetition count (about 10^10 multiply-add steps per
## trial). Both use the one BLAS loaded into Octave. Each figure is the
## median of several interleaved trials. The goal: the probe's rate within
## 10 % of what the library delivers to Octave for sizes 1000 and up.

args = argv ();
for k = 1:numel (args)
  addpath (args{k});
end

function c = reps (g)
  ## The probe's repetition rule: trunc (10 / g), at least 1; 1 beyond int32.
  q = 10 / g;
  if (! (q < 2^31))
    c = 1;
  else
    c = max (fix (q), 1);
  end
end

printf ("BLAS in this process (shared by bench_matmul and A*B):\n");
info = blas_info ();
printf ("  core %s, %d threads\n  %s\n", info.corename, info.threads, info.config);
maps = fileread ("/proc/self/maps");
libs = unique (regexp (maps, '[^ \n]*lib(?:openblas|blas|lapack)[^ \n/]*\.so[^ \n]*', "match"));
printf ("  mapped: %s\n", strjoin (libs, ", "));
envs = {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE", "OPENBLAS_VERBOSE"};
for k = 1:numel (envs)
  v = getenv (envs{k});
  if (isempty (v)) v = "(unset)"; end
  printf ("  %s=%s\n", envs{k}, v);
end
printf ("  (the probe writes its time stamps to stderr; they are not shown here)\n\n");

## Octave's A*B makes a fresh, zero-filled result matrix before it calls
## dgemm, on the calling thread; the probe computes into one array made
## before its first stamp. The third column takes the time of zeros (n)
## (the same allocation and fill) off each A*B, which leaves what the library
## itself delivers to Octave. On a machine that other work keeps busy the
## spread (min..max) is wide: OpenBLAS splits each product over all its
## threads and waits for the slowest.
trials = 11;
printf ("%6s %5s %13s %13s %13s %8s %8s\n", "n", "reps", "bench_matmul", "Octave A*B", "A*B-zeros", "ratio", "ratio");
printf ("%6s %5s %13s %13s %13s %8s %8s\n", "", "", "Gsteps/s", "Gsteps/s", "Gsteps/s", "to A*B", "to lib");
for n = [256 1000 2000]
  A = rand (n);  B = rand (n);
  g = n^3 / 1e9;
  count = reps (g);
  ## Warm up both paths once (thread pool, first touch of the pages).
  [~, ~] = bench_matmul (A, B);
  C = A * B;
  probe = zeros (trials, 1);  octave = probe;  lib = probe;
  for t = 1:trials
    [C1, probe(t)] = bench_matmul (A, B);
    tic;
    for r = 1:count
      C = A * B;
    end
    tab = toc;
    tic;
    for r = 1:count
      Z = zeros (n);
    end
    tz = toc;
    octave(t) = count * g / tab;
    lib(t) = count * g / (tab - tz);
  end
  if (max (abs (C1(:) - C(:))) > 1e-9 * n)
    error ("bench_matmul and A*B disagree at n = %d", n);
  end
  ## Ratios are medians of the per-trial ratios: the trials are interleaved,
  ## so a change of machine load between trials cancels out.
  p = median (probe);  o = median (octave);  l = median (lib);
  printf ("%6d %5d %13.1f %13.1f %13.1f %8.3f %8.3f\n", n, count, p, o, l,
          median (probe ./ octave), median (probe ./ lib));
  printf ("%6s %5s %13s %13s %13s   (min..max of %d trials)\n", "", "",
          sprintf ("%.0f..%.0f", min (probe), max (probe)),
          sprintf ("%.0f..%.0f", min (octave), max (octave)),
          sprintf ("%.0f..%.0f", min (lib), max (lib)), trials);
end

printf ("\nLeast-squares probes, one call each (seconds, workspace, rank, status):\n");
n = 500;
A = rand (n);  B = rand (n, 1);
printf ("  bench_lsq     %dx%d: %s\n", n, n, mat2str (bench_lsq (A, B), 4));
printf ("  bench_lsq_svd %dx%d: %s\n", n, n, mat2str (bench_lsq_svd (A, B), 4));
