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
##   areawinnow_contact_sheet.png        top row input and sieved images,
##                                       bottom row the band-pass images
##
## The output directory is the variable demo_out when it exists, otherwise
## the first command-line argument, otherwise areawinnow-demo in the
## temporary directory. Run with the built modules on the path, e.g.
##   octave-cli --eval "addpath('build/octave'); demo_out='build/demo'; \
##                      run('sieve/areawinnow/demo_areawinnow.m')"

1;  # a script: the functions below are its helpers

## Band-pass images for display, each with its own gain: 128 is "nothing
## removed", and the 99.5th percentile of |difference| maps to 120 grey levels.
function pic = areawinnow_demo_band (b)
  mags = sort (abs (double (b(b != 0))));
  gain = 1;
  if (! isempty (mags))
    gain = 120 / max (1, mags(ceil (0.995 * numel (mags))));
  end
  pic = uint8 (min (max (round (128 + gain * double (b)), 0), 255));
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

  files = {};
  files{end+1} = fullfile (demo_out, "areawinnow_input.png");
  imwrite (img, files{end});
  lo = 0;
  band_pics = cell (1, L);
  for k = 1:L
    files{end+1} = fullfile (demo_out, sprintf ("areawinnow_sieved_%d_mesh%d.png", k, meshes(k)));
    imwrite (sieved{k}, files{end});
    band_pics{k} = areawinnow_demo_band (bands{k});
    files{end+1} = fullfile (demo_out, sprintf ("areawinnow_band_%d_%d_%d.png", k, lo, meshes(k)));
    imwrite (band_pics{k}, files{end});
    lo = meshes(k);
  end

  ## Contact sheet at half size: input and sieved images above, band-pass
  ## images below (the slot under the input stays white).
  half = @(a) uint8 (round ((double (a(1:2:end-1, 1:2:end-1)) + double (a(2:2:end, 1:2:end-1)) ...
                             + double (a(1:2:end-1, 2:2:end)) + double (a(2:2:end, 2:2:end))) / 4));
  [h, w] = size (half (img));
  gap = 6;
  sheet = uint8 (255 * ones (2 * h + 3 * gap, (L + 1) * w + (L + 2) * gap));
  place = @(s, a, row, col) subsasgn (s, substruct ("()", ...
            {gap + (row - 1) * (h + gap) + (1:h), gap + (col - 1) * (w + gap) + (1:w)}), a);
  sheet = place (sheet, half (img), 1, 1);
  for k = 1:L
    sheet = place (sheet, half (sieved{k}), 1, k + 1);
    sheet = place (sheet, half (band_pics{k}), 2, k + 1);
  end
  files{end+1} = fullfile (demo_out, "areawinnow_contact_sheet.png");
  imwrite (sheet, files{end});

  printf ("areawinnow demo: %s, %d x %d pixels, meshes %s\n", source, rows (img), columns (img), mat2str (meshes));
  printf ("  sieved at %d meshes in one call: %.1f ms; band-pass images: %.1f ms\n", L, 1000 * t_sieve, 1000 * t_bands);
  printf ("  flat zones (4-connected): input %d", areawinnow_demo_zones (img));
  printf (", mesh %d: %d", [meshes; cellfun(@areawinnow_demo_zones, sieved)]);
  printf ("\n");
  printf ("  pictures written:\n");
  printf ("    %s\n", files{:});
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
