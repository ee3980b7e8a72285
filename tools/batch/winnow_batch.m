## SPDX-License-Identifier: BSD-3-Clause

## Sieve every image of a folder with areawinnow, in parallel over the cores.
##
## Usage
##   summary = winnow_batch (indir, outdir, meshes)
##   summary = winnow_batch (indir, outdir, meshes, filters, type)
##   summary = winnow_batch (..., "connectivity", 8, "workers", 4, "part", [k K])
##
## Sieves each PNG, TIFF and JPEG image of INDIR (file names ending in .png,
## .tif, .tiff, .jpg or .jpeg, any case) with areawinnow at every mesh of
## MESHES, one output per mesh, and writes the results to OUTDIR (made if
## missing), named after the image and the mesh:
##
##   type "l"            NAME_mMESH.png   the sieved image (uint8)
##   type "b", "f", "e"  NAME_mMESH.png   the difference image as a 16-bit
##                                        PNG of value + 32768 (so 32768 is
##                                        "nothing removed")
##   type "g"            NAME_mMESH.csv   a header line, then one row per
##                                        granule: area, value, level,
##                                        deltaArea, last_area, root (root
##                                        counted from 1)
##
## Inputs
##   indir, outdir  folders; keep them apart (results written into indir
##                  are images too, and the next batch would sieve them)
##   meshes         row of meshes, as for areawinnow
##   filters        filter codes, one per mesh (default all "m")
##   type           output type "l", "b", "f", "e" or "g" (default "l")
##   and the options, as name and value pairs:
##   "connectivity" 4 (default) or 8
##   "workers"      parallel workers (default: the number of cores); 1 runs
##                  in this Octave process
##   "part"         [k K]: only every K-th image, starting with the k-th
##                  (k from 1), in name order: for spreading one folder over
##                  several machines or job-array tasks
##
## Outputs
##   summary  a struct with fields "done" (images written), "failed" (a
##            cell of "NAME: reason" strings) and "seconds". A failing
##            image does not stop the batch, and nothing is written half:
##            each result is written under a temporary name and renamed
##            when complete. A progress line is printed as images finish,
##            and a summary at the end.
##
## Notes
##   - Images are converted to 8-bit grey first: RGB images by rgb2gray,
##     logical images to 0 and 255, uint16 images by dividing by 257,
##     double and single images in 0..1 by multiplying by 255; other images
##     fail.
##   - The workers are forked processes of Octave's parallel package
##     (parcellfun, loaded with "pkg load parallel" when present). Each
##     worker sieves one image at a time on one thread (WINNOW_THREADS=1),
##     and reads and writes images on one thread (OMP_NUM_THREADS=1), since
##     the images themselves keep every core busy.
##
## Errors
##   Each entry gives the message, its identifier and when it occurs. A
##   failing image does not stop the batch: its reason is listed in
##   summary.failed instead.
##
##   "winnow_batch: unknown option or missing value: NAME"
##     (no identifier)
##     An option name other than those above, or an option without value.
##   "winnow_batch: no such folder: INDIR"
##     (no identifier)
##     INDIR is not a folder.
##   "Invalid call to winnow_batch"
##     Octave:invalid-fun-call
##     Fewer than three inputs (print_usage).
##
## Example
##   d = tempname (); mkdir (d);
##   imwrite (uint8 (magic (16)), fullfile (d, "a.png"));
##   s = winnow_batch (d, fullfile (d, "sieved"), [2 20], "mm", "l", "workers", 1);
##   assert (s.done, 1)
##
## See also: areawinnow, winnow.

function summary = winnow_batch (indir, outdir, meshes, filters, type, varargin)
  if (nargin < 3)
    print_usage ();
  endif
  if (nargin < 4 || isempty (filters))
    filters = repmat ("m", 1, numel (meshes));
  endif
  if (nargin < 5 || isempty (type))
    type = "l";
  endif
  opts = struct ("connectivity", 4, "workers", nproc (), "part", [1 1]);
  for k = 1:2:numel (varargin)
    name = lower (varargin{k});
    if (! isfield (opts, name) || k == numel (varargin))
      error ("winnow_batch: unknown option or missing value: %s", num2str (varargin{k}));
    endif
    opts.(name) = varargin{k + 1};
  endfor
  if (! isfolder (indir))
    error ("winnow_batch: no such folder: %s", indir);
  endif
  if (! isfolder (outdir))
    mkdir (outdir);
  endif

  files = image_files (indir);
  files = files(opts.part(1):opts.part(2):end);
  job = struct ("indir", indir, "outdir", outdir, "meshes", meshes, "filters", filters, ...
                "type", type, "connectivity", opts.connectivity);
  t0 = tic ();
  workers = min (opts.workers, numel (files));
  # The sieve's own threads are set for the workers before they start, and
  # a worker that finds the module already loaded by this process reloads it.
  # So are the image library's (GraphicsMagick's OpenMP threads, which
  # imread and imwrite start as many as there are cores).
  saved = getenv ("WINNOW_THREADS");
  saved_omp = getenv ("OMP_NUM_THREADS");
  setenv ("WINNOW_THREADS", "1");
  setenv ("OMP_NUM_THREADS", "1");
  unwind_protect
    if (workers > 1 && load_parallel ())
      # (A handle to the subfunction itself: the workers cannot resolve one
      # inside an anonymous function.)
      reasons = parcellfun (workers, @sieve_one, files, repmat ({job}, size (files)), ...
                            repmat ({true}, size (files)), "UniformOutput", false, "VerboseLevel", 1);
    else
      reasons = cell (size (files));
      every = max (1, round (numel (files) / 20));
      for i = 1:numel (files)
        reasons{i} = sieve_one (files{i}, job, false);
        if (mod (i, every) == 0 || i == numel (files))
          printf ("winnow_batch: %d of %d images done\n", i, numel (files));
          fflush (stdout);
        endif
      endfor
    endif
  unwind_protect_cleanup
    setenv ("WINNOW_THREADS", saved);
    setenv ("OMP_NUM_THREADS", saved_omp);
  end_unwind_protect

  bad = ! cellfun ("isempty", reasons);
  summary.done = sum (! bad);
  summary.failed = cellfun (@(f, r) [f ": " r], files(bad), reasons(bad), "UniformOutput", false);
  summary.seconds = toc (t0);
  printf ("winnow_batch: %d of %d images done, %d failed, %.1f s\n", summary.done, ...
          numel (files), sum (bad), summary.seconds);
  for i = 1:numel (summary.failed)
    printf ("  failed: %s\n", summary.failed{i});
  endfor
endfunction

function files = image_files (indir)
  entries = dir (indir);
  names = {entries(! [entries.isdir]).name};
  keep = ! cellfun ("isempty", regexpi (names, '\.(png|tiff?|jpe?g)$', "once"));
  files = sort (names(keep));
endfunction

function ok = load_parallel ()
  ok = exist ("parcellfun") == 2 || exist ("parcellfun") == 3;
  if (! ok)
    try
      pkg load parallel;
      ok = true;
    catch
      warning ("winnow_batch: Octave's parallel package is missing; running in this process");
    end_try_catch
  endif
endfunction

## Sieves one image and writes its results; gives "" or the reason it failed.
function reason = sieve_one (name, job, forked)
  persistent reloaded = false;
  if (forked && ! reloaded)
    clear areawinnow;   # the thread setting is read once per process: start afresh
    reloaded = true;
  endif
  reason = "";
  partial = {};
  try
    img = to_uint8 (imread (fullfile (job.indir, name)));
    L = numel (job.meshes);
    res = cell (1, L);
    [res{:}] = areawinnow (img, job.meshes, job.filters, 1:L, job.type, job.connectivity);
    [~, base] = fileparts (name);
    ext = ".png";
    if (job.type == "g")
      ext = ".csv";
    endif
    for k = 1:L
      partial{k} = [tempname(job.outdir, [".part_" base "_"]) ext];
      if (job.type == "g")
        g = res{k};
        fid = fopen (partial{k}, "w");
        fprintf (fid, "area,value,level,deltaArea,last_area,root\n");
        fprintf (fid, "%d,%d,%d,%d,%d,%d\n", [g.area; g.value; g.level; g.deltaArea; g.last_area; g.root + 1]);
        fclose (fid);
      elseif (job.type == "l")
        imwrite (res{k}, partial{k});
      else
        imwrite (uint16 (int32 (res{k}) + 32768), partial{k});
      endif
    endfor
    # Every result is complete: give them their names.
    for k = 1:L
      movefile (partial{k}, fullfile (job.outdir, sprintf ("%s_m%g%s", base, job.meshes(k), ext)));
    endfor
  catch err
    reason = err.message;
    for k = 1:numel (partial)
      if (exist (partial{k}, "file"))
        delete (partial{k});
      endif
    endfor
  end_try_catch
endfunction

function img = to_uint8 (img)
  if (ndims (img) == 3 && size (img, 3) == 3)
    img = rgb2gray (img);
  endif
  if (ndims (img) != 2)
    error ("not a grey or RGB image (%s)", mat2str (size (img)));
  endif
  switch (class (img))
    case "uint8"
    case "logical"
      img = uint8 (img) * 255;
    case "uint16"
      img = uint8 (double (img) / 257);
    case {"double", "single"}
      img = uint8 (255 * double (img));
    otherwise
      error ("images of class %s are not sieved", class (img));
  endswitch
endfunction
