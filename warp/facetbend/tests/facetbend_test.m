## SPDX-License-Identifier: BSD-3-Clause

## facetbend in Octave, run without a display.

%!function v = rect (x0, y0, x1, y1)
%!  v = single ([x0 y0; x1 y0; x1 y1; x0 y0; x1 y1; x0 y1]');
%!endfunction

%!function kib = resident_kib ()
%!  s = fileread ("/proc/self/status");
%!  kib = str2double (regexp (s, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
%!endfunction

%!test
%! assert (isempty (getenv ("DISPLAY")));
%! rand ("seed", 1);
%! I = uint8 (floor (rand (23, 37, 3) * 256));
%! out = facetbend (facetbend_image (I), rect (0, 0, 37, 23), rect (0, 0, 37, 23));
%! assert (size (out), [37 23 3]);
%! assert (class (out), "uint8");
%! assert (facetbend_image (out, "photo"), I);

## Whole-pixel translation; the raster's first row is y in [0, 1).
%!test
%! rand ("seed", 2);
%! I = uint8 (floor (rand (10, 12, 3) * 256));
%! out = facetbend_image (facetbend (facetbend_image (I), rect (0, 0, 12, 10), rect (5, 2, 17, 12)), "photo");
%! assert (size (out), [12 17 3]);
%! assert (out(3:12, 6:17, :), I);
%! assert (all (out(1:2, :, :)(:) == 0) && all (out(:, 1:5, :)(:) == 0));

## Output size from the largest output x and y: 100.4 x 50.5 gives 100 x 51.
%!test
%! img = zeros (4, 4, 3, "uint8");
%! out = facetbend (img, single ([0 0 4 0 4 4]), single ([90 40 100.4 40 100.4 50.5]));
%! assert (size (out), [100 51 3]);

## One or two vertices draw nothing; 6 and 7 elements match.
%!test
%! img = 200 * ones (4, 4, 3, "uint8");
%! assert (facetbend (img, single ([0 0]), single ([3 3])), zeros (3, 3, 3, "uint8"));
%! assert (facetbend (img, single ([0 0 4 4]), single ([0 0 3 3])), zeros (3, 3, 3, "uint8"));
%! out = facetbend (img, single ([0 0 4 0 4 4]), single ([0 0 3 0 3 3 9]));
%! assert (size (out), [3 3 3]);

## Later triangles win: red then green over the same square gives green.
%!test
%! I = uint8 (cat (3, [255 0; 255 0], [0 255; 0 255], [0 0; 0 0]));
%! vin = [rect(0, 0, 1, 2), rect(1, 0, 2, 2)];
%! out = facetbend_image (facetbend (facetbend_image (I), vin, [rect(0, 0, 8, 8), rect(0, 0, 8, 8)]), "photo");
%! assert (squeeze (out(1, 1, :))', uint8 ([0 255 0]));
%! assert (all (all (out(:, :, 2) == 255)));

## Four planes: a warning, and the first 3 * W * H bytes are the image.
%!test
%! rand ("seed", 3);
%! raster = uint8 (floor (rand (5, 4, 3) * 256));
%! four = reshape ([raster(:); 77 * ones(20, 1)], 5, 4, 4);
%! lastwarn ("");
%! out = facetbend (four, rect (0, 0, 5, 4), rect (0, 0, 5, 4));
%! [msg, id] = lastwarn ();
%! assert ({msg, id}, {"Only using first 3 values of 3rd dimension", "winnow:facetbend:extraColorPlanes"});
%! assert (out, raster);
%! ## Its identifier turns the warning off.
%! lastwarn ("");
%! state = warning ("off", "winnow:facetbend:extraColorPlanes");
%! out = facetbend (four, rect (0, 0, 5, 4), rect (0, 0, 5, 4));
%! warning (state);
%! assert (lastwarn (), "");
%! assert (out, raster);

## Input lookups beyond the image are black.
%!test
%! img = 99 * ones (4, 3, 3, "uint8");
%! assert (facetbend (img, rect (4, 0, 12, 3), rect (0, 0, 8, 3)), zeros (8, 3, 3, "uint8"));

%!shared img, v
%! img = zeros (8, 8, 3, "uint8");
%! v = single ([0 0 8 0 8 8]);
%!error <Must give the input image and the vertices!> facetbend (img, v)
%!error <Input image must be uint8 2D or 3D numeric matrix> facetbend (double (img), v, v)
%!error <Input image must be uint8 2D or 3D numeric matrix> facetbend (zeros (1025, 2, 3), v, v)
%!error <Input image must be uint8 2D or 3D numeric matrix> facetbend ("abc", v, v)
%!error <Input image must be \(nx \* ny \* 3\) 24-bit RGB> facetbend (zeros (8, 8, "uint8"), v, v)
%!error <Third dimension must have size = 3> facetbend (zeros (8, 8, 2, "uint8"), v, v)
%!error <Image is larger than the rendering window> facetbend (zeros (1025, 2, 3, "uint8"), v, v)
%!error <Image is larger than the rendering window> facetbend (zeros (2, 1025, 3, "uint8"), v, v)
%!error <Input vertices must not be empty> facetbend (img, [], v)
%!error <Input vertices must not be empty> facetbend (img, single ([]), [])
%!error <Input vertices must be real single> facetbend (img, double (v), v)
%!error <Input vertices must be real single> facetbend (img, int16 (v), v)
%!error <Output vertices must not be empty> facetbend (img, v, [])
%!error <Output vertices must be real single> facetbend (img, v, double (v))
%!error <Number of input and output vertices must match> facetbend (img, v, single ([v 1 2]))
%!error <no output of finite size> facetbend (img, v, single ([0 0 0.4 0 0.4 8]))
%!error <no output of finite size> facetbend (img, v, single ([0 0 Inf 0 8 8]))
%!error <no output of finite size> facetbend (img, v, single ([NaN 0 NaN 4 NaN 8]))
%!error <no output of finite size> facetbend (img, single (1), single (1))

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "facetbend (img, v)", "winnow:facetbend:wrongInputCount", "facetbend: Must give the input image and the vertices!"
%!   "facetbend (double (img), v, v)", "winnow:facetbend:badImageClass", "facetbend: Input image must be uint8 2D or 3D numeric matrix"
%!   "facetbend (zeros (1025, 2, 3), v, v)", "winnow:facetbend:badImageClass", "facetbend: Input image must be uint8 2D or 3D numeric matrix"
%!   "facetbend (\"abc\", v, v)", "winnow:facetbend:badImageClass", "facetbend: Input image must be uint8 2D or 3D numeric matrix"
%!   "facetbend (zeros (8, 8, \"uint8\"), v, v)", "winnow:facetbend:notRgbImage", "facetbend: Input image must be (nx * ny * 3) 24-bit RGB"
%!   "facetbend (zeros (8, 8, 2, \"uint8\"), v, v)", "winnow:facetbend:tooFewColorPlanes", "facetbend: Third dimension must have size = 3"
%!   "facetbend (zeros (1025, 2, 3, \"uint8\"), v, v)", "winnow:facetbend:imageTooLarge", "facetbend: \nImage is larger than the rendering window"
%!   "facetbend (zeros (2, 1025, 3, \"uint8\"), v, v)", "winnow:facetbend:imageTooLarge", "facetbend: \nImage is larger than the rendering window"
%!   "facetbend (img, [], v)", "winnow:facetbend:emptyInputVertices", "facetbend: Input vertices must not be empty"
%!   "facetbend (img, single ([]), [])", "winnow:facetbend:emptyInputVertices", "facetbend: Input vertices must not be empty"
%!   "facetbend (img, double (v), v)", "winnow:facetbend:badInputVerticesClass", "facetbend: Input vertices must be real single (32-bit float)"
%!   "facetbend (img, int16 (v), v)", "winnow:facetbend:badInputVerticesClass", "facetbend: Input vertices must be real single (32-bit float)"
%!   "facetbend (img, v, [])", "winnow:facetbend:emptyOutputVertices", "facetbend: Output vertices must not be empty"
%!   "facetbend (img, v, double (v))", "winnow:facetbend:badOutputVerticesClass", "facetbend: Output vertices must be real single (32-bit float)"
%!   "facetbend (img, v, single ([v 1 2]))", "winnow:facetbend:vertexCountMismatch", "facetbend: Number of input and output vertices must match"
%!   "facetbend (img, v, single ([0 0 0.4 0 0.4 8]))", "winnow:facetbend:emptyOutput", "facetbend: Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)"
%!   "facetbend (img, v, single ([0 0 Inf 0 8 8]))", "winnow:facetbend:emptyOutput", "facetbend: Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)"
%!   "facetbend (img, v, single ([NaN 0 NaN 4 NaN 8]))", "winnow:facetbend:emptyOutput", "facetbend: Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)"
%!   "facetbend (img, single (1), single (1))", "winnow:facetbend:emptyOutput", "facetbend: Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)"
%! };
%! check_errors (cases);

## The leading line break reaches the user (Octave prefixes the function's
## name and drops a final line break; our own host's tests see the exact text).
%!test
%! try
%!   facetbend (zeros (1025, 2, 3, "uint8"), v, v);
%! catch err
%!   assert (! isempty (strfind (err.message, "\nImage is larger than the rendering window")));
%! end_try_catch

## 1000 calls with errors among them leave facetbend working and memory flat.
%!test
%! rand ("seed", 4);
%! I = uint8 (floor (rand (64, 64, 3) * 256));
%! r = facetbend_image (I);
%! q = rect (0, 0, 64, 64);
%! run = @(k) facetbend (r, q, q);
%! for k = 1:30
%!   run (k);
%! end
%! before = resident_kib ();
%! failures = 0;
%! for k = 1:1000
%!   if (mod (k, 4) == 0)
%!     assert (run (k), r);
%!     continue;
%!   end
%!   try
%!     switch (mod (k, 4))
%!       case 1
%!         facetbend (r(:, :, 1), q, q);
%!       case 2
%!         facetbend (r, double (q), q);
%!       case 3
%!         facetbend (r, q, [q q(:, 1)]);
%!     endswitch
%!   catch
%!     failures++;
%!   end_try_catch
%! end
%! assert (failures, 750);
%! assert (resident_kib () - before < 20 * 1024);
%! assert (run (0), r);

## The example of the help text runs and keeps the photograph's size.
%!test
%! photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
%! if (exist (photo, "file")) I = imread (photo); else I = uint8 (randi (255, 256, 256, 3)); end
%! [h, w, ~] = size (I);
%! [gx, gy] = meshgrid (linspace (0, w, 9), linspace (0, h, 9));
%! bx = gx + 12 * sin (gy / h * 2 * pi);
%! bx = min (max (bx, 0), w);
%! vin = []; vout = [];
%! for r = 1:8
%!   for c = 1:8
%!     k = [r c; r c+1; r+1 c+1; r c; r+1 c+1; r+1 c];
%!     idx = sub2ind (size (gx), k(:, 1), k(:, 2));
%!     vin  = [vin,  [gx(idx)'; gy(idx)']];
%!     vout = [vout, [bx(idx)'; gy(idx)']];
%!   end
%! end
%! img = reshape (permute (I, [3 2 1]), w, h, 3);
%! out = facetbend (img, single (vin), single (vout));
%! J = permute (reshape (out, 3, size (out, 1), size (out, 2)), [3 2 1]);
%! assert (size (J), size (I));
%! assert (any (J(:)) && ! isequal (J, I));

## Without an EGL vendor library the set-up fails with a clear error on every
## call (a fresh Octave, so that this session's target is not involved).
%!test
%! octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
%! moddir = fileparts (which ("facetbend"));
%! code = sprintf (["addpath ('%s'); v = single ([0 0 2 0 2 2]);" ...
%!                  " for k = 1:2, try, facetbend (zeros (2, 2, 3, 'uint8'), v, v);" ...
%!                  " disp ('drawn'); catch e, disp (e.message); end, end"], moddir);
%! [status, out] = system (sprintf ("env -u DISPLAY __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json '%s' -q --norc --eval \"%s\" 2>/dev/null", octave, code));
%! lines = strsplit (strtrim (out), "\n");
%! assert (numel (lines), 2);
%! assert (all (strncmp (lines, "facetbend: Can't Create A GL Device Context. (", 46)));

%!test
%! ## The example of "help facetbend" runs as it is printed there.
%! evalc (regexp (evalc ("help facetbend"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! img = zeros (4, 4, 3, "uint8");
%! v = single ([0 0 4 0 4 4]);
%! try
%!   out = facetbend (img, v);
%! catch err
%! end
%! assert (err.identifier, "winnow:facetbend:wrongInputCount");

## An n x 2 vertex list (n > 2) is read as consecutive pairs like any
## other shape (as the same numbers in a 2 x n list), and warns: one vertex
## per row is most often what was meant.
%!test
%! img = uint8 (reshape (mod (0:59, 7) * 30, 4, 5, 3));
%! v = rect (0, 0, 4, 5);
%! w = rect (0, 0, 3, 3);
%! pairs = @(x) reshape (x, 2, []);
%! cases = {
%!   "facetbend (img, v', w)", "winnow:facetbend:verticesAsRows", facetbend(img,pairs(v'),w)
%!   "facetbend (img, v, w')", "winnow:facetbend:verticesAsRows", facetbend(img,v,pairs(w'))
%!   "facetbend (img, v(:), w(:)')", "", facetbend(img,v,w)
%! };
%! check_warnings (cases);

## Under a memory limit (a child Octave of 2 GiB of address space), an
## output the host could not create ends the call with the module's
## identifier: the host's own failure carries none. 1e9 x 4 pixels are 12 GB.
%!test
%! got = run_limited (2^31, ["try, facetbend (uint8 (ones (4, 4, 3)), single ([0 0 4 0 4 4]), " ...
%!                           "single ([0 0 1e9 0 4 4])); catch e, printf ('%s|%s', e.identifier, e.message); end"]);
%! assert (got, "winnow:facetbend:outOfMemory|facetbend: Unable to allocate output matrix");
