## SPDX-License-Identifier: BSD-3-Clause

## volwinnow in the real host: messages, the worked examples, the relations
## between the output types, and the planar sieve on one-slice volumes.

%!shared v
%! v = uint8 (zeros (3, 3, 2)); v(2, 2, :) = 9;

%!error <Wrong number of input arguments> volwinnow (v, 2)
%!error <Input arguments must be FULL> volwinnow (v, sparse (2), 1)
%!error <Input arguments must be REAL> volwinnow (v, 2 + 1i, 1)
%!error <Image must be uint8> volwinnow (double (v), 2, 1)
%!error <Image depth must be scalar or 2 element vector> volwinnow (v, [2 1 1], 1)
%!error <Image depth must be at least 1> volwinnow (v, 0.9, 1)
%!error <Image depth must be at least 1> volwinnow (v, NaN, 1)
%!error <Image depth must be at least 1> volwinnow (v, [], 1)
%!error <Image depth is invalid> volwinnow (v, 4, 1)
%!error <Image dimension is too large> volwinnow (zeros (2049, 1, "uint8"), 1, 1)
%!error <Depth resolution must be positive integer> volwinnow (v, [2 2.5], 1)
%!error <Depth resolution must be positive integer> volwinnow (v, [2 0], 1)
%!error <Depth resolution must be positive integer> volwinnow (v, [2 NaN], 1)
%!error <Depth resolution is too large> volwinnow (v, [2 1e300], 1)
%!error <Depth resolution must be given as a double> volwinnow (v, int32 ([2 3]), 1)
%!error <Meshes must be a double array> volwinnow (v, 2, int8 (1))
%!error <Input arguments must be FULL> volwinnow (v, 2, sparse (1))
%!error <Filter vector length is invalid> volwinnow (v, 2, 1, [111 111])
%!error <Filters must be a double array> volwinnow (v, 2, 1, 'o')
%!error <Output vector length is invalid> volwinnow (v, 2, 1, 111, [1 1])
%!error <Outputs must be a double array> volwinnow (v, 2, 1, 111, true)
%!error <Invalid output specifier> x = volwinnow (v, 2, 1, 111, 2)
%!error <Invalid output specifier> x = volwinnow (v, 2, 1, 111, -1)
%!error <Output type must be a single character> volwinnow (v, 2, 1, 111, 1, 'lb')
## "must by" is the module's message as it has always read.
%!error <Output type must by 'l', 'b' or 'f'> volwinnow (v, 2, 1, 111, 1, 'x')
%!error <Connectivity must be 6> volwinnow (v, 2, 1, 111, 1, 'l', 4)

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "volwinnow (v, 2)", "winnow:volwinnow:wrongInputCount", "volwinnow: Wrong number of input arguments"
%!   "volwinnow (v, sparse (2), 1)", "winnow:volwinnow:sparseInput", "volwinnow: Input arguments must be FULL"
%!   "volwinnow (v, 2 + 1i, 1)", "winnow:volwinnow:complexInput", "volwinnow: Input arguments must be REAL"
%!   "volwinnow (double (v), 2, 1)", "winnow:volwinnow:badImageClass", "volwinnow: Image must be uint8"
%!   "volwinnow (v, [2 1 1], 1)", "winnow:volwinnow:badDepthSize", "volwinnow: Image depth must be scalar or 2 element vector"
%!   "volwinnow (v, 0.9, 1)", "winnow:volwinnow:badDepth", "volwinnow: Image depth must be at least 1"
%!   "volwinnow (v, NaN, 1)", "winnow:volwinnow:badDepth", "volwinnow: Image depth must be at least 1"
%!   "volwinnow (v, [], 1)", "winnow:volwinnow:badDepth", "volwinnow: Image depth must be at least 1"
%!   "volwinnow (v, 4, 1)", "winnow:volwinnow:depthMismatch", "volwinnow: Image depth is invalid"
%!   "volwinnow (zeros (2049, 1, \"uint8\"), 1, 1)", "winnow:volwinnow:imageTooLarge", "volwinnow: Image dimension is too large"
%!   "volwinnow (v, [2 2.5], 1)", "winnow:volwinnow:badResolution", "volwinnow: Depth resolution must be positive integer"
%!   "volwinnow (v, [2 0], 1)", "winnow:volwinnow:badResolution", "volwinnow: Depth resolution must be positive integer"
%!   "volwinnow (v, [2 NaN], 1)", "winnow:volwinnow:badResolution", "volwinnow: Depth resolution must be positive integer"
%!   "volwinnow (v, [2 1e300], 1)", "winnow:volwinnow:resolutionTooLarge", "volwinnow: Depth resolution is too large"
%!   "volwinnow (v, int32 ([2 3]), 1)", "winnow:volwinnow:badResolutionClass", "volwinnow: Depth resolution must be given as a double"
%!   "volwinnow (v, 2, int8 (1))", "winnow:volwinnow:badMeshesClass", "volwinnow: Meshes must be a double array"
%!   "volwinnow (v, 2, sparse (1))", "winnow:volwinnow:sparseInput", "volwinnow: Input arguments must be FULL"
%!   "volwinnow (v, 2, 1, [111 111])", "winnow:volwinnow:badFiltersLength", "volwinnow: Filter vector length is invalid"
%!   "volwinnow (v, 2, 1, 'o')", "winnow:volwinnow:badFiltersClass", "volwinnow: Filters must be a double array of character codes, such as double('mo')"
%!   "volwinnow (v, 2, 1, 111, [1 1])", "winnow:volwinnow:badOutputsLength", "volwinnow: Output vector length is invalid"
%!   "volwinnow (v, 2, 1, 111, true)", "winnow:volwinnow:badOutputsClass", "volwinnow: Outputs must be a double array"
%!   "x = volwinnow (v, 2, 1, 111, 2)", "winnow:volwinnow:badOutputIndex", "volwinnow: Invalid output specifier"
%!   "x = volwinnow (v, 2, 1, 111, -1)", "winnow:volwinnow:badOutputIndex", "volwinnow: Invalid output specifier"
%!   "volwinnow (v, 2, 1, 111, 1, 'lb')", "winnow:volwinnow:badOutputTypeSize", "volwinnow: Output type must be a single character"
%!   "volwinnow (v, 2, 1, 111, 1, 'x')", "winnow:volwinnow:badOutputType", "volwinnow: Output type must by 'l', 'b' or 'f'"
%!   "volwinnow (v, 2, 1, 111, 1, 'l', 4)", "winnow:volwinnow:badConnectivity", "volwinnow: Connectivity must be 6"
%! };
%! check_errors (cases);

## A cell, struct or function handle where a number or character is read
## (depth, type, connectivity) is refused with an identifier of the module,
## by both modules, after the checks of the arguments before it.
%!test
%! v32 = double (v);
%! bad = {{1}, struct("a", 1), @sin};
%! cases = {};
%! for k = 1:numel (bad)
%!   for m = {"volwinnow", "v"; "volwinnow32", "v32"}'
%!     [name, img] = deal (m{:});
%!     arg = sprintf ("bad{%d}", k);
%!     id = @(what) sprintf ("winnow:%s:%s", name, what);
%!     say = @(text) sprintf ("%s: %s", name, text);
%!     call = @(args) sprintf ("evalc (\"%s (%s)\")", name, args);
%!     cases(end+1, :) = {call([img ", " arg ", 1"]), id("badDepthClass"), say("Image depth must be numeric")};
%!     cases(end+1, :) = {call([img ", 2, 1, 111, 1, " arg]), id("badOutputTypeClass"), say("Output type must be a character or its code")};
%!     cases(end+1, :) = {call([img ", 2, 1, 111, 1, 'l', " arg]), id("badConnectivityClass"), say("Connectivity must be numeric")};
%!     cases(end+1, :) = {call([img ", 2, 1, 111, 1, " arg ", 4"]), id("badOutputTypeClass"), say("Output type must be a character or its code")};
%!   endfor
%! endfor
%! cases(end+1, :) = {"volwinnow (uint8 (ones (4, 4)), {1}, 2)", "winnow:volwinnow:badDepthClass", "volwinnow: Image depth must be numeric"};
%! cases(end+1, :) = {"volwinnow (v, {1, 2, 3}, 1)", "winnow:volwinnow:badDepthSize", "volwinnow: Image depth must be scalar or 2 element vector"};
%! cases(end+1, :) = {"volwinnow (v, 2, 1, 111, 1, {'l', 'b'})", "winnow:volwinnow:badOutputTypeSize", "volwinnow: Output type must be a single character"};
%! check_errors (cases);
%! ## Logical and integer values are read as numbers.
%! assert (volwinnow (v, int8 (2), 1, 111, 1, 'l', true (1) * 6), volwinnow (v, 2, 1, 111));

%!test
%! ## Octave goes on working after an error, and a sparse type or
%! ## connectivity is read as a scalar.
%! try
%!   volwinnow (v, [2 1e300], 1);
%! end
%! assert (volwinnow (v, 2, 1, 109, 1, sparse (98)), zeros (3, 6));
%! assert (volwinnow (v, 2, 1, 109, 1, 'b', sparse (6)), zeros (3, 6));

%!test
%! ## Three inputs: 'm' at every mesh, only the last one written, as 'l';
%! ## a genuine 3-D array and its M x (N*D) matrix give the same M x (N*D) result.
%! rand ("seed", 1);
%! vol = uint8 (floor (rand (5, 4, 3) * 256));
%! l = volwinnow (vol, 3, [2 8]);
%! assert (size (l), [5 12]);
%! assert (l, volwinnow (reshape (vol, 5, 12), 3, [2 8], [109 109], [0 1], 'l'));
%! assert (l, volwinnow (vol, [3 1], [2 8]));
%! assert (l, volwinnow (vol, 3.7, [2 8]));

%!test
%! ## Depth resolution 3: a two-voxel maximum across two slices weighs 4.
%! vol = zeros (3, 3, 4); vol(2, 2, 2:3) = 100;
%! assert (max (volwinnow (uint8 (vol), [4 3], 3, 111)(:)), 100);
%! assert (max (volwinnow (uint8 (vol), [4 3], 4, 111)(:)), 0);
%! assert (max (volwinnow (uint8 (vol), 4, 2, 111)(:)), 0);

%!test
%! ## A bright cube between regions of 10 and 20 goes to 20 only.
%! vol = 10 * ones (4, 6, 4); vol(:, 4:6, :) = 20; vol(2:3, 3:4, 2:3) = 200;
%! l = reshape (volwinnow (uint8 (vol), 4, 8, 111), 4, 6, 4);
%! want = 10 * ones (4, 6, 4); want(:, 4:6, :) = 20; want(2:3, 3, 2:3) = 20;
%! assert (l, want);

%!test
%! ## Band-pass outputs: each is the previous mesh's volume minus this one's,
%! ## the first against the input before the pre-pass; every mesh counts,
%! ## slot 0 included; decreasing meshes change nothing more.
%! rand ("seed", 2);
%! vol = uint8 (floor (rand (6, 5, 4) * 4) * 80);
%! meshes = [1 3 9 5 27];
%! b = cell (1, 4);
%! [b{:}] = volwinnow (vol, [4 2], meshes, 109 * ones (1, 5), [1 0 2 3 4], 'b');
%! l = cell (1, 5);
%! [l{:}] = volwinnow (vol, [4 2], meshes, 109 * ones (1, 5), 1:5, 'l');
%! assert (b{1}, double (reshape (vol, 6, 20)) - l{1});
%! assert (b{2}, l{2} - l{3});
%! assert (b{3}, zeros (6, 20));
%! assert (b{4}, l{4} - l{5});

%!test
%! ## A mesh below every extremum: 'b' shows just what the pre-pass removed.
%! vol = 50 * ones (5, 5, 3); vol(3, 3, 2) = 90; vol(1:2, 1, 1) = 10;
%! b = volwinnow (uint8 (vol), 3, 1, 109, 1, 'b');
%! want = zeros (5, 5, 3); want(3, 3, 2) = 40;
%! assert (b, reshape (want, 5, 15));

%!test
%! ## 'f': every 6-connected same-sign set of 'b' carries its extreme value;
%! ## two touching positive granules become one set.
%! vol = zeros (3, 6, 2); vol(2, 2:3, 1) = 50; vol(2, 4, 1) = 60; vol(2, 2:4, 2) = 30;
%! f = volwinnow (uint8 (vol), 2, 10, 111, 1, 'f');
%! b = volwinnow (uint8 (vol), 2, 10, 111, 1, 'b');
%! assert (all ((f(:) != 0) == (b(:) != 0)));
%! assert (unique (f(f != 0))', 60);
%! rand ("seed", 4);
%! vol = uint8 (floor (rand (7, 6, 5) * 256));
%! f = volwinnow (vol, 5, 40, 109, 1, 'f');
%! b = volwinnow (vol, 5, 40, 109, 1, 'b');
%! ## Constant across same-sign face neighbours, never below the band-pass
%! ## value in size, and each value met where it came from.
%! F = reshape (f, 7, 6, 5); B = reshape (b, 7, 6, 5);
%! for d = 1:3
%!   n = size (F, d);
%!   i1 = repmat ({':'}, 1, 3); i2 = i1; i1{d} = 1:n-1; i2{d} = 2:n;
%!   same = sign (B(i1{:})) == sign (B(i2{:})) & B(i1{:}) != 0;
%!   assert (F(i1{:})(same), F(i2{:})(same));
%! end
%! assert (all (abs (f(:)) >= abs (b(:))) && all (sign (f(:)) == sign (b(:))));
%! for h = unique (f(f != 0))'
%!   assert (any (b(f == h) == h));
%! end

%!test
%! ## Two meshes naming one slot: the later result; slot 1 with no output.
%! rand ("seed", 5);
%! vol = uint8 (floor (rand (4, 4, 4) * 256));
%! assert (volwinnow (vol, 4, [2 20], [109 109], [1 1]), volwinnow (vol, 4, [2 20]));
%! copy = vol;
%! volwinnow (vol, 4, 2, 109, 1);
%! volwinnow (vol, 4, [], [], []);
%! assert (vol, copy);

%!test
%! ## Small and thin volumes: one voxel, one row, one column, one slice.
%! assert (volwinnow (uint8 (7), 1, 5), 7);
%! assert (volwinnow (uint8 ([3 7]), 1, 1), [7 7]);
%! assert (volwinnow (uint8 ([3 7]), 2, 1), [7 7]);
%! assert (volwinnow (uint8 ([5; 9; 5]), 1, 1), [9; 9; 9]);
%! assert (volwinnow (zeros (0, 6, "uint8"), 3, 1), zeros (0, 6));

%!test
%! ## One slice against areawinnow (connectivity 4), with 'o' or 'c' alone,
%! ## on generated images: the two agree on these seeded ones, though not
%! ## on every image (rarely: 2 of 3000 random ones in a probe); the tests
%! ## below show where they part.
%! if exist ("areawinnow") != 3
%!   return;
%! end
%! rand ("seed", 6);
%! for k = 1:200
%!   M = randi (12); N = randi (12);
%!   lev = randi ([2 256]);
%!   img = uint8 (floor (rand (M, N) * lev) * floor (255 / (lev - 1)));
%!   meshes = sort (randi ([1 M * N], 1, randi (3)));
%!   f = "oc"(randi (2));
%!   L = numel (meshes);
%!   a = areawinnow (img, meshes, repmat (f, 1, L), [zeros(1, L - 1) 1], 'l', 4);
%!   assert (volwinnow (img, 1, meshes, double (repmat (f, 1, L)), [zeros(1, L - 1) 1]), double (a));
%! end

%!test
%! ## Where the two sieves part: with 'm' the volume sieve walks one minimum,
%! ## then one maximum (the planar sieve walks roots in ascending order), and
%! ## it never lists one-voxel regions (the planar one does after an 'o'
%! ## pre-pass).
%! if exist ("areawinnow") != 3
%!   return;
%! end
%! img = uint8 ([20 10 0 0]);              # after the pre-pass [10 10 0 0]
%! assert (double (areawinnow (img, 2, 'm', 1, 'l', 4)), [0 0 0 0]);
%! assert (volwinnow (img, 1, 2, 109), [10 10 10 10]);
%! img = uint8 ([30 30 0]);
%! assert (double (areawinnow (img, [1 1], 'oc', [0 1], 'l', 4)), [30 30 30]);
%! assert (volwinnow (img, 1, [1 1], 'oc' + 0, [0 1]), [30 30 0]);

%!test
%! ## With 'o' alone they part where a region listed as a maximum has become
%! ## a minimum (and is raised, even by 'o') when a maximum beside it has the
%! ## same area: the one examined first moves. Here, up to area 17 both
%! ## leave a region of 0s (a former maximum, 18 pixels) beside a maximum of
%! ## 1s (18 pixels). areawinnow meets the 0s first (the merged extremum
%! ## keeps its root, and its entry comes first) and raises them to 1;
%! ## volwinnow keeps the larger region's root, meets the 1s first through
%! ## the entry of an earlier part of them, and lowers them to 0, as
%! ## scikit-image's area opening does. 'c' on 3 - v is the mirror image.
%! if exist ("areawinnow") != 3
%!   return;
%! end
%! v = uint8 ([0 2 2 3; 1 3 3 1; 1 2 3 3; 0 0 0 3; 2 3 0 0; 2 0 3 3; 2 2 0 2; 1 0 0 2; 3 1 1 2; 3 3 3 1]);
%! at17 = volwinnow (v, 1, 17, 111);
%! assert (double (areawinnow (v, 17, 'o', 1, 'l', 4)), at17);
%! assert (nnz (at17 == 0), 22);
%! planar = ones (10, 4);
%! planar([16 18 27 28]) = 0;            # the pits of 0 the 1s enclose
%! for mesh = [18 29]
%!   assert (double (areawinnow (v, mesh, 'o', 1, 'l', 4)), planar);
%!   assert (volwinnow (v, 1, mesh, 111), zeros (10, 4));
%!   assert (double (areawinnow (3 - v, mesh, 'c', 1, 'l', 4)), 3 - planar);
%!   assert (volwinnow (3 - v, 1, mesh, 99), 3 * ones (10, 4));
%! end

%!test
%! ## The example of the help text.
%! [x, y, z] = ndgrid (1:20, 1:20, 1:6);
%! stack = uint8 (100 + 100 * (((x - 10) .^ 2 + (y - 10) .^ 2) < 30));
%! stack(4, 4, 3) = 255; stack(9:10, 9:10, 2:3) = 0;
%! sieved = volwinnow (stack, [6 4], 50, 'm' + 0);
%! sieved = reshape (sieved, 20, 20, 6);
%! assert (sieved(4, 4, 3), 100);
%! assert (sieved(9, 9, 2), 200);
%! assert (sieved(10, 10, 3), 200);

%!test
%! ## A lone bright voxel survives a first 'c' (the pre-pass then keeps
%! ## one-voxel maxima, and one-voxel regions are never listed), also
%! ## through a later 'o'; a first 'o' or 'm' removes it.
%! vol = 40 * ones (4, 4, 3); vol(2, 3, 2) = 90;
%! assert (max (volwinnow (uint8 (vol), 3, [5 1000], [99 111], [0 1])(:)), 90);
%! assert (max (volwinnow (uint8 (vol), 3, 1, 111)(:)), 40);
%! assert (max (volwinnow (uint8 (vol), 3, 1)(:)), 40);

%!test
%! ## A background with dark pits of 4 voxels (two slices, R = 2: weight 6)
%! ## is the one maximum: 'o' changes nothing below its weight, 'c' fills
%! ## the pits from mesh 6.
%! vol = 120 * ones (6, 6, 4); vol(2:3, 2, 2:3) = 20; vol(5, 4:5, 1:2) = 30;
%! v = uint8 (vol);
%! flat = reshape (vol, 6, 24);
%! assert (volwinnow (v, [4 2], 100, 111), flat);
%! assert (volwinnow (v, [4 2], 5, 99), flat);
%! assert (volwinnow (v, [4 2], 6, 99), 120 * ones (6, 24));

%!test
%! ## The examples of "help volwinnow" and "help volwinnow32" run as they are printed there.
%! evalc (regexp (evalc ("help volwinnow"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});
%! evalc (regexp (evalc ("help volwinnow32"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! v = zeros (2, 4, "uint8");
%! try
%!   y = volwinnow (v, 3, 1);
%! catch err
%! end
%! assert (err.identifier, "winnow:volwinnow:depthMismatch");

## As a user catches it: the identifier says which error it was.
%!test
%! v = zeros (2, 4);
%! try
%!   y = evalc ("volwinnow32 (v, 2, 1, 111, 1, 'l', 4)");
%! catch err
%! end
%! assert (err.identifier, "winnow:volwinnow32:badConnectivity");

## An M x N x K volume whose depth is not K warns, naming both, and is
## sieved as its M x N*K columns split into the depth's slices; volwinnow32
## also warns of a double image in 0..1.
%!test
%! v = uint8 (reshape (mod (0:23, 5) * 50, 2, 3, 4));
%! flat = reshape (v, 2, 12);
%! unit = reshape (mod (0:11, 5) / 4, 2, 6);
%! cases = {
%!   "volwinnow (v, 2, 3)", "winnow:volwinnow:depthNotPlanes", volwinnow(flat,2,3)
%!   "volwinnow (v, 4, 3)", "", volwinnow(flat,4,3)
%!   "volwinnow (flat, 2, 3)", "", volwinnow(flat,2,3)
%!   "volwinnow32 (double (v), 6, 3)", "winnow:volwinnow32:depthNotPlanes", volwinnow32(double(flat),6,3)
%!   "volwinnow32 (unit, 2, 3)", "winnow:volwinnow32:unitRangeImage", volwinnow32(fix(unit),2,3)
%! };
%! check_warnings (cases);
%! lastwarn ("");
%! volwinnow (v, 2, 3);
%! assert (lastwarn (), "Image is 2 x 3 x 4 but the depth is 2: its 4 planes are not the slices; its 12 columns are read as 2 slices of 6 columns each");

## uint16 and single volumes are sieved at their own precision: a strictly
## increasing map of a byte volume commutes with the sieved volume, and
## affine maps scale the band-pass; NaN is refused, -0 is +0.
%!test
%! rand ("seed", 9);
%! v = uint8 (floor (256 * rand (7, 6, 5)));
%! lut16 = cumsum (1 + floor (200 * rand (1, 256)));
%! lutS = single (cumsum (rand (1, 256)) - 40);
%! for f = "mocMN"
%!   for depth = {5, [5 3]}
%!     y = volwinnow (v, depth{1}, [3 20], [f f] + 0, [0 1]);
%!     y16 = volwinnow (uint16 (lut16(double (v) + 1)), depth{1}, [3 20], [f f] + 0, [0 1]);
%!     yS = volwinnow (lutS(double (v) + 1), depth{1}, [3 20], [f f] + 0, [0 1]);
%!     assert (y16, reshape (lut16(y + 1), size (y)));
%!     assert (yS, double (reshape (lutS(y + 1), size (y))));
%!     b = volwinnow (v, depth{1}, 20, f + 0, 1, 'b');
%!     assert (volwinnow (uint16 (v) * 256 + 3, depth{1}, 20, f + 0, 1, 'b'), 256 * b);
%!     assert (volwinnow (single (v) / 4 + 0.5, depth{1}, 20, f + 0, 1, 'f'), volwinnow (v, depth{1}, 20, f + 0, 1, 'f') / 4);
%!   end
%! end
%! assert (1 ./ volwinnow (single ([-0 0 3 -0]), 2, 1) > 0);
%!error <Data must not contain NaN> volwinnow (single ([1 NaN 2 3]), 2, 1)
%!error <Image must be uint8> volwinnow (int16 ([1 2 3 4]), 2, 1)
%!test
%! try
%!   volwinnow (single ([1 NaN 2 3]), 2, 1);
%! catch e
%!   assert (e.identifier, "winnow:volwinnow:nanValue");
%! end
