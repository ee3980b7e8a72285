## SPDX-License-Identifier: BSD-3-Clause

## Sieve every image of a folder with areawinnow, in parallel over the cores.
##
## Usage
##   summary = winnow_batch (indir, outdir, meshes)
##   summary = winnow_batch (indir, outdir, meshes, filters, type)
##   summary = winnow_batch (..., "connectivity", 8, "workers", 4, "part", [k K])
##   summary = winnow_batch (..., "part", "slurm")
##   summary = winnow_batch (indir, outdir, meshes, filters, type, "check", K)
##
## Sieves each PNG, TIFF and JPEG image of INDIR (file names ending in .png,
## .tif, .tiff, .jpg or .jpeg, any case; subfolders are not searched) with
## areawinnow at every mesh of MESHES, one output per mesh, and writes the
## results to OUTDIR (made if missing). Each result is named after the
## image, its extension and the mesh, so that no two results share a name:
##
##   type "l"            NAME_EXT_mMESH.png   the sieved image (uint8)
##   type "b", "f", "e"  NAME_EXT_mMESH.png   the difference image as a
##                                            16-bit PNG of value + 32768
##                                            (32768 is "nothing removed")
##   type "g"            NAME_EXT_mMESH.csv   a header line, then one row per
##                                            granule: area, value, level,
##                                            deltaArea, last_area, root
##                                            (root counted from 1)
##
## For example a.png and a.tif at mesh 10 give a_png_m10.png and
## a_tif_m10.png. MESH is the mesh as the sieve uses it (truncated toward
## zero), every digit written out. A mesh given more than once (as in
## [10 10] with filters "oc") also carries its step number, counted from 1:
## a_png_m10_s1.png and a_png_m10_s2.png.
##
## Inputs
##   indir, outdir  folders; keep them apart (results written into indir
##                  are images too, and the next batch would sieve them)
##   meshes         1 to 256 meshes, each >= 0, as for areawinnow
##   filters        filter codes, one per mesh: "m", "o", "c", "M" or "N"
##                  (default all "m")
##   type           output type "l", "b", "f", "e" or "g" (default "l")
##   and the options, as name and value pairs:
##   "connectivity" 4 (default) or 8
##   "workers"      parallel worker processes (default: the number of cores
##                  this process may use); 1 runs in this Octave process
##   "part"         [k K] with 1 <= k <= K: only every K-th image, starting
##                  with the k-th, in name order, for spreading one folder
##                  over several machines or job-array tasks. "slurm" takes
##                  the part from the Slurm job array the process runs in:
##                  the task's place in the array (SLURM_ARRAY_TASK_ID,
##                  counted from SLURM_ARRAY_TASK_MIN in steps of
##                  SLURM_ARRAY_TASK_STEP, so 0-based and 1-based arrays
##                  both work) and SLURM_ARRAY_TASK_COUNT.
##   "check"        K: sieve nothing, but report each image of INDIR that
##                  lacks a result in OUTDIR, with its part of K, and remove
##                  every partial file there; for after all K parts ended
##                  (the summary job of tools/batch/winnow_batch_slurm.sh).
##
## Outputs
##   summary  a struct with fields "done" (images written; with "check",
##            images with all their results), "failed" (a cell of
##            "NAME: reason" strings), "notes" (a cell of remarks: the
##            subfolders skipped, multi-page TIFFs of which only the first
##            page was sieved) and "seconds".
##
## Notes
##   - Every argument, the output folder's write access and the part are
##     checked before any image is read.
##   - Images are converted to 8-bit grey first: RGB images by rgb2gray,
##     indexed images through their colour map, logical images to 0 and
##     255, uint16 images by dividing by 257, double and single images in
##     0..1 by multiplying by 255; other images fail.
##   - An image's size is read from its file header first, so an image
##     larger than the sieve's 2048 x 2048 fails at once without being
##     decoded (imfinfo would decode it: 2.5 GB for a 16000 x 16000 PNG).
##   - A failing image does not stop the batch, and nothing is written
##     half: each result is written under a temporary name (a hidden file
##     ending in .part, never taken as an input) and renamed when complete.
##   - The workers are separate Octave processes (octave-cli) with the
##     caller's path and working folder. Each sieves one image at a time on
##     one thread (WINNOW_THREADS=1) and reads and writes images on one
##     thread (OMP_NUM_THREADS=1), since the images themselves keep every
##     core busy. A worker that dies (killed, out of memory) fails the
##     image it had, a new worker takes its place and the batch goes on.
##   - Ctrl-C (SIGINT) stops the workers, removes their partial files and
##     prints the summary of what was done. A process ended by SIGTERM or
##     SIGKILL cannot clean up after itself; the next batch into the same
##     folder on the same machine removes the partial files it left. No
##     Octave process of the batch saves a workspace file when it is ended.
##   - A progress line "winnow_batch: D of N images done" is printed every
##     twentieth of the images, whatever the number of workers, and a
##     summary at the end.
##
## Errors
##   Every check runs before any image is read; the first that fails ends
##   the call. A failing image does not stop the batch: its reason is
##   listed in summary.failed instead.
##
##   "winnow_batch: INDIR must be the name of a folder"
##     winnow:winnow_batch:badFolder
##     INDIR (or, in the same words, OUTDIR) is not a string.
##   "winnow_batch: no such folder: INDIR"
##     winnow:winnow_batch:badFolder
##     INDIR is not a folder.
##   "winnow_batch: OUTDIR is a file, not a folder: OUTDIR"
##     winnow:winnow_batch:badFolder
##     OUTDIR names a file.
##   "winnow_batch: MESHES must be 1 to 256 real numbers >= 0"
##     winnow:winnow_batch:badMeshes
##     MESHES is empty, too long, not real or finite, or has a mesh < 0.
##   "winnow_batch: FILTERS must be one of 'm', 'o', 'c', 'M', 'N' per mesh (L meshes)"
##     winnow:winnow_batch:badFilters
##     FILTERS has another letter, or not one letter per mesh.
##   "winnow_batch: TYPE must be one of 'l', 'b', 'f', 'e', 'g'"
##     winnow:winnow_batch:badType
##     TYPE is another letter (also "v", which has no file form).
##   "winnow_batch: unknown option or missing value: NAME"
##     winnow:winnow_batch:badOption
##     An option name other than those above, or an option without value.
##   "winnow_batch: connectivity must be 4 or 8"
##     winnow:winnow_batch:badConnectivity
##     The connectivity is anything else.
##   "winnow_batch: workers must be a whole number >= 1"
##     winnow:winnow_batch:badWorkers
##     The worker count is anything else.
##   "winnow_batch: part must be [k K] with 1 <= k <= K (the k-th of K parts, counted from 1), or "slurm"..."
##     winnow:winnow_batch:badPart
##     The part is anything else; [0 K] adds a hint for 0-based task ids.
##   "winnow_batch: part "slurm" needs a Slurm job array task (...)"
##     winnow:winnow_batch:badPart
##     "slurm" outside a job array task.
##   "winnow_batch: part "slurm": task ... is not in a range of task ids (...)"
##     winnow:winnow_batch:badPart
##     A job array that is not a range (--array=1,3,7).
##   "winnow_batch: check must be the number of parts K >= 1"
##     winnow:winnow_batch:badCheck
##     The part count of "check" is anything else.
##   "winnow_batch: cannot write into OUTDIR: ..."
##     winnow:winnow_batch:notWritable
##     OUTDIR cannot be made, or a file cannot be created in it.
##   "winnow_batch: areawinnow is not on the path"
##     winnow:winnow_batch:noSieve
##     The sieve module cannot be found.
##   "winnow_batch: a worker process did not start (...): ..."
##     winnow:winnow_batch:workerStart
##     A worker Octave process ended before it was ready (its output
##     follows).
##   "Invalid call to winnow_batch"
##     Octave:invalid-fun-call
##     Fewer than three inputs (print_usage).
##
## Example
##   d = tempname (); mkdir (d);
##   imwrite (uint8 (magic (16)), fullfile (d, "a.png"));
##   out = [d "-sieved"];
##   s = winnow_batch (d, out, [2 20], "mm", "l", "workers", 1);
##   assert (s.done, 1)
##   assert (exist (fullfile (out, "a_png_m20.png"), "file"), 2)
##
## See also: areawinnow, winnow.

function summary = winnow_batch (indir, outdir, meshes, filters, type, varargin)
  if (nargin == 2 && ischar (indir) && strcmp (indir, "--worker"))
    run_worker (outdir);   # (the worker processes' own entry)
    return;
  endif
  if (nargin < 3)
    print_usage ();
  endif
  if (nargin < 4)
    filters = [];
  endif
  if (nargin < 5)
    type = [];
  endif
  job = check_arguments (indir, outdir, meshes, filters, type, varargin);

  [files, subfolders] = image_files (job.indir);
  notes = {};
  if (! isempty (subfolders))
    shown = strjoin (subfolders(1:min (5, end)), ", ");
    if (numel (subfolders) > 5)
      shown = [shown ", ..."];
    endif
    notes{end + 1} = sprintf ("%d subfolder%s of %s not searched: %s", numel (subfolders), ...
                              ifelse_s (numel (subfolders) > 1), job.indir, shown);
    printf ("winnow_batch: %s\n", notes{end});
  endif
  if (job.check > 0)
    summary = check_results (files, job, notes);
    return;
  endif
  files = files(job.part(1):job.part(2):end);
  job.files = files;
  remove_stale_partials (job.outdir, false);

  n = numel (files);
  state = zeros (1, n);            # 0 not done, 1 done, 2 failed
  reasons = repmat ({""}, 1, n);
  pages = repmat ({""}, 1, n);
  t0 = tic ();
  finished = false;
  pool = struct ("pid", {}, "busy", {}, "ready", {}, "log", {});
  ctl = "";
  spawned = 0;
  # The sieve's own threads and the image library's (GraphicsMagick's
  # OpenMP threads, as many as there are cores by default) are set for the
  # workers before they start; no process of the batch dumps a workspace
  # when a signal ends it.
  saved_env = {getenv("WINNOW_THREADS"), getenv("OMP_NUM_THREADS")};
  saved_dumps = [sigterm_dumps_octave_core(), sighup_dumps_octave_core()];
  sigterm_dumps_octave_core (false);
  sighup_dumps_octave_core (false);
  setenv ("WINNOW_THREADS", "1");
  setenv ("OMP_NUM_THREADS", "1");
  workers = min (job.workers, n);
  unwind_protect
    if (workers <= 1)
      for i = 1:n
        [reasons{i}, pages{i}] = sieve_one (files{i}, job);
        state(i) = 1 + ! isempty (reasons{i});
        progress (sum (state > 0), n);
      endfor
    else
      ctl = tempname ();
      mkdir (ctl);
      job.path = path ();
      job.pwd = pwd ();
      job.master = getpid ();
      save ("-binary", fullfile (ctl, "job.mat"), "job");
      run_pool ();
    endif
    finished = true;
  unwind_protect_cleanup
    stop_pool ();
    setenv ("WINNOW_THREADS", saved_env{1});
    setenv ("OMP_NUM_THREADS", saved_env{2});
    sigterm_dumps_octave_core (saved_dumps(1));
    sighup_dumps_octave_core (saved_dumps(2));
    bad = state == 2;
    summary.done = sum (state == 1);
    summary.failed = cellfun (@(f, r) [f ": " r], files(bad), reasons(bad), "UniformOutput", false);
    multi = ! cellfun ("isempty", pages);
    summary.notes = [notes, cellfun(@(f, p) [f ": " p], files(multi), pages(multi), "UniformOutput", false)];
    summary.seconds = toc (t0);
    if (finished)
      printf ("winnow_batch: %d of %d images done, %d failed, %.1f s\n", summary.done, n, ...
              sum (bad), summary.seconds);
    else
      printf ("winnow_batch: stopped: %d of %d images done, %d failed, %d not done, %.1f s\n", ...
              summary.done, n, sum (bad), sum (state == 0), summary.seconds);
    endif
    for i = 1:numel (summary.failed)
      printf ("  failed: %s\n", summary.failed{i});
    endfor
    for i = numel (notes) + 1:numel (summary.notes)
      printf ("  note: %s\n", summary.notes{i});
    endfor
    fflush (stdout);
  end_unwind_protect

  ## Hands the images to the worker processes one at a time and collects
  ## what they report, until every image is done or failed.
  function run_pool ()
    for w = 1:workers
      pool(w) = start_worker ();
    endfor
    next = 1;
    while (any (state == 0))
      active = false;
      for w = 1:numel (pool)
        p = pool(w);
        if (p.pid < 0)
          continue;
        endif
        if (! p.ready && exist (fullfile (ctl, sprintf ("ready_%d", p.pid)), "file"))
          p.ready = true;
          active = true;
        endif
        if (p.busy > 0)
          rf = result_file (ctl, p.busy);
          if (exist (rf, "file"))
            r = load (rf);
            delete (rf);
            reasons{p.busy} = r.reason;
            pages{p.busy} = r.note;
            state(p.busy) = 1 + ! isempty (r.reason);
            p.busy = 0;
            active = true;
            progress (sum (state > 0), n);
          endif
        endif
        [got, status] = waitpid (p.pid, WNOHANG);
        if (got == p.pid)
          how = ended_how (status);
          remove_partials (job.outdir, p.pid);
          if (! p.ready)
            error ("winnow:winnow_batch:workerStart", ...
                   "winnow_batch: a worker process did not start (%s): %s", how, ...
                   log_tail (p.log));
          endif
          if (p.busy > 0)
            reasons{p.busy} = sprintf ("the worker process sieving it ended (%s)", how);
            state(p.busy) = 2;
            progress (sum (state > 0), n);
          endif
          p = struct ("pid", -1, "busy", 0, "ready", false, "log", "");
          if (next <= n)
            p = start_worker ();
          endif
          active = true;
        elseif (p.ready && p.busy == 0 && next <= n)
          give_task (ctl, p.pid, next);
          p.busy = next;
          next++;
          active = true;
        endif
        pool(w) = p;
      endfor
      if (! active)
        pause (0.005);
      endif
    endwhile
  endfunction

  ## Starts one worker process; its output goes to a log in the control
  ## folder, its standard input brings the numbers of its images.
  function p = start_worker ()
    octave = fullfile (__octave_config_info__ ("bindir"), "octave-cli");
    quote = @(t) ["'" strrep(t, "'", "''") "'"];
    code = sprintf ("addpath (%s); winnow_batch ('--worker', %s)", ...
                    quote (fileparts (mfilename ("fullpath"))), quote (ctl));
    spawned++;
    log = fullfile (ctl, sprintf ("worker_%d.log", spawned));
    [in, out, pid] = popen2 ("/bin/sh", {"-c", 'log="$1"; shift; exec "$@" > "$log" 2>&1', "sh", ...
                                        log, octave, "-q", "--norc", "--no-gui", ...
                                        "--no-window-system", "--eval", code});
    if (pid < 0)
      error ("winnow:winnow_batch:workerStart", "winnow_batch: a worker process did not start: %s", octave);
    endif
    fclose (in);
    fclose (out);
    p = struct ("pid", pid, "busy", 0, "ready", false, "log", log);
  endfunction

  ## Ends every worker still running (at the end of its input, or at once
  ## when the batch was interrupted) and removes what they left.
  function stop_pool ()
    for w = 1:numel (pool)
      if (pool(w).pid < 0)
        continue;
      endif
      if (finished)
        give_task (ctl, pool(w).pid, 0);
      else
        signal_process (pool(w).pid, 9);
      endif
      waitpid (pool(w).pid);
      remove_partials (job.outdir, pool(w).pid);
    endfor
    pool = pool([]);
    if (! isempty (ctl) && isfolder (ctl))
      confirm_recursive_rmdir (false, "local");
      rmdir (ctl, "s");
    endif
  endfunction
endfunction

## Checks every argument once, before any work, and gives the job: absolute
## folders, meshes, filters, type, connectivity, workers, part and the
## suffix of each mesh's result names.
function job = check_arguments (indir, outdir, meshes, filters, type, args)
  if (! is_text (indir))
    error ("winnow:winnow_batch:badFolder", "winnow_batch: INDIR must be the name of a folder");
  endif
  if (! is_text (outdir))
    error ("winnow:winnow_batch:badFolder", "winnow_batch: OUTDIR must be the name of a folder");
  endif
  if (! (isnumeric (meshes) || islogical (meshes)) || ! isreal (meshes) || isempty (meshes) ...
      || numel (meshes) > 256 || ! all (isfinite (meshes(:))) || any (fix (meshes(:)) < 0))
    error ("winnow:winnow_batch:badMeshes", "winnow_batch: MESHES must be 1 to 256 real numbers >= 0");
  endif
  meshes = fix (double (meshes(:)'));
  L = numel (meshes);
  if (isempty (filters))
    filters = repmat ("m", 1, L);
  endif
  if (! ischar (filters) || numel (filters) != L || ! all (ismember (filters(:)', "mocMN")))
    error ("winnow:winnow_batch:badFilters", ...
           "winnow_batch: FILTERS must be one of 'm', 'o', 'c', 'M', 'N' per mesh (%d meshes)", L);
  endif
  if (isempty (type))
    type = "l";
  endif
  if (! ischar (type) || numel (type) != 1 || ! any (type == "lbfeg"))
    error ("winnow:winnow_batch:badType", "winnow_batch: TYPE must be one of 'l', 'b', 'f', 'e', 'g'");
  endif
  opts = struct ("connectivity", 4, "workers", nproc (), "part", [1 1], "check", 0);
  for k = 1:2:numel (args)
    if (! is_text (args{k}) || ! isfield (opts, lower (args{k})) || k == numel (args))
      name = args{k};
      if (! is_text (name))
        name = sprintf ("(a %s as option %d)", class (name), (k + 1) / 2);
      endif
      error ("winnow:winnow_batch:badOption", "winnow_batch: unknown option or missing value: %s", name);
    endif
    opts.(lower (args{k})) = args{k + 1};
  endfor
  c = opts.connectivity;
  if (! isnumeric (c) || ! isreal (c) || ! isscalar (c) || ! any (c == [4 8]))
    error ("winnow:winnow_batch:badConnectivity", "winnow_batch: connectivity must be 4 or 8");
  endif
  w = opts.workers;
  if (! isnumeric (w) || ! isreal (w) || ! isscalar (w) || ! isfinite (w) || w < 1 || w != fix (w))
    error ("winnow:winnow_batch:badWorkers", "winnow_batch: workers must be a whole number >= 1");
  endif
  part = check_part (opts.part);
  K = opts.check;
  if (! isnumeric (K) || ! isreal (K) || ! isscalar (K) || ! isfinite (K) || K < 0 || K != fix (K))
    error ("winnow:winnow_batch:badCheck", "winnow_batch: check must be the number of parts K >= 1");
  endif

  indir = make_absolute_filename (indir);
  outdir = make_absolute_filename (outdir);
  if (! isfolder (indir))
    error ("winnow:winnow_batch:badFolder", "winnow_batch: no such folder: %s", indir);
  endif
  if (exist (outdir, "file") && ! isfolder (outdir))
    error ("winnow:winnow_batch:badFolder", "winnow_batch: OUTDIR is a file, not a folder: %s", outdir);
  endif
  if (! isfolder (outdir))
    [ok, msg] = mkdir (outdir);
    if (! ok)
      error ("winnow:winnow_batch:notWritable", "winnow_batch: cannot write into %s: %s", outdir, msg);
    endif
  endif
  probe = fullfile (outdir, partial_name ("write-check"));
  [fid, msg] = fopen (probe, "w");
  if (fid < 0)
    error ("winnow:winnow_batch:notWritable", "winnow_batch: cannot write into %s: %s", outdir, msg);
  endif
  fclose (fid);
  delete (probe);
  if (! any (exist ("areawinnow") == [2 3]))
    error ("winnow:winnow_batch:noSieve", "winnow_batch: areawinnow is not on the path");
  endif

  # Result names: the mesh as the sieve uses it, and the step number
  # where the same mesh comes more than once.
  suffixes = arrayfun (@(m) sprintf ("_m%d", m), meshes, "UniformOutput", false);
  for k = 1:L
    if (sum (meshes == meshes(k)) > 1)
      suffixes{k} = sprintf ("%s_s%d", suffixes{k}, k);
    endif
  endfor
  job = struct ("indir", indir, "outdir", outdir, "meshes", meshes, "filters", filters(:)', ...
                "type", type, "connectivity", double (c), "workers", double (w), "part", part, ...
                "check", double (K));
  job.suffixes = suffixes;
endfunction

## Gives [k K], 1 <= k <= K, from the "part" option.
function part = check_part (part)
  plain = "part must be [k K] with 1 <= k <= K (the k-th of K parts, counted from 1), or \"slurm\"";
  if (is_text (part))
    if (! strcmpi (part, "slurm"))
      error ("winnow:winnow_batch:badPart", "winnow_batch: %s; not \"%s\"", plain, part);
    endif
    vars = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN"};
    v = cellfun (@(name) str2double (getenv (name)), vars);
    if (any (isnan (v)))
      error ("winnow:winnow_batch:badPart", ...
             "winnow_batch: part \"slurm\" needs a Slurm job array task (%s not set)", ...
             strjoin (vars(isnan (v)), ", "));
    endif
    step = str2double (getenv ("SLURM_ARRAY_TASK_STEP"));
    if (isnan (step) || step < 1)
      step = 1;
    endif
    k = (v(1) - v(3)) / step + 1;
    if (k != fix (k) || k < 1 || k > v(2))
      error ("winnow:winnow_batch:badPart", ...
             "winnow_batch: part \"slurm\": task %d of %d tasks from %d in steps of %d is not in a range of task ids (give --array=A-B or A-B:S)", ...
             v(1), v(2), v(3), step);
    endif
    part = [k v(2)];
    return;
  endif
  if (! isnumeric (part) || ! isreal (part) || numel (part) != 2 || ! all (isfinite (part)) ...
      || any (part != fix (part)))
    error ("winnow:winnow_batch:badPart", "winnow_batch: %s", plain);
  endif
  part = double (part(:)');
  if (part(2) < 1 || part(1) < 1 || part(1) > part(2))
    hint = "";
    if (part(1) == 0 && part(2) >= 1)
      hint = sprintf ("; for 0-based task ids give [id+1 %d] or \"slurm\"", part(2));
    endif
    error ("winnow:winnow_batch:badPart", "winnow_batch: %s; not %s%s", plain, mat2str (part), hint);
  endif
endfunction

function t = is_text (x)
  t = ischar (x) && rows (x) == 1 && ! isempty (x);
endfunction

function s = ifelse_s (plural)
  s = "";
  if (plural)
    s = "s";
  endif
endfunction

## The image files of a folder in name order, and the names of its
## subfolders (which are not searched).
function [files, subfolders] = image_files (indir)
  entries = dir (indir);
  isdir = [entries.isdir];
  names = {entries(! isdir).name};
  keep = ! cellfun ("isempty", regexpi (names, '\.(png|tiff?|jpe?g)$', "once"));
  files = sort (names(keep));
  subfolders = setdiff ({entries(isdir).name}, {".", ".."});
endfunction

function progress (done, n)
  every = max (1, round (n / 20));
  if (mod (done, every) == 0 || done == n)
    printf ("winnow_batch: %d of %d images done\n", done, n);
    fflush (stdout);
  endif
endfunction

## The temporary name a result is written under before it is renamed: a
## hidden file ending in .part, carrying the machine and the writing
## process, so that what a killed process left can be told apart.
function name = partial_name (final)
  name = sprintf (".%s.%s-%d.part", final, gethostname (), getpid ());
endfunction

function remove_partials (outdir, pid)
  pattern = sprintf ('^\\..*\\.%s-%d\\.part$', regexptranslate ("escape", gethostname ()), pid);
  entries = dir (outdir);
  for e = entries(! cellfun ("isempty", regexp ({entries.name}, pattern, "once")))'
    delete (fullfile (outdir, e.name));
  endfor
endfunction

## Removes the partial files that processes of this machine which no
## longer run (ended by SIGTERM or SIGKILL) left in OUTDIR; with ANY, those
## of every machine (when no batch runs into OUTDIR any more).
function remove_stale_partials (outdir, any)
  host = regexptranslate ("escape", gethostname ());
  if (any)
    host = ".+";
  endif
  pattern = sprintf ('^\\..*\\.%s-(\\d+)\\.part$', host);
  entries = dir (outdir);
  tok = regexp ({entries.name}, pattern, "tokens", "once");
  for i = find (! cellfun ("isempty", tok))
    if (any || ! signal_process (str2double (tok{i}{1}), 0))
      delete (fullfile (outdir, entries(i).name));
    endif
  endfor
endfunction

## Sends SIG to process PID (0 only asks whether it runs); gives whether
## that worked.
function ok = signal_process (pid, sig)
  try
    ok = kill (pid, sig) == 0;
  catch
    ok = false;
  end_try_catch
endfunction

## Gives worker PID the number of its next image (0: stop), through a
## file in the control folder. (Octave reads pipes only in whole blocks, so
## a pipe would not bring one number at a time.)
function give_task (ctl, pid, i)
  tmp = fullfile (ctl, sprintf ("task_%d.tmp", pid));
  fid = fopen (tmp, "w");
  fprintf (fid, "%d\n", i);
  fclose (fid);
  rename (tmp, fullfile (ctl, sprintf ("task_%d", pid)));
endfunction

function f = result_file (ctl, i)
  f = fullfile (ctl, sprintf ("result_%d.mat", i));
endfunction

function how = ended_how (status)
  if (WIFSIGNALED (status))
    how = sprintf ("signal %d", WTERMSIG (status));
  elseif (WIFEXITED (status))
    how = sprintf ("exit status %d", WEXITSTATUS (status));
  else
    how = "unknown status";
  endif
endfunction

function s = log_tail (file)
  s = "";
  if (exist (file, "file"))
    s = strtrim (fileread (file));
    s = s(max (1, end - 600):end);
  endif
endfunction

## A worker process: loads the job, says it is ready, then sieves the
## images whose numbers the batch gives it until it is told to stop or the
## batch process is gone, reporting each through a result file in the
## control folder.
function run_worker (ctl)
  sigterm_dumps_octave_core (false);
  sighup_dumps_octave_core (false);
  crash_dumps_octave_core (false);
  load (fullfile (ctl, "job.mat"), "job");
  path (job.path);
  cd (job.pwd);
  me = getpid ();
  fclose (fopen (fullfile (ctl, sprintf ("ready_%d", me)), "w"));
  task = fullfile (ctl, sprintf ("task_%d", me));
  while (true)
    if (! exist (task, "file"))
      if (getppid () != job.master)
        break;             # the batch ended without telling: stop too
      endif
      pause (0.005);
      continue;
    endif
    i = str2double (fileread (task));
    delete (task);
    if (! (i >= 1))
      break;
    endif
    [reason, note] = sieve_one (job.files{i}, job);
    tmp = fullfile (ctl, sprintf ("result_%d.%d.tmp", i, me));
    save ("-binary", tmp, "reason", "note");
    rename (tmp, result_file (ctl, i));
  endwhile
endfunction

## Sieves one image and writes its results; gives "" or the reason it
## failed, and a note when only the first page of several was sieved.
function [reason, note] = sieve_one (name, job)
  reason = "";
  note = "";
  partial = {};
  unwind_protect
    try
      file = fullfile (job.indir, name);
      hdr = image_header (file);
      if (hdr.width > 2048 || hdr.height > 2048)
        error ("%d x %d pixels, larger than the sieve's 2048 x 2048 (not read)", hdr.width, hdr.height);
      endif
      if (hdr.pages > 1)
        note = sprintf ("%d pages, only the first sieved", hdr.pages);
      endif
      [img, map] = imread (file);
      if (! isempty (map))
        img = ind2rgb (img, map);
      endif
      img = to_uint8 (img);
      L = numel (job.meshes);
      res = cell (1, L);
      [res{:}] = areawinnow (img, job.meshes, job.filters, 1:L, job.type, job.connectivity);
      final = result_names (name, job);
      for k = 1:L
        partial{k} = fullfile (job.outdir, partial_name (final{k}));
        if (job.type == "g")
          g = res{k};
          fid = fopen (partial{k}, "w");
          if (fid < 0)
            error ("cannot write %s", partial{k});
          endif
          fprintf (fid, "area,value,level,deltaArea,last_area,root\n");
          fprintf (fid, "%d,%d,%d,%d,%d,%d\n", [g.area; g.value; g.level; g.deltaArea; g.last_area; g.root + 1]);
          if (fclose (fid) != 0)
            error ("cannot write %s", partial{k});
          endif
        elseif (job.type == "l")
          imwrite (res{k}, partial{k}, "png");
        else
          imwrite (uint16 (int32 (res{k}) + 32768), partial{k}, "png");
        endif
      endfor
      # Every result is complete: give them their names.
      for k = 1:L
        [err, msg] = rename (partial{k}, fullfile (job.outdir, final{k}));
        if (err)
          error ("cannot rename %s: %s", partial{k}, msg);
        endif
        partial{k} = "";
      endfor
    catch err
      reason = err.message;
    end_try_catch
  unwind_protect_cleanup
    for k = 1:numel (partial)
      if (! isempty (partial{k}) && exist (partial{k}, "file"))
        delete (partial{k});
      endif
    endfor
  end_unwind_protect
endfunction

## The names of the results of image NAME, one per mesh.
function final = result_names (name, job)
  [~, stem, ext] = fileparts (name);
  outext = ".png";
  if (job.type == "g")
    outext = ".csv";
  endif
  final = cellfun (@(suffix) [stem "_" ext(2:end) suffix outext], job.suffixes, "UniformOutput", false);
endfunction

## After every part of a batch has ended: which images lack a result, and
## in which of K parts they were; removes every partial file left.
function summary = check_results (files, job, notes)
  t0 = tic ();
  remove_stale_partials (job.outdir, true);
  K = job.check;
  n = numel (files);
  complete = true (1, n);
  for i = 1:n
    final = result_names (files{i}, job);
    complete(i) = all (cellfun (@(f) exist (fullfile (job.outdir, f), "file") == 2, final));
  endfor
  parts = mod ((1:n) - 1, K) + 1;
  summary.done = sum (complete);
  summary.failed = arrayfun (@(i) sprintf ("%s: results missing (part %d of %d)", files{i}, parts(i), K), ...
                             find (! complete), "UniformOutput", false);
  summary.notes = notes;
  summary.seconds = toc (t0);
  printf ("winnow_batch: check: %d of %d images have all their results, %d missing\n", ...
          summary.done, n, n - summary.done);
  for k = unique (parts(! complete))
    printf ("  part %d of %d: %d images missing\n", k, K, sum (parts(! complete) == k));
  endfor
  for i = 1:numel (summary.failed)
    printf ("  missing: %s\n", summary.failed{i});
  endfor
  fflush (stdout);
endfunction

## Width, height and page count from the header of a PNG, JPEG or TIFF
## (classic or BigTIFF) file, whatever its name says, without decoding it.
## (imfinfo decodes the whole image: 2.5 GB for a 16000 x 16000 PNG.)
function hdr = image_header (file)
  [fid, msg] = fopen (file, "r");
  if (fid < 0)
    error ("cannot open: %s", msg);
  endif
  unwind_protect
    magic = fread (fid, 8, "uint8=>double")';
    if (numel (magic) == 8 && isequal (magic, [137 80 78 71 13 10 26 10]))
      fseek (fid, 16, SEEK_SET);
      wh = fread (fid, 2, "uint32", 0, "ieee-be");
      hdr = header (wh, 1);
    elseif (numel (magic) >= 3 && isequal (magic(1:3), [255 216 255]))
      hdr = jpeg_header (fid);
    elseif (numel (magic) >= 4 && (isequal (magic(1:2), [73 73]) || isequal (magic(1:2), [77 77])))
      hdr = tiff_header (fid, magic);
    else
      error ("not a PNG, TIFF or JPEG image");
    endif
  unwind_protect_cleanup
    fclose (fid);
  end_unwind_protect
endfunction

function hdr = header (wh, pages)
  if (numel (wh) != 2)
    error ("truncated image header");
  endif
  hdr = struct ("width", wh(1), "height", wh(2), "pages", pages);
endfunction

function hdr = jpeg_header (fid)
  fseek (fid, 2, SEEK_SET);
  while (true)
    b = fread (fid, 1, "uint8");
    while (b == 255)            # fill bytes before a marker
      b = fread (fid, 1, "uint8");
    endwhile
    if (isempty (b))
      error ("truncated JPEG header");
    endif
    if (b == 1 || (b >= 208 && b <= 215))   # markers without a length
      continue;
    endif
    len = fread (fid, 1, "uint16", 0, "ieee-be");
    if (isempty (len) || len < 2 || b == 217 || b == 218)
      error ("JPEG header without a frame size");
    endif
    if (b >= 192 && b <= 207 && ! any (b == [196 200 204]))   # start of frame
      fread (fid, 1, "uint8");
      hw = fread (fid, 2, "uint16", 0, "ieee-be");
      hdr = header (flipud (hw), 1);
      return;
    endif
    if (fseek (fid, len - 2, SEEK_CUR) != 0)
      error ("truncated JPEG header");
    endif
    b = fread (fid, 1, "uint8");   # the next marker's 255
    if (isempty (b) || b != 255)
      error ("damaged JPEG header");
    endif
  endwhile
endfunction

function hdr = tiff_header (fid, magic)
  arch = "ieee-le";
  if (magic(1) == 77)
    arch = "ieee-be";
  endif
  fseek (fid, 2, SEEK_SET);
  version = fread (fid, 1, "uint16", 0, arch);
  big = isequal (version, 43);
  if (! big && ! isequal (version, 42))
    error ("not a TIFF image");
  endif
  if (big)
    fseek (fid, 8, SEEK_SET);
    offset = fread (fid, 1, "uint64", 0, arch);
    [counttype, entrysize, offtype] = deal ("uint64", 20, "uint64");
  else
    offset = fread (fid, 1, "uint32", 0, arch);
    [counttype, entrysize, offtype] = deal ("uint16", 12, "uint32");
  endif
  wh = [NaN NaN];
  pages = 0;
  seen = [];
  while (! isempty (offset) && offset != 0 && pages < 100000 && ! any (seen == offset))
    seen(end + 1) = offset;
    if (fseek (fid, offset, SEEK_SET) != 0)
      break;
    endif
    count = fread (fid, 1, counttype, 0, arch);
    if (isempty (count))
      break;
    endif
    pages++;
    start = ftell (fid);
    if (pages == 1)
      for e = 1:min (count, 4096)
        fseek (fid, start + (e - 1) * entrysize, SEEK_SET);
        tag = fread (fid, 1, "uint16", 0, arch);
        kind = fread (fid, 1, "uint16", 0, arch);
        fread (fid, 1, ifelse_t (big, "uint64", "uint32"), 0, arch);
        if (any (tag == [256 257]))
          vtype = "uint32";
          if (kind == 3)
            vtype = "uint16";
          elseif (kind == 16)
            vtype = "uint64";
          endif
          wh(tag - 255) = fread (fid, 1, vtype, 0, arch);
        endif
      endfor
    endif
    fseek (fid, start + count * entrysize, SEEK_SET);
    offset = fread (fid, 1, offtype, 0, arch);
  endwhile
  if (pages == 0 || any (isnan (wh)))
    error ("TIFF header without an image size");
  endif
  hdr = header (wh, pages);
endfunction

function t = ifelse_t (c, a, b)
  if (c)
    t = a;
  else
    t = b;
  endif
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
