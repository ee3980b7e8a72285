## demo_splinebend: bends a photograph through a few moved control points.
##
## Takes scikit-image's camera picture when it is installed (otherwise a
## generated checkerboard), holds the corners and the middles of the edges
## in place, moves four inner points, and writes
##   splinebend_input.png   the photograph
##   splinebend_output.png  the bent photograph
##   splinebend_pair.png    both side by side, control points marked
## to the directory demo_out (a variable), or the temporary directory.
## Run with the built modules on the path, e.g.
##   octave-cli --eval "addpath('build/octave'); demo_out='build/demo'; \
##                      source('warp/splinebend/demo_splinebend.m')"
## (source, not run: run would change into this folder, where the help file
## splinebend.m hides the module).

if (! exist ("demo_out", "var"))
  demo_out = tempdir ();
end
camera = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
if (exist (camera, "file"))
  grey = imread (camera);
  source = "camera.png from python3-skimage";
else
  [c, r] = meshgrid (1:512, 1:512);
  grey = uint8 (255 * xor (mod (floor (c / 32), 2), mod (floor (r / 32), 2)));
  source = "a generated checkerboard";
end
## splinebend wants a single rows-by-cols-by-3 image.
img = repmat (single (grey) / 255, [1 1 3]);
[rows, cols, ~] = size (img);

## Control points, x = column and y = row: corners and edge middles fixed,
## four inner points moved (in output coordinates P, their sources Q).
fixed = [1 cols 1 cols (cols+1)/2 (cols+1)/2 1 cols; 1 1 rows rows 1 rows (rows+1)/2 (rows+1)/2];
inner = [0.35 0.65 0.35 0.65; 0.35 0.35 0.65 0.65] .* [cols; rows];
shift = [30 -30 40 -20; 25 30 -35 -25];
P = single ([fixed, inner]);
Q = single ([fixed, inner + shift]);
tic;
console = evalc ("out = splinebend (img, P, Q, single (1));");
t = toc;
printf ("%s, %d x %d, %d control points (4 moved by up to %d pixels): %.0f ms\n", source, rows, cols, ...
        columns (P), max (abs (shift(:))), 1000 * t);
printf ("the module's console:\n%s", console);

pair = [img(:,:,1), ones(rows, 8, "single"), out(:,:,1)];
for k = 1:columns (P)
  q = round (double (Q(:,k)));  p = round (double (P(:,k)));
  pair(max (1, q(2)-2):min (rows, q(2)+2), max (1, q(1)-2):min (cols, q(1)+2)) = 1;
  pc = p(1) + cols + 8;
  pair(max (1, p(2)-2):min (rows, p(2)+2), max (cols+9, pc-2):min (2*cols+8, pc+2)) = 1;
end
files = {fullfile(demo_out, "splinebend_input.png"), fullfile(demo_out, "splinebend_output.png"), ...
         fullfile(demo_out, "splinebend_pair.png")};
imwrite (img, files{1});
imwrite (out, files{2});
imwrite (pair, files{3});
printf ("wrote %s\n", strjoin (files, ", "));
