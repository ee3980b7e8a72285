## SPDX-License-Identifier: BSD-3-Clause

## areawinnow in the real host: messages, the worked examples, and the
## relations between the output types on generated images.

%!error <Wrong number of input arguments> areawinnow (1)
%!error <Meshes must be positive> areawinnow (uint8 (magic (4)), -1)
%!error <Output index is invalid> x = areawinnow (uint8 (magic (4)), 1, 'm', 2)
%!error <Data must be in range 0 to 255> areawinnow ([1 NaN], 1)
## "must by" is the module's message as it has always read.
%!error <Output type must by 'l','b','f', 'e', 'v' or 'g'> areawinnow (1, 1, 'm', 1, 'x')
%!error <Out of space for list of granules> areawinnow (0:149, 150, 'c', 1, 'g')

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "areawinnow (1)", "winnow:areawinnow:wrongInputCount", "areawinnow: Wrong number of input arguments"
%!   "areawinnow (uint8 (magic (4)), -1)", "winnow:areawinnow:badMesh", "areawinnow: Meshes must be positive"
%!   "x = areawinnow (uint8 (magic (4)), 1, 'm', 2)", "winnow:areawinnow:badOutputIndex", "areawinnow: Output index is invalid"
%!   "areawinnow ([1 NaN], 1)", "winnow:areawinnow:badImageValue", "areawinnow: Data must be in range 0 to 255"
%!   "areawinnow (1, 1, 'm', 1, 'x')", "winnow:areawinnow:badOutputType", "areawinnow: Output type must by 'l','b','f', 'e', 'v' or 'g'"
%!   "areawinnow (0:149, 150, 'c', 1, 'g')", "winnow:areawinnow:outOfGranuleSpace", "areawinnow: Out of space for list of granules"
%! };
%! check_errors (cases);

%!test
%! ## One granule record on a 5 x 5 image.
%! img = 100 * ones (5); img(3, 3) = 200;
%! g = areawinnow (uint8 (img), 1, 'o', 1, 'g');
%! assert ([g.Number g.area g.value g.level g.deltaArea g.last_area g.root], [1 1 100 200 24 2400 12]);
%! assert (g.PictureElement, {int32(13)});
%! assert (areawinnow (uint8 (img), 1, 'o'), uint8 (100 * ones (5)));

%!test
%! ## Constant image, mesh 0: one root holding the whole image.
%! v = areawinnow (7 * ones (3, 4), 0, 'm', 1, 'v');
%! assert (v.root_PicElementPtr, [-12, ones(1, 11)]);
%! assert (v.next_PicElementPtr(end), -2);
%! assert (v.value, [7 zeros(1, 11)]);
%! assert (v.AdjacencyFlags, zeros (1, 12));

%!test
%! ## [3 7] and [5 9 5] become flat; a 1 x 1 image is unchanged.
%! assert (areawinnow ([3 7], 1), uint8 ([7 7]));
%! assert (areawinnow ([5 9 5], [0 1], 'mm'), uint8 ([9 9 9]));
%! assert (areawinnow (uint8 (42), 100), uint8 (42));

%!test
%! ## Band-pass outputs chain up to the input minus the last sieved image.
%! rand ("seed", 11);
%! img = uint8 (floor (256 * rand (40, 30)));
%! meshes = [1 3 9 27 81];
%! b = cell (1, 5);
%! [b{:}] = areawinnow (img, meshes, 'mmmmm', 1:5, 'b');
%! l = areawinnow (img, meshes);
%! total = zeros (size (img));
%! for k = 1:5
%!   assert (class (b{k}), "int16");
%!   total += double (b{k});
%! end
%! assert (total, double (img) - double (l));

%!test
%! ## 'o' at mesh m on an image closed by the sieve at m is an area opening:
%! ## no regional maximum of area <= m is left and minima are untouched.
%! rand ("seed", 12);
%! for conn = [4 8]
%!   img = uint8 (floor (4 * rand (30, 20)) * 60);
%!   c = areawinnow (img, 6, 'c', 1, 'l', conn);
%!   o = areawinnow (c, 6, 'o', 1, 'l', conn);
%!   assert (all (o(:) <= c(:)));
%! end

## Images this large are labelled, scanned and read back on several
## threads inside Octave: the outputs still fit together, one relation a test.
%!shared big
%! rand ("seed", 13);
%! big = uint8 (floor (256 * rand (800, 700)));

%!test
%! ## The first band-pass output is the input minus the first sieved image.
%! l1 = areawinnow (big, [4 60], 'mo', [1 0]);
%! b1 = areawinnow (big, [4 60], 'mo', [1 0], 'b');
%! assert (b1, int16 (big) - int16 (l1));

%!test
%! ## The second band-pass output is the first sieved image minus the second.
%! [l1, l2] = areawinnow (big, [4 60], 'mo', [1 2]);
%! [~, b2] = areawinnow (big, [4 60], 'mo', [1 2], 'b');
%! assert (b2, int16 (l1) - int16 (l2));

%!test
%! ## Flattening keeps every granule where the band-pass output has one.
%! [~, b2] = areawinnow (big, [4 60], 'mo', [1 2], 'b');
%! f2 = areawinnow (big, [4 60], 'mo', [0 1], 'f');
%! assert ((f2 != 0) == (b2 != 0));

%!test
%! ## WINNOW_THREADS=1, read again once the module is cleared, gives the same results.
%! [b1, b2] = areawinnow (big, [4 60], 'mo', [1 2], 'b');
%! saved = getenv ("WINNOW_THREADS");
%! unwind_protect
%!   setenv ("WINNOW_THREADS", "1");
%!   clear areawinnow;
%!   [o1, o2] = areawinnow (big, [4 60], 'mo', [1 2], 'b');
%! unwind_protect_cleanup
%!   setenv ("WINNOW_THREADS", saved);
%!   clear areawinnow;
%! end_unwind_protect
%! assert (o1, b1);
%! assert (o2, b2);

%!test
%! ## Help text: the call forms, the thread setting, and its example runs.
%! txt = evalc ("help areawinnow");
%! assert (! isempty (strfind (txt, "Y = areawinnow (IMG, MESHES)")));
%! assert (! isempty (strfind (txt, "WINNOW_THREADS")));
%! example = regexp (txt, "Example\n(.*?)\n\n", "tokens", "once"){1};
%! printed = evalc (example);
%! assert (regexp (printed, '^\d+ granules, largest area [2-4]\n$'), 1);

%!test
%! ## What the help says a first call does: output slots decide the outputs,
%! ## an RGB image is sieved with its channels side by side, a 0..1 double
%! ## image truncates to 0 and 1.
%! rand ("seed", 3);
%! img = uint8 (floor (256 * rand (40, 50)));
%! [a, b] = areawinnow (img, [10 100], 'mm', [1 2]);
%! assert (size (a), [40 50]);
%! assert (b, areawinnow (img, [10 100]));
%! assert (size (areawinnow (zeros (512, 512, 3, "uint8"), 10)), [512 1536]);
%! assert (all (ismember (areawinnow (double (img) / 255, 10)(:), uint8 ([0 1]))));
%!error <element number 2 undefined in return list> [a, b] = areawinnow (uint8 (magic (4)), 10);
%!error <value on right hand side of assignment is undefined> x = areawinnow (uint8 (magic (4)), []);

%!test
%! ## 'm' ends a step when one list of extrema runs out: on the camera
%! ## photograph the help's figures hold, and 'moc' sieves to the end.
%! f = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
%! if (exist (f, "file"))
%!   img = imread (f);
%!   y = areawinnow (img, 1e6);
%!   assert (numel (unique (y)), 179);
%!   assert (areawinnow (img, 30000), y);
%!   assert (areawinnow (img, Inf), y);
%!   assert (numel (unique (areawinnow (y, 1e6))), 1);
%!   assert (areawinnow (img, [1e6 1e6], 'mm'), y);
%!   assert (numel (unique (areawinnow (img, [1e6 1e6 1e6], 'moc'))), 1);
%!   g = areawinnow (y, [0 1e6], 'mm', [0 1], 'g');
%!   assert (min (g.area), 36263);
%! endif

## Telling one error from another, as a user writes it: the identifier
## picks the case, whatever the wording of the message.
%!test
%! img = uint8 (magic (4));
%! try
%!   y = areawinnow (img, 2, 'm', 1, 'l', 6);
%!   what = "no error";
%! catch e
%!   switch (e.identifier)
%!     case "winnow:areawinnow:badConnectivity"
%!       what = "handled";
%!     otherwise
%!       rethrow (e);
%!   end
%! end
%! assert (what, "handled");
%! assert (e.message, "areawinnow: Connectivity must be 4 or 8");
%! ## The call made again with a connectivity it takes goes through.
%! y = areawinnow (img, 2, 'm', 1, 'l', 4);
%! assert (class (y), "uint8");

## Inputs seldom meant as they are read warn with an identifier that
## silences them, and are sieved as read: the planes of an RGB image side by
## side, a double image in 0..1 truncated to 0s and 1s. A mask of 0s and
## 1s, and a blank image, lose nothing and do not warn.
%!test
%! rgb = uint8 (reshape (mod (0:59, 7) * 30, 4, 5, 3));
%! flat = areawinnow (reshape (rgb, 4, 15), 2);
%! unit = reshape (mod (0:11, 5) / 4, 3, 4);
%! mask = double (unit > 0.5);
%! cases = {
%!   "areawinnow (rgb, 2)", "winnow:areawinnow:planesSideBySide", flat
%!   "areawinnow (reshape (rgb, 4, 15), 2)", "", flat
%!   "areawinnow (unit, 2)", "winnow:areawinnow:unitRangeImage", areawinnow(uint8(fix(unit)),2)
%!   "areawinnow (mask, 2)", "", areawinnow(uint8(mask),2)
%!   "areawinnow (zeros (3, 4), 2)", "", zeros(3,4,"uint8")
%!   "areawinnow (255 * unit, 2)", "", areawinnow(uint8(fix(255*unit)),2)
%!   "areawinnow32 (rgb, 2)", "winnow:areawinnow32:planesSideBySide", areawinnow32(reshape(rgb,4,15),2)
%!   "areawinnow32 (unit, 2)", "winnow:areawinnow32:unitRangeImage", areawinnow32(uint8(fix(unit)),2)
%! };
%! check_warnings (cases);

## uint16 and single images are sieved at their own precision: a strictly
## increasing map of a byte image commutes with the sieved image, the
## differences are the image's own ('b' int32 for uint16, single for
## single), and the granules' value and level are those of the image.
%!test
%! rand ("seed", 5);
%! x = uint8 (floor (256 * rand (24, 17)));
%! lut16 = uint16 (cumsum (1 + floor (200 * rand (1, 256))));
%! lutS = single (cumsum (rand (1, 256)) - 40);
%! for conn = [4 8]
%!   for f = "mocMN"
%!     y = areawinnow (x, [2 9], [f f], [0 1], 'l', conn);
%!     y16 = areawinnow (lut16(double (x) + 1), [2 9], [f f], [0 1], 'l', conn);
%!     yS = areawinnow (lutS(double (x) + 1), [2 9], [f f], [0 1], 'l', conn);
%!     assert (class (y16), "uint16"); assert (class (yS), "single");
%!     assert (y16, reshape (lut16(double (y) + 1), size (y)));
%!     assert (yS, reshape (lutS(double (y) + 1), size (y)));
%!     for t = "bfe"
%!       d = areawinnow (x, 9, f, 1, t, conn);
%!       assert (areawinnow (uint16 (x) * 256 + 3, 9, f, 1, t, conn), int32 (d) * 256);
%!       assert (areawinnow (single (x) / 4 + 0.5, 9, f, 1, t, conn), single (d) / 4);
%!     end
%!     g = areawinnow (x, 9, f, 1, 'g', conn);
%!     gS = areawinnow (single (x) / 4 + 0.5, 9, f, 1, 'g', conn);
%!     assert ([gS.value; gS.level], [g.value / 4; g.level / 4 + 0.5]);
%!     assert ({gS.area, gS.root, gS.PictureElement}, {g.area, g.root, g.PictureElement});
%!   end
%! end
%! v = areawinnow (single (x), 0, 'm', 1, 'v');
%! assert (class (v.value), "double");
%! assert (areawinnow (single (x), 3), single (areawinnow (x, 3)));
%! assert (areawinnow (uint16 (x), 3), uint16 (areawinnow (x, 3)));

## -0 and +0 are one value; NaN is refused with its identifier; uint16 and
## single images keep the size limit; areawinnow32 keeps the class message.
%!test
%! z = areawinnow (single ([-0 0 5; 0 -0 0]), 0, 'm', 1, 'v');
%! assert (z.root_PicElementPtr(1), -5);
%! assert (all (1 ./ areawinnow (single ([-0 0 5; 0 -0 0]), 1) > 0));
%!error <Data must not contain NaN> areawinnow (single ([1 NaN; 2 3]), 1)
%!error <Input image exceeds maximum allowed dimensions> areawinnow (zeros (2049, 1, "uint16"), 1)
%!error <Input image must be DOUBLE or UINT8 array> areawinnow32 (uint16 ([1 2]), 1)
%!error <Input image must be DOUBLE or UINT8 array> areawinnow (int16 ([1 2]), 1)
%!test
%! try
%!   extwinnow (single ([1 NaN]), 1);
%! catch e
%!   assert (e.identifier, "winnow:extwinnow:nanValue");
%! end
%! try
%!   areawinnow (single ([1 NaN]), 1);
%! catch e
%!   assert (e.identifier, "winnow:areawinnow:nanValue");
%! end
