## demo_volwinnow: the volume sieve at work on a generated microscopy stack.
##
## Makes a stack of 24 slices of 160 x 160 (bright cells of several sizes,
## blurred, with speckle noise), with slices 4 pixel widths apart, and
## sieves it in one call at meshes 20, 400 and 8000 with 'm' (both maxima
## and minima). Writes PNG pictures of slices 6, 12 and 18:
##   volwinnow_slices.png   rows: the input, then the stack sieved at each
##                          mesh; columns: the three slices
##   volwinnow_band.png     what each step removed, the same slices
##                          (grey 128 = nothing, light = cut down, dark = filled)
## and prints, for each mesh, how many voxels it changed.
##
## The output directory is the variable demo_out when it exists, otherwise
## volwinnow-demo in the temporary directory. Run with the built modules on
## the path, e.g.
##   octave-cli --eval "addpath('build/octave'); demo_out='build/demo'; \
##                      run('sieve/volwinnow/demo/demo_volwinnow.m')"

if (! exist ("demo_out", "var"))
  demo_out = fullfile (tempdir (), "volwinnow-demo");
end
if (! isfolder (demo_out))
  mkdir (demo_out);
end

M = 160; N = 160; D = 24; R = 4;
saved = rand ("state");
rand ("state", 11);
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
rand ("state", saved);

meshes = [20 400 8000];
l = cell (1, 3);
b = cell (1, 3);
[l{:}] = volwinnow (stack, [D R], meshes, 'mmm' + 0, 1:3, 'l');
[b{:}] = volwinnow (stack, [D R], meshes, 'mmm' + 0, 1:3, 'b');
printf ("stack %d x %d x %d, slices %d apart; a voxel pair across slices weighs %d more\n", M, N, D, R, R - 1);
for k = 1:3
  printf ("  mesh %5d: %6d voxels changed by this step, %3d grey levels left\n", meshes(k), nnz (b{k}), numel (unique (l{k})));
end

show = [6 12 18];
strips = [{reshape(double(stack), M, N * D)}, l];
sheet = zeros (4 * M, 3 * N);
band = zeros (3 * M, 3 * N);
for i = 1:4
  for j = 1:3
    cols = (show(j) - 1) * N + (1:N);
    sheet((i - 1) * M + (1:M), (j - 1) * N + (1:N)) = strips{i}(:, cols);
    if i <= 3
      g = b{i}(:, cols);
      band((i - 1) * M + (1:M), (j - 1) * N + (1:N)) = 128 + 2 * g;
    end
  end
end
imwrite (uint8 (sheet), fullfile (demo_out, "volwinnow_slices.png"));
imwrite (uint8 (min (max (band, 0), 255)), fullfile (demo_out, "volwinnow_band.png"));
printf ("pictures: %s\n", fullfile (demo_out, "volwinnow_{slices,band}.png"));
