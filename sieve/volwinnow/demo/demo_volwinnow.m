## SPDX-License-Identifier: BSD-3-Clause

## demo_volwinnow: the volume sieve at work on a generated microscopy stack.
##
## Makes a stack of 24 slices of 160 x 160 (bright cells of several sizes,
## blurred, with speckle noise), with slices 4 pixel widths apart, and
## sieves it in one call at meshes 20, 400 and 8000 with 'm' (both maxima
## and minima). Writes labelled contact sheets of slices 6, 12 and 18:
##   volwinnow_slices.png   rows: the input, then the stack sieved at each
##                          mesh; columns: the three slices
##   volwinnow_band.png     what each step removed, the same slices
##                          (grey 128 = nothing, light = cut down, dark = filled)
## and prints, for each mesh, how many voxels it changed. The sheets are put
## together by ImageMagick's montage (tools/winnow_demo_sheet.m); without
## it they are skipped with a note.
##
## The output directory is the variable demo_out when it exists, otherwise
## volwinnow-demo in the temporary directory. Run with the built modules on
## the path, e.g.
##   octave-cli --eval "addpath('build/octave', 'tools'); demo_out='build/demo'; \
##                      run('sieve/volwinnow/demo/demo_volwinnow.m')"

if (! exist ("demo_out", "var"))
  demo_out = fullfile (tempdir (), "volwinnow-demo");
end
if (! isfolder (demo_out))
  mkdir (demo_out);
end

M = 160; N = 160; D = 24; R = 4;
saved = {rand("state"), randn("state")};
rand ("state", 11);
randn ("state", 11);
[x, y, z] = ndgrid (1:M, 1:N, (1:D) * R);   # z in pixel widths: slices R apart
f = 30 * ones (M, N, D);
for k = 1:140
  c = [rand() * M, rand() * N, rand() * D * R];
  r = 3 + 12 * rand () ^ 2;
  inside = (x - c(1)) .^ 2 + (y - c(2)) .^ 2 + (z - c(3)) .^ 2 < r ^ 2;
  f(inside) = max (f(inside), 80 + 150 * rand ());
end
## Blur within the slices (a 5 x 5 box twice), then speckle noise.
box = ones (5) / 25;
for s = 1:D
  f(:, :, s) = conv2 (conv2 (f(:, :, s), box, "same"), box, "same");
end
stack = uint8 (min (max (f + 25 * randn (M, N, D), 0), 255));
rand ("state", saved{1});
randn ("state", saved{2});

meshes = [20 400 8000];
l = cell (1, 3);
b = cell (1, 3);
[l{:}] = volwinnow (stack, [D R], meshes, 'mmm' + 0, 1:3, 'l');
[b{:}] = volwinnow (stack, [D R], meshes, 'mmm' + 0, 1:3, 'b');
printf ("stack %d x %d x %d, slices %d apart; a voxel pair across slices weighs %d more\n", M, N, D, R, R - 1);
for k = 1:3
  printf ("  mesh %5d: %6d voxels changed by this step, %3d grey levels left\n", meshes(k), nnz (b{k}), numel (unique (l{k})));
end

## Two labelled contact sheets of slices 6, 12 and 18 (shown at twice
## their size): rows are the input and the stack after each mesh, or what
## each step removed; columns are the slices. Each row starts with its name.
show = [6 12 18];
big = @(a) kron (a, ones (2));
slice = @(v, s) v(:, (s - 1) * N + (1:N));
heading = @(lines) winnow_demo_text (2 * M, 130, lines, 15);
tiles = {};
rows_of = [{reshape(double(stack), M, N * D)}, l];
names = {{"input"}, {"sieved at", "mesh 20"}, {"sieved at", "mesh 400"}, {"sieved at", "mesh 8000"}};
for i = 1:4
  pic = heading (names{i});
  tiles(end + 1, :) = {pic, ""};
  for j = 1:3
    pic = uint8 (big (slice (rows_of{i}, show(j))));
    tiles(end + 1, :) = {pic, sprintf("slice %d", show(j))};
  end
end
files = {fullfile(demo_out, "volwinnow_slices.png"), fullfile(demo_out, "volwinnow_band.png")};
title = sprintf ("volwinnow on a %d x %d x %d stack, filter m\\nrows: the input and each mesh; columns: slices", M, N, D);
shown = {};
if (winnow_demo_sheet (files{1}, tiles, 4, title))
  shown(end + 1, :) = {files{1}, "the input and the stack sieved at meshes 20, 400 and 8000 (rows), slices 6, 12 and 18 (columns)"};
end
tiles = {};
lo = [0 meshes(1:end-1)];
for i = 1:3
  pic = heading ({"removed by", sprintf("mesh %d", lo(i)), sprintf("to %d", meshes(i))});
  tiles(end + 1, :) = {pic, ""};
  for j = 1:3
    pic = uint8 (min (max (big (128 + 2 * slice (b{i}, show(j))), 0), 255));
    tiles(end + 1, :) = {pic, sprintf("slice %d", show(j))};
  end
end
title = ["volwinnow: what each step removed (rows), slices (columns)\\n" ...
         "grey 128 = nothing, light = maxima cut down, dark = minima filled in (gain x2)"];
if (winnow_demo_sheet (files{2}, tiles, 4, title))
  shown(end + 1, :) = {files{2}, "what each of the three steps removed (rows), the same slices (columns); grey 128 = nothing"};
end
winnow_demo_list (shown);
