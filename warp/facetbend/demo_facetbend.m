## SPDX-License-Identifier: BSD-3-Clause

## demo_facetbend: bends a photograph through a wavy triangle mesh.
##
## Takes scikit-image's camera picture (a generated scene when it is not
## installed), warps it with facetbend through a 16 x 16 grid whose points
## are moved along sine waves, and writes
##   facetbend_input.png   the photograph
##   facetbend_wavy.png    the bent photograph
##   facetbend_mesh.png    both side by side, labelled, with the grid drawn
##                         on the input and the bent grid on the output
## to the directory in the variable demo_out (default: the temporary
## directory), naming each with one line of what it shows. The photograph
## goes to facetbend as the interleaved raster it reads, and comes back,
## through facetbend_image.
if (! exist ("demo_out", "var"))
  demo_out = tempdir ();
end
camera = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
if (exist (camera, "file"))
  I = imread (camera);
else
  [x, y] = meshgrid (1:512);
  I = uint8 (127 + 120 * sin (x / 17) .* cos (y / 23));
end
if (ndims (I) == 2)
  I = repmat (I, [1 1 3]);
end
[h, w, ~] = size (I);
n = 16;
[gx, gy] = meshgrid (linspace (0, w, n + 1), linspace (0, h, n + 1));
inner = gx > 0 & gx < w & gy > 0 & gy < h;
bx = gx + inner .* (10 * sin (2 * pi * gy / h * 2));
by = gy + inner .* (10 * sin (2 * pi * gx / w * 2));
vin = zeros (2, 6 * n * n, "single");
vout = vin;
k = 0;
for r = 1:n
  for c = 1:n
    idx = sub2ind (size (gx), [r r r+1 r r+1 r+1], [c c+1 c+1 c c+1 c]);
    vin(:, k + (1:6)) = [gx(idx); gy(idx)];
    vout(:, k + (1:6)) = [bx(idx); by(idx)];
    k += 6;
  end
end
img = facetbend_image (I);   # the photograph as the interleaved raster facetbend reads
tic;
out = facetbend (img, vin, vout);
t = toc;
J = facetbend_image (out, "photo");   # and back
files = {fullfile(demo_out, "facetbend_input.png"), fullfile(demo_out, "facetbend_wavy.png"), ...
         fullfile(demo_out, "facetbend_mesh.png")};
imwrite (I, files{1});
imwrite (J, files{2});
printf ("%d x %d photograph through %d triangles in %.1f ms\n", w, h, size (vin, 2) / 3, 1000 * t);
shown = {files{1}, "the input photograph"; ...
         files{2}, sprintf("the photograph bent through a %d x %d grid whose inner points follow sine waves", n, n)};
## The grid lines on both (a pixel's centre is half a pixel from its
## corner, where facetbend's coordinates count from).
left = double (I) / 255;  right = double (J) / 255;
lineColour = [1 0.85 0];
for i = 1:n + 1
  for j = 1:n
    left = winnow_demo_line (left, gx(i,j) + 0.5, gy(i,j) + 0.5, gx(i,j+1) + 0.5, gy(i,j+1) + 0.5, lineColour, 1);
    left = winnow_demo_line (left, gx(j,i) + 0.5, gy(j,i) + 0.5, gx(j+1,i) + 0.5, gy(j+1,i) + 0.5, lineColour, 1);
    right = winnow_demo_line (right, bx(i,j) + 0.5, by(i,j) + 0.5, bx(i,j+1) + 0.5, by(i,j+1) + 0.5, lineColour, 1);
    right = winnow_demo_line (right, bx(j,i) + 0.5, by(j,i) + 0.5, bx(j+1,i) + 0.5, by(j+1,i) + 0.5, lineColour, 1);
  end
end
tiles = {left, sprintf("input with the %d x %d grid (each square two triangles)", n, n); ...
         right, "output: each triangle carried onto its place in the bent grid"};
if (winnow_demo_sheet (files{3}, tiles, 2, "facetbend: a piecewise-affine warp through a triangle mesh"))
  shown(end + 1, :) = {files{3}, "input and output side by side, the grid and the bent grid drawn on them"};
end
winnow_demo_list (shown);
