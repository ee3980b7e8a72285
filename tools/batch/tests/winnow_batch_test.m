## SPDX-License-Identifier: BSD-3-Clause

## winnow_batch over a folder: one result per good image, equal to
## areawinnow's own; a corrupt image named in the summary and nothing left
## half-written; parts of a folder; the recipe over hosts.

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

%!test
%! d = make_folder (12);
%! fid = fopen (fullfile (d, "broken.png"), "w"); fwrite (fid, "not a picture"); fclose (fid);
%! imwrite (uint8 (255 * rand (20, 20, 3)), fullfile (d, "colour.jpg"));
%! out = fullfile (d, "out");
%! s = winnow_batch (d, out, [3 30], "mo", "l", "workers", 3);
%! assert (s.done, 13);
%! assert (numel (s.failed), 1);
%! assert (strncmp (s.failed{1}, "broken.png: ", 12));
%! written = dir (out);
%! written = sort ({written(! [written.isdir]).name});
%! assert (numel (written), 26, "two results per good image, nothing else");
%! img = imread (fullfile (d, "img007.png"));
%! [a, b] = areawinnow (img, [3 30], "mo", [1 2]);
%! assert (imread (fullfile (out, "img007_m3.png")), a);
%! assert (imread (fullfile (out, "img007_m30.png")), b);
%! rm_folder (d);

%!test
%! ## Difference images as value + 32768; granule tables with a header.
%! d = make_folder (2);
%! out = fullfile (d, "out");
%! s = winnow_batch (d, out, 5, "m", "b", "workers", 1);
%! img = imread (fullfile (d, "img002.png"));
%! assert (int32 (imread (fullfile (out, "img002_m5.png"))) - 32768, int32 (areawinnow (img, 5, "m", 1, "b")));
%! s = winnow_batch (d, out, 5, "m", "g", "workers", 1);
%! g = areawinnow (img, 5, "m", 1, "g");
%! t = csvread (fullfile (out, "img002_m5.csv"), 1, 0);
%! assert (t, [g.area; g.value; g.level; g.deltaArea; g.last_area; g.root + 1]');
%! rm_folder (d);

%!test
%! ## Parts: every third image from the second.
%! d = make_folder (7);
%! s = winnow_batch (d, fullfile (d, "o"), 4, "m", "l", "part", [2 3], "workers", 1);
%! written = dir (fullfile (d, "o", "*.png"));
%! assert (sort ({written.name}), {"img002_m4.png", "img005_m4.png"});
%! rm_folder (d);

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

%!error <unknown option> winnow_batch (tempdir (), tempdir (), 1, "m", "l", "threads", 2)
%!error <no such folder> winnow_batch ("/no/such/folder", tempdir (), 1)
