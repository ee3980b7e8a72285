## SPDX-License-Identifier: BSD-3-Clause

## demo_areawinnow: the area sieve at work on a photograph.
##
## Sieves a grey-level photograph (scikit-image's camera picture when it is
## installed, otherwise a generated scene) at increasing meshes in one
## granulometry call and writes PNG pictures:
##   areawinnow_input.png                the image sieved
##   areawinnow_sieved_<k>_mesh<m>.png   the image with every extremal region
##                                       of up to m pixels removed
##   areawinnow_band_<k>_<m0>_<m1>.png   what the step from mesh m0 to m1
##                                       removed (grey 128 = nothing; light =
##                                       maxima cut down, dark = minima filled)
##   areawinnow_contact_sheet.png        every tile labelled: top row the
##                                       input and the sieved images, bottom
##                                       row a legend and the band-pass images
##                                       with their gains
##   areawinnow_granulometry.png         the granulometry curve: granules
##                                       removed, and pixels changed, by each
##                                       step of 17 meshes from 1 to 65536
##                                       (log axis)
##
## The contact sheet is put together by ImageMagick's montage (through
## tools/winnow_demo_sheet.m) and the curve drawn by Octave's gnuplot
## toolkit (tools/packages/demo.txt installs them); without them those two
## pictures are skipped with a note.
##
## The output directory is the variable demo_out when it exists, otherwise
## the first command-line argument, otherwise areawinnow-demo in the
## temporary directory. Run with the built modules on the path, e.g.
##   octave-cli --eval "addpath('build/octave', 'tools'); demo_out='build/demo'; \
##                      run('sieve/areawinnow/demo/demo_areawinnow.m')"

1;  # a script: the functions below are its helpers

## Band-pass images for display, each with its own gain: 128 is "nothing
## removed", and the 99.5th percentile of |difference| maps to 120 grey levels.
function [pic, gain] = areawinnow_demo_band (b)
  mags = sort (abs (double (b(b != 0))));
  gain = 1;
  if (! isempty (mags))
    gain = 120 / max (1, mags(ceil (0.995 * numel (mags))));
  end
  pic = uint8 (min (max (round (128 + gain * double (b)), 0), 255));
end

## The granulometry curve: the granules each step removes (a granule is one
## extremal region merged away; nested ones count each time) and the pixels
## whose value the step changed.
function ok = areawinnow_demo_curve (file, img, meshes, what)
  ok = false;
  if (! any (strcmp (available_graphics_toolkits (), "gnuplot")) || system ("command -v gnuplot >/dev/null 2>&1") != 0)
    return;
  end
  L = numel (meshes);
  g = cell (1, L);
  [g{:}] = areawinnow (img, meshes, repmat ("m", 1, L), 1:L, "g");
  count = cellfun (@(s) numel (s.area), g);
  b = cell (1, L);
  [b{:}] = areawinnow (img, meshes, repmat ("m", 1, L), 1:L, "b");
  changed = cellfun (@nnz, b);
  warning ("off", "Octave:gnuplot-graphics");
  graphics_toolkit ("gnuplot");
  f = figure ("visible", "off");
  subplot (2, 1, 1);
  semilogx (meshes, count, "-o");
  grid on;
  ylabel ("granules removed");
  title (sprintf ("Granulometry of %s (filter 'm', 4-connected)", what));
  subplot (2, 1, 2);
  semilogx (meshes, changed, "-o");
  grid on;
  xlabel ("mesh (area in pixels)");
  ylabel ("pixels changed");
  print (f, file, "-dpng", "-S900,640");
  close (f);
  ok = true;
end

## Flat zones of an image: the roots of areawinnow's region table at mesh 0.
function n = areawinnow_demo_zones (a)
  v = areawinnow (a, 0, "m", 1, "v");
  n = nnz (v.root_PicElementPtr < 0);
end

function areawinnow_demo_run (demo_out)
  if (! isfolder (demo_out))
    mkdir (demo_out);
  end
  camera = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
  if (exist (camera, "file"))
    img = imread (camera);
    if (ndims (img) == 3)
      img = img(:, :, 1);
    end
    source = "camera.png from python3-skimage";
  else
    ## A scene with structure at several scales: smooth shading, discs of
    ## several sizes, a fine texture and some pixel noise.
    [x, y] = meshgrid (1:512, 1:512);
    scene = 90 + 60 * sin (x / 90) .* cos (y / 70);
    saved = rand ("state");
    rand ("state", 7);
    for r = [40 20 10 5 2]
      for k = 1:round (800 / r)
        cx = 1 + rand () * 511; cy = 1 + rand () * 511;
        scene((x - cx).^2 + (y - cy).^2 <= r^2) += (rand () > 0.5) * 120 - 60;
      end
    end
    scene += 12 * (mod (floor (x / 3) + floor (y / 3), 2) - 0.5);
    scene += 20 * (rand (512) - 0.5);
    rand ("state", saved);
    img = uint8 (min (max (round (scene), 0), 255));
    source = "a generated scene";
  end

  meshes = [4 40 400 4000 40000];
  L = numel (meshes);

  ## One granulometry call: the image sieved at every mesh ...
  sieved = cell (1, L);
  tic;
  [sieved{:}] = areawinnow (img, meshes, repmat ("m", 1, L), 1:L, "l");
  t_sieve = toc;
  ## ... and the band-pass images of the same steps (what each step removed).
  bands = cell (1, L);
  tic;
  [bands{:}] = areawinnow (img, meshes, repmat ("m", 1, L), 1:L, "b");
  t_bands = toc;

  ## The band-pass output is exactly the difference of consecutive sieved images.
  previous = int16 (img);
  for k = 1:L
    assert (isequal (bands{k}, previous - int16 (sieved{k})));
    previous = int16 (sieved{k});
  end

  ## Every picture with one line saying what it shows.
  shown = {};
  imwrite (img, fullfile (demo_out, "areawinnow_input.png"));
  shown(end + 1, :) = {fullfile(demo_out, "areawinnow_input.png"), sprintf("the input, %s", source)};
  lo = 0;
  band_pics = cell (1, L);
  gains = zeros (1, L);
  for k = 1:L
    name = sprintf ("areawinnow_sieved_%d_mesh%d.png", k, meshes(k));
    imwrite (sieved{k}, fullfile (demo_out, name));
    shown(end + 1, :) = {fullfile(demo_out, name), ...
                         sprintf("sieved at mesh %d: every extremum of up to %d pixels removed", meshes(k), meshes(k))};
    [band_pics{k}, gains(k)] = areawinnow_demo_band (bands{k});
    name = sprintf ("areawinnow_band_%d_%d_%d.png", k, lo, meshes(k));
    imwrite (band_pics{k}, fullfile (demo_out, name));
    shown(end + 1, :) = {fullfile(demo_out, name), ...
                         sprintf("what the step from mesh %d to %d removed, grey 128 = nothing, gain x%.1f", ...
                                 lo, meshes(k), gains(k))};
    lo = meshes(k);
  end

  ## Contact sheet at half size: input and sieved images above; the legend
  ## and the band-pass images below, each labelled.
  half = @(a) uint8 (round ((double (a(1:2:end-1, 1:2:end-1)) + double (a(2:2:end, 1:2:end-1)) ...
                             + double (a(1:2:end-1, 2:2:end)) + double (a(2:2:end, 2:2:end))) / 4));
  small = half (img);
  legend = winnow_demo_text (rows (small), columns (small), ...
             {"Top: the image sieved", "at each mesh.", "", "Bottom: what each step", "removed (band-pass):", ...
              "grey 128 = nothing removed,", "light = maxima cut down,", "dark = minima filled in.", ...
              "Each band has its own", "gain (x, in its label)."});
  tiles = {small, "input"};
  for k = 1:L
    tiles(end + 1, :) = {half(sieved{k}), sprintf("sieved, mesh %d", meshes(k))};
  end
  tiles(end + 1, :) = {legend, "legend"};
  lo = 0;
  for k = 1:L
    tiles(end + 1, :) = {half(band_pics{k}), sprintf("removed %d-%d, gain x%.1f", lo, meshes(k), gains(k))};
    lo = meshes(k);
  end
  sheet = fullfile (demo_out, "areawinnow_contact_sheet.png");
  if (winnow_demo_sheet (sheet, tiles, L + 1, sprintf ("areawinnow on %s, filter m, 4-connected", source)))
    shown(end + 1, :) = {sheet, "contact sheet: sieved images above, band-pass images below, labelled"};
  end
  curve = fullfile (demo_out, "areawinnow_granulometry.png");
  if (areawinnow_demo_curve (curve, img, 2 .^ (0:16), source))
    shown(end + 1, :) = {curve, "granulometry curve: granules removed and pixels changed per step, log mesh axis"};
  else
    printf ("  (no granulometry curve: gnuplot is not installed)\n");
  end

  printf ("areawinnow demo: %s, %d x %d pixels, meshes %s\n", source, rows (img), columns (img), mat2str (meshes));
  printf ("  sieved at %d meshes in one call: %.1f ms; band-pass images: %.1f ms\n", L, 1000 * t_sieve, 1000 * t_bands);
  printf ("  flat zones (4-connected): input %d", areawinnow_demo_zones (img));
  printf (", mesh %d: %d", [meshes; cellfun(@areawinnow_demo_zones, sieved)]);
  printf ("\n");
  winnow_demo_list (shown);
end

## The pictures go to demo_out; nothing else is left in the caller's workspace.
if (exist ("demo_out", "var"))
  areawinnow_demo_run (demo_out);
else
  ## "octave-cli demo_areawinnow.m OUTDIR" passes OUTDIR as the only argument;
  ## with --eval the arguments are Octave's own options.
  if (! isempty (argv ()) && ! any (strcmp (argv (), "--eval")))
    areawinnow_demo_run (argv (){1});
  else
    areawinnow_demo_run (fullfile (tempdir (), "areawinnow-demo"));
  end
end
