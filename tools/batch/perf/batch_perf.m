## SPDX-License-Identifier: BSD-3-Clause

## The batch over the cores against one worker, on the same 200 images:
## prints the time of each and the ratio. Run with areawinnow and
## winnow_batch on the path (bash tools/perf.sh BUILD batch); the
## environment variables BATCH_IMAGES and BATCH_SIZE change the number and
## side of the images (200, 512).
n = 200;  side = 512;
if (! isempty (getenv ("BATCH_IMAGES"))) n = str2double (getenv ("BATCH_IMAGES")); endif
if (! isempty (getenv ("BATCH_SIZE"))) side = str2double (getenv ("BATCH_SIZE")); endif
d = tempname ();  mkdir (d);
rand ("state", 1);
for i = 1:n
  # Smooth noise: regions of many sizes, as in photographs.
  img = conv2 (rand (side + 8), ones (9) / 81, "valid");
  imwrite (uint8 (255 * (img - min (img(:))) / (max (img(:)) - min (img(:)))), fullfile (d, sprintf ("i%04d.png", i)));
endfor
meshes = [10 100 1000];
cores = nproc ();
best = struct ("one", Inf, "all", Inf);
for rep = 1:2            # interleaved, best of two
  for w = [1 cores]
    out = tempname ();
    s = winnow_batch (d, out, meshes, "mmm", "l", "workers", w);
    assert (s.done, n);
    if (w == 1) best.one = min (best.one, s.seconds); else best.all = min (best.all, s.seconds); endif
    confirm_recursive_rmdir (false, "local");  rmdir (out, "s");
  endfor
endfor
printf ("\nwinnow_batch: %d images %dx%d, meshes %s, 'l'\n", n, side, side, mat2str (meshes));
printf ("  1 worker:   %6.2f s  (%.1f images/s)\n", best.one, n / best.one);
printf ("  %d workers: %6.2f s  (%.1f images/s)\n", cores, best.all, n / best.all);
printf ("  ratio: %.1fx on %d cores\n", best.one / best.all, cores);
confirm_recursive_rmdir (false, "local");  rmdir (d, "s");
