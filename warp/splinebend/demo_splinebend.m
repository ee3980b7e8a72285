## SPDX-License-Identifier: BSD-3-Clause

## demo_splinebend: bends a photograph through a few moved control points.
##
## Takes scikit-image's camera picture when it is installed (otherwise a
## generated checkerboard), holds the corners and the middles of the edges
## in place, moves four inner points, and writes
##   splinebend_input.png   the photograph
##   splinebend_output.png  the bent photograph
##   splinebend_pair.png    both side by side, labelled: the control points
##                          as markers, and on the output arrows from each
##                          point's old position to its new one
## to the directory demo_out (a variable), or the temporary directory. The
## module's console lines (its sizes, lambda, the vertex count) are shown
## only with VERBOSE=1 in the environment (VERBOSE=1 make demo).
## Run with the built modules on the path, e.g.
##   octave-cli --eval "addpath('build/octave', 'tools'); demo_out='build/demo'; \
##                      source('warp/splinebend/demo_splinebend.m')"
## (source, not run: run would change into this folder, where the help file
## splinebend.m hides the module).

1;  # a script: the functions below are its helpers

## A ring of radius rad around (x, y).
function img = splinebend_demo_ring (img, x, y, rad, colour)
  a = linspace (0, 2 * pi, 48);
  for k = 1:numel (a) - 1
    img = winnow_demo_line (img, x + rad * cos (a(k)), y + rad * sin (a(k)), ...
                                x + rad * cos (a(k+1)), y + rad * sin (a(k+1)), colour, 2);
  end
end

## An arrow from (x0, y0) to (x1, y1), its head two strokes at the tip.
function img = splinebend_demo_arrow (img, x0, y0, x1, y1, colour)
  img = winnow_demo_line (img, x0, y0, x1, y1, colour, 3);
  back = atan2 (y0 - y1, x0 - x1);
  for turn = [-0.45 0.45]
    img = winnow_demo_line (img, x1, y1, x1 + 14 * cos (back + turn), y1 + 14 * sin (back + turn), colour, 3);
  end
end

if (! exist ("demo_out", "var"))
  demo_out = tempdir ();
end
verbose = strcmp (getenv ("VERBOSE"), "1");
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
if (verbose)
  printf ("the module's console:\n%s", console);
else
  printf ("(the module's console lines: run with VERBOSE=1)\n");
end

## The pair: the input with the control points where their pixels come
## from (Q), and the output with each point at its new place (P): the
## moved ones with an arrow from their old position, the fixed ones as a
## ring alone.
fixedColour = [0.2 0.9 1];  movedColour = [1 0.85 0];  arrowColour = [1 0.2 0.2];
left = repmat (img(:,:,1), [1 1 3]);
right = repmat (out(:,:,1), [1 1 3]);
moved = any (abs (double (P) - double (Q)) > 0.5, 1);
for k = 1:columns (P)
  colour = fixedColour;
  if (moved(k))
    colour = movedColour;
    ## From a dot at the old position to the ring around the new one.
    d = double (P(:,k) - Q(:,k));
    tip = double (P(:,k)) - 9 * d / norm (d);
    right = splinebend_demo_arrow (right, Q(1,k), Q(2,k), tip(1), tip(2), arrowColour);
    right = winnow_demo_line (right, Q(1,k), Q(2,k), Q(1,k), Q(2,k), arrowColour, 7);
  end
  left = splinebend_demo_ring (left, Q(1,k), Q(2,k), 7, colour);
  right = splinebend_demo_ring (right, P(1,k), P(2,k), 7, colour);
end
files = {fullfile(demo_out, "splinebend_input.png"), fullfile(demo_out, "splinebend_output.png"), ...
         fullfile(demo_out, "splinebend_pair.png")};
imwrite (img, files{1});
imwrite (out, files{2});
shown = {files{1}, sprintf("the input, %s", source); files{2}, "the bent output"};
tiles = {left, "input: control points at their sources Q (yellow: moved, blue: held)"; ...
         right, "output: arrows from each moved point's old position (Q, dot) to its new one (P)"};
if (winnow_demo_sheet (files{3}, tiles, 2, "splinebend: a thin-plate spline through 12 control points, 4 of them moved"))
  shown(end + 1, :) = {files{3}, "input and output side by side, the control points marked and their moves drawn as arrows"};
end
winnow_demo_list (shown);
