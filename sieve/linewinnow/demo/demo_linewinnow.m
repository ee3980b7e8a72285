## SPDX-License-Identifier: BSD-3-Clause

## demo_linewinnow: the run-length line sieve on a scan line and on a picture.
##
## Prints how one noisy line loses its short extrema stage by stage, then
## sieves a photograph (scikit-image's camera picture when it is installed,
## otherwise a generated scene) along its columns and along a [3 2]
## staircase in one granulometry call each, and writes PNG pictures:
##   linewinnow_input.png                the image sieved
##   linewinnow_columns_mesh<m>.png      sieved along the columns to mesh m
##   linewinnow_staircase_mesh<m>.png    sieved along the [3 2] staircases to mesh m
##   linewinnow_contact_sheet.png        all of them at half size, labelled
## (the sheet by ImageMagick's montage, tools/winnow_demo_sheet.m), and
## names each file with one line of what it shows.
## The output directory is the variable demo_out when it exists, otherwise
## linewinnow-demo in the temporary directory. Run with the built modules on
## the path, e.g.
##   octave-cli --eval "addpath('build/octave', 'tools'); run('sieve/linewinnow/demo/demo_linewinnow.m')"

1;  # a script: the function below is its helper

function linewinnow_demo_run (demo_out)
  if (! isfolder (demo_out))
    mkdir (demo_out);
  end
  ## One line: stage 1 removes single pixels, stage 2 runs of up to 3 pixels.
  x = [10 10 14 10 10 3 3 12 12 12 4 20 9 9 9 9 2 2]';
  [l1, l2] = linewinnow (x, [1 0 0 1; 3 0 0 2], "ll", [numel(x) 0]);
  printf ("line         %s\n", num2str (x'));
  printf ("mesh 1       %s\n", num2str (l1'));
  printf ("mesh 3       %s\n", num2str (l2'));
  g = linewinnow (x, [3 0 0 1], "g", [numel(x) 0]);
  printf ("granules to mesh 3 (first pixel, length, amplitude):");
  printf (" [%d %d %+d]", g(:, 2:end));
  printf ("\n");

  camera = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
  if (exist (camera, "file"))
    img = double (imread (camera));
    img = img(:, :, 1);
  else
    [c, r] = meshgrid (1:256, 1:256);
    img = round (128 + 60 * sin (c / 9) .* cos (r / 13) + 40 * (mod (c + r, 32) < 3));
  end
  shown = {fullfile(demo_out, "linewinnow_input.png"), "the input, sieved below along its lines"};
  imwrite (uint8 (img), shown{1, 1});
  meshes = [3 10 30 100];
  opts = [meshes' zeros(4, 2) (1:4)'];
  half = @(a) uint8 (a(1:2:end, 1:2:end));
  tiles = {};
  for ori = {{"columns", [rows(img) 0], "along the columns"}, {"staircase", [3 2], "along [3 2] staircases"}}
    [name, ab, along] = ori{1}{:};
    l = cell (1, 4);
    tic;
    [l{:}] = linewinnow (img, opts, "llll", ab);
    t = toc;
    printf ("%s: %d x %d sieved to meshes %s in %.1f ms\n", name, rows (img), columns (img),
            mat2str (meshes), 1000 * t);
    tiles(end + 1, :) = {half(img), "input"};
    for k = 1:4
      file = fullfile (demo_out, sprintf ("linewinnow_%s_mesh%d.png", name, meshes(k)));
      imwrite (uint8 (l{k}), file);
      shown(end + 1, :) = {file, sprintf("sieved %s: every run of up to %d pixels that is a maximum or minimum merged", ...
                                         along, meshes(k))};
      tiles(end + 1, :) = {half(l{k}), sprintf("%s, mesh %d", along, meshes(k))};
    end
  end
  sheet = fullfile (demo_out, "linewinnow_contact_sheet.png");
  if (winnow_demo_sheet (sheet, tiles, 5, "linewinnow: the input sieved along its columns (top) and along [3 2] staircases (bottom)"))
    shown(end + 1, :) = {sheet, "contact sheet: the input, then each mesh, along columns (top) and staircases (bottom), labelled"};
  end
  winnow_demo_list (shown);
end

if (! exist ("demo_out", "var"))
  demo_out = fullfile (tempdir (), "linewinnow-demo");
end
linewinnow_demo_run (demo_out);
