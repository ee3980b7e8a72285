## SPDX-License-Identifier: BSD-3-Clause

## winnow_batch over a folder: one result per good image and mesh, equal to
## areawinnow's own, under names that never collide; a corrupt or oversized
## image named in the summary and nothing left half-written; every argument
## checked before any work; parts of a folder; the recipe over hosts.

%!function d = make_folder (n)
%!  d = tempname ();
%!  mkdir (d);
%!  rand ("state", 20261218);
%!  for i = 1:n
%!    imwrite (uint8 (255 * rand (40, 30)), fullfile (d, sprintf ("img%03d.png", i)));
%!  endfor
%!endfunction

%!function rm_folder (d)
%!  confirm_recursive_rmdir (false, "local");
%!  rmdir (d, "s");
%!endfunction

%!function names = listing (d)
%!  e = dir (d);
%!  names = sort ({e(! [e.isdir]).name});
%!endfunction

%!test
%! d = make_folder (12);
%! fid = fopen (fullfile (d, "broken.png"), "w"); fwrite (fid, "not a picture"); fclose (fid);
%! imwrite (uint8 (255 * rand (20, 20, 3)), fullfile (d, "colour.jpg"));
%! out = [d "-out"];
%! s = winnow_batch (d, out, [3 30], "mo", "l", "workers", 3);
%! assert (s.done, 13);
%! assert (numel (s.failed), 1);
%! assert (strncmp (s.failed{1}, "broken.png: ", 12));
%! assert (numel (listing (out)), 26, "two results per good image, nothing else");
%! img = imread (fullfile (d, "img007.png"));
%! [a, b] = areawinnow (img, [3 30], "mo", [1 2]);
%! assert (imread (fullfile (out, "img007_png_m3.png")), a);
%! assert (imread (fullfile (out, "img007_png_m30.png")), b);
%! [~, c] = areawinnow (rgb2gray (imread (fullfile (d, "colour.jpg"))), [3 30], "mo", [1 2]);
%! assert (imread (fullfile (out, "colour_jpg_m30.png")), c);
%! rm_folder (d); rm_folder (out);

%!test
%! ## Names that used to collide: the same name with two extensions, meshes
%! ## that differ only past the sixth digit, and a repeated mesh.
%! d = tempname (); mkdir (d); out = [d "-out"];
%! a = uint8 (magic (12)); t = uint8 (255 - magic (12));
%! imwrite (a, fullfile (d, "a.png")); imwrite (t, fullfile (d, "a.tif"));
%! s = winnow_batch (d, out, [1234567 1234568 10 10], "mmoc", "l", "workers", 1);
%! assert (s.done, 2);
%! assert (listing (out), sort ({"a_png_m1234567.png", "a_png_m1234568.png", "a_png_m10_s3.png", ...
%!                               "a_png_m10_s4.png", "a_tif_m1234567.png", "a_tif_m1234568.png", ...
%!                               "a_tif_m10_s3.png", "a_tif_m10_s4.png"}));
%! for f = {"png", a; "tif", t}'
%!   r = cell (1, 4);
%!   [r{:}] = areawinnow (f{2}, [1234567 1234568 10 10], "mmoc", 1:4);
%!   assert (imread (fullfile (out, ["a_" f{1} "_m10_s3.png"])), r{3});
%!   assert (imread (fullfile (out, ["a_" f{1} "_m10_s4.png"])), r{4});
%!   assert (imread (fullfile (out, ["a_" f{1} "_m1234568.png"])), r{2});
%! endfor
%! rm_folder (d); rm_folder (out);

%!test
%! ## Difference images as value + 32768; granule tables with a header.
%! d = make_folder (2);
%! out = [d "-out"];
%! s = winnow_batch (d, out, 5, "m", "b", "workers", 1);
%! img = imread (fullfile (d, "img002.png"));
%! assert (int32 (imread (fullfile (out, "img002_png_m5.png"))) - 32768, int32 (areawinnow (img, 5, "m", 1, "b")));
%! s = winnow_batch (d, out, 5, "m", "g", "workers", 2);
%! g = areawinnow (img, 5, "m", 1, "g");
%! t = csvread (fullfile (out, "img002_png_m5.csv"), 1, 0);
%! assert (t, [g.area; g.value; g.level; g.deltaArea; g.last_area; g.root + 1]');
%! rm_folder (d); rm_folder (out);

%!test
%! ## Sizes read from the file header, whatever the extension says: an
%! ## image too large for the sieve fails without being decoded (this PNG
%! ## claims 3000 x 2500 pixels and holds 4 x 4); a multi-page TIFF is
%! ## sieved on its first page and said so; an indexed image through its
%! ## colour map; a name with double quotes; subfolders named.
%! d = tempname (); mkdir (d); out = [d "-out"];
%! imwrite (uint8 (magic (4)), fullfile (d, "big.png"));
%! fid = fopen (fullfile (d, "big.png"), "r+"); fseek (fid, 16, SEEK_SET);
%! fwrite (fid, [3000 2500], "uint32", 0, "ieee-be"); fclose (fid);
%! p1 = uint8 (magic (8)); p2 = uint8 (3 * magic (8));
%! imwrite (p1, fullfile (d, "pages.tif"));
%! imwrite (p2, fullfile (d, "pages.tif"), "WriteMode", "append");
%! imwrite (p1, fullfile (d, "named.png"));
%! copyfile (fullfile (d, "named.png"), fullfile (d, "not_a_png.jpg"));
%! map = gray (16)(end:-1:1, :);
%! imwrite (uint8 (mod (magic (8), 16)), map, fullfile (d, "indexed.png"));
%! imwrite (p2, fullfile (d, 'say "cheese".png'));
%! mkdir (fullfile (d, "sub"));
%! s = winnow_batch (d, out, 3, "m", "l", "workers", 2);
%! assert (s.done, 5);
%! assert (s.failed, {"big.png: 3000 x 2500 pixels, larger than the sieve's 2048 x 2048 (not read)"});
%! assert (s.notes, {sprintf("1 subfolder of %s not searched: sub", d), "pages.tif: 2 pages, only the first sieved"});
%! assert (imread (fullfile (out, "pages_tif_m3.png")), areawinnow (p1, 3));
%! assert (imread (fullfile (out, "not_a_png_jpg_m3.png")), areawinnow (p1, 3));
%! assert (imread (fullfile (out, 'say "cheese"_png_m3.png')), areawinnow (p2, 3));
%! grey = uint8 (255 * rgb2gray (ind2rgb (uint8 (mod (magic (8), 16)), map)));
%! assert (imread (fullfile (out, "indexed_png_m3.png")), areawinnow (grey, 3));
%! rm_folder (d); rm_folder (out);

%!function write_tiff (file, img, big, arch)
%!  ## An uncompressed 8-bit grey TIFF written by hand: classic or BigTIFF,
%!  ## either byte order; the width as a SHORT, the rest as LONGs.
%!  [h, w] = size (img);
%!  [word, entry, data] = deal ("uint32", 20, 16 + 8 + 9 * 20 + 8);
%!  if (! big)
%!    [word, entry, data] = deal ("uint16", 12, 8 + 2 + 9 * 12 + 4);
%!  endif
%!  tags = [256 3 w; 257 4 h; 258 3 8; 259 3 1; 262 3 1; 273 4 data; 277 3 1; 278 4 h; 279 4 w * h];
%!  fid = fopen (file, "w", arch);
%!  fwrite (fid, ifelse_bo (arch), "char");
%!  if (big)
%!    fwrite (fid, [43 8 0], "uint16"); fwrite (fid, 16, "uint64"); fwrite (fid, 9, "uint64");
%!  else
%!    fwrite (fid, 42, "uint16"); fwrite (fid, 8, "uint32"); fwrite (fid, 9, "uint16");
%!  endif
%!  for t = tags'
%!    fwrite (fid, t(1:2), "uint16");
%!    fwrite (fid, 1, ifelse_w (big));
%!    pos = ftell (fid);
%!    fwrite (fid, t(3), ifelse_v (t(2)));
%!    fwrite (fid, zeros (1, pos + 4 * (1 + big) - ftell (fid)), "uint8");
%!  endfor
%!  fwrite (fid, 0, ifelse_w (big));
%!  fwrite (fid, img', "uint8");
%!  fclose (fid);
%!endfunction
%!function s = ifelse_bo (arch)
%!  s = "II"; if (strcmp (arch, "ieee-be")) s = "MM"; endif
%!endfunction
%!function s = ifelse_w (big)
%!  s = "uint32"; if (big) s = "uint64"; endif
%!endfunction
%!function s = ifelse_v (kind)
%!  s = "uint32"; if (kind == 3) s = "uint16"; endif
%!endfunction

%!test
%! ## Sizes from the headers of every format read: PNG, JPEG, and TIFF
%! ## classic or BigTIFF in either byte order; each image is then sieved as
%! ## the sieve would sieve it.
%! d = tempname (); mkdir (d); out = [d "-out"];
%! img = uint8 (255 * rand (37, 53));
%! imwrite (img, fullfile (d, "a.png"));
%! imwrite (img, fullfile (d, "a.jpg"), "Quality", 90);
%! kinds = {false, "ieee-le"; false, "ieee-be"; true, "ieee-le"; true, "ieee-be"};
%! for k = 1:rows (kinds)
%!   write_tiff (fullfile (d, sprintf ("t%d.tif", k)), img, kinds{k, :});
%! endfor
%! s = winnow_batch (d, out, 2, "m", "l", "workers", 1);
%! assert (s.failed, cell (1, 0));
%! assert (s.done, 6);
%! for k = 1:rows (kinds)
%!   assert (isequal (imread (fullfile (out, sprintf ("t%d_tif_m2.png", k))), areawinnow (img, 2)), "TIFF %d", k);
%! endfor
%! assert (imread (fullfile (out, "a_jpg_m2.png")), areawinnow (imread (fullfile (d, "a.jpg")), 2));
%! ## A TIFF whose size is 3000 wide fails unread, in each kind.
%! for k = 1:rows (kinds)
%!   write_tiff (fullfile (d, sprintf ("t%d.tif", k)), zeros (2, 3000, "uint8"), kinds{k, :});
%! endfor
%! s = winnow_batch (d, out, 2, "m", "l", "workers", 1);
%! assert (numel (s.failed), 4);
%! assert (all (! cellfun ("isempty", regexp (s.failed, "^t\\d.tif: 3000 x 2 pixels, larger"))));
%! rm_folder (d); rm_folder (out);

%!test
%! ## Parts: every third image from the second; a Slurm array's task,
%! ## 0-based or 1-based, in steps or not, gives the same part.
%! d = make_folder (7); out = [d "-o"];
%! s = winnow_batch (d, out, 4, "m", "l", "part", [2 3], "workers", 1);
%! assert (listing (out), {"img002_png_m4.png", "img005_png_m4.png"});
%! rm_folder (out);
%! vars = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_STEP"};
%! saved = cellfun (@getenv, vars, "UniformOutput", false);
%! unwind_protect
%!   for c = {{"1", "3", "0", ""}, {"2", "3", "1", "1"}, {"14", "3", "10", "4"}}
%!     cellfun (@setenv, vars, c{1});
%!     s = winnow_batch (d, out, 4, "m", "l", "part", "slurm", "workers", 1);
%!     assert (listing (out), {"img002_png_m4.png", "img005_png_m4.png"});
%!     rm_folder (out);
%!   endfor
%!   ## Checked after the parts: part 2 of 3 never ran; a partial file of
%!   ## another machine is removed.
%!   winnow_batch (d, out, [4 40], "mm", "l", "part", [1 3], "workers", 1);
%!   winnow_batch (d, out, [4 40], "mm", "l", "part", [3 3], "workers", 2);
%!   other = fullfile (out, ".img002_png_m4.png.elsewhere.example-12.part");
%!   fclose (fopen (other, "w"));
%!   s = winnow_batch (d, out, [4 40], "mm", "l", "check", 3);
%!   assert (s.done, 5);
%!   assert (s.failed, {"img002.png: results missing (part 2 of 3)", "img005.png: results missing (part 2 of 3)"});
%!   assert (! exist (other, "file"));
%!   rm_folder (out);
%!   cellfun (@setenv, vars, {"5", "3", "1", ""});
%!   fail ('winnow_batch (d, out, 4, "m", "l", "part", "slurm")', "winnow_batch: part \"slurm\": task 5 of 3");
%! unwind_protect_cleanup
%!   cellfun (@setenv, vars, saved);
%! end_unwind_protect
%! rm_folder (d);

%!test
%! ## Every argument checked once, before anything is read or made; each
%! ## error with its identifier.
%! d = make_folder (1); out = [d "-never-made"];
%! f = tempname (); fclose (fopen (f, "w"));
%! cases = {
%!   {d, out, 1, "x"},                           "badFilters",      "FILTERS must be"
%!   {d, out, [1 2], "m"},                       "badFilters",      "per mesh (2 meshes)"
%!   {d, out, 1, "m", "v"},                      "badType",         "TYPE must be"
%!   {d, out, -1},                               "badMeshes",       "MESHES must be"
%!   {d, out, []},                               "badMeshes",       "MESHES must be"
%!   {d, out, NaN},                              "badMeshes",       "MESHES must be"
%!   {d, out, 1:257},                            "badMeshes",       "MESHES must be"
%!   {d, out, 1, "m", "l", "threads", 2},        "badOption",       "unknown option or missing value: threads"
%!   {d, out, 1, "m", "l", "workers"},           "badOption",       "missing value: workers"
%!   {d, out, 1, "m", "l", "connectivity", 6},   "badConnectivity", "4 or 8"
%!   {d, out, 1, "m", "l", "workers", 0},        "badWorkers",      "whole number"
%!   {d, out, 1, "m", "l", "workers", 1.5},      "badWorkers",      "whole number"
%!   {d, out, 1, "m", "l", "part", [0 4]},       "badPart",         "not [0 4]; for 0-based task ids give [id+1 4]"
%!   {d, out, 1, "m", "l", "part", [5 4]},       "badPart",         "not [5 4]"
%!   {d, out, 1, "m", "l", "part", 2},           "badPart",         "part must be [k K]"
%!   {d, out, 1, "m", "l", "part", [1.5 4]},     "badPart",         "part must be [k K]"
%!   {d, out, 1, "m", "l", "part", "2"},         "badPart",         "not \"2\""
%!   {d, out, 1, "m", "l", "check", -1},         "badCheck",        "number of parts"
%!   {"/no/such/folder", out, 1},                "badFolder",       "no such folder"
%!   {d, f, 1},                                  "badFolder",       "is a file"
%!   {d, 7, 1},                                  "badFolder",       "OUTDIR must be"
%!   {d, "/proc/self/winnow", 1},                "notWritable",     "cannot write into /proc/self/winnow"
%!   {d, "/proc/self", 1},                       "notWritable",     "cannot write into /proc/self"
%! };
%! for i = 1:rows (cases)
%!   try
%!     winnow_batch (cases{i, 1}{:});
%!     error ("case %d passed", i);
%!   catch err
%!     assert (strcmp (err.identifier, ["winnow:winnow_batch:" cases{i, 2}]), "case %d: %s", i, err.identifier);
%!     assert (index (err.message, cases{i, 3}) > 0, "case %d: %s", i, err.message);
%!   end_try_catch
%! endfor
%! assert (! exist (out, "file"));
%! if (getuid () != 0)    # (root writes into read-only folders)
%!   ro = [d "-ro"]; mkdir (ro); system (["chmod 555 '" ro "'"]);
%!   fail ("winnow_batch (d, ro, 1)", "cannot write into");
%!   rmdir (ro);
%! endif
%! delete (f); rm_folder (d);

%!test
%! ## What a killed process left (a partial file of a process that no
%! ## longer runs) is removed by the next batch into that folder; a running
%! ## process's partial file is not, and neither is taken as an input.
%! d = make_folder (1); out = [d "-out"]; mkdir (out);
%! [in, ou, pid] = popen2 ("true", {}); fclose (in); fclose (ou); waitpid (pid);
%! stale = fullfile (out, sprintf (".img001_png_m3.png.%s-%d.part", gethostname (), pid));
%! live = fullfile (out, sprintf (".other_png_m3.png.%s-%d.part", gethostname (), getpid ()));
%! fclose (fopen (stale, "w")); fclose (fopen (live, "w"));
%! copyfile (stale, fullfile (d, "img001.png.part"));
%! s = winnow_batch (d, out, 3, "m", "l", "workers", 1);
%! assert (s.done, 1);
%! assert (! exist (stale, "file"));
%! assert (exist (live, "file"), 2);
%! rm_folder (d); rm_folder (out);

%!test
%! ## The recipe over hosts, here this machine only, in three parts.
%! d = make_folder (9);
%! here = fileparts (fileparts (which ("winnow_batch")));
%! setup = sprintf ("addpath ('%s', '%s')", fileparts (which ("areawinnow")), fileparts (which ("winnow_batch")));
%! setenv ("WINNOW_BATCH_SETUP", setup);
%! [status, text] = system (sprintf ("bash %s/batch/winnow_batch_hosts.sh : 3 %s %s '[2 20]' mm l 2>&1", ...
%!                                   here, d, fullfile (d, "out")));
%! assert (status, 0, text);
%! written = dir (fullfile (d, "out", "*.png"));
%! assert (numel (written), 18, text);
%! rm_folder (d);
