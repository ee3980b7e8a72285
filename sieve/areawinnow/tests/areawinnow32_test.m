## SPDX-License-Identifier: BSD-3-Clause

## areawinnow32, the module for 32-bit hosts, in the real host: its own
## messages, the four-field granule struct, its capacities, and agreement
## with areawinnow on openings.

%!error <Wrong number of input arguments> areawinnow32 (1, 1, 'm', 1, 'l', 4, 0)
## "must by" is the module's message as it has always read.
%!error <Output type must by 'l','b','f', 'e' or 'g'> areawinnow32 (1, 1, 'm', 1, 'v')
%!error <Output type must by 'l','b','f', 'e' or 'g'> areawinnow32 (1, 1, 'm', 1, 'x')
%!error <Out of space for list of granules> areawinnow32 (0:20, 15, 'c', 1, 'g')

## The same calls and the list capacities, as a catch sees them.
%!test
%! img = 100 * ones (8); img(2:2:8, 2:2:8) = 0; img(1, 1) = 0;
%! cases = {
%!   "areawinnow32 (1, 1, 'm', 1, 'l', 4, 0)", "winnow:areawinnow32:wrongInputCount", "areawinnow32: Wrong number of input arguments"
%!   "areawinnow32 (1, 1, 'm', 1, 'v')", "winnow:areawinnow32:badOutputType", "areawinnow32: Output type must by 'l','b','f', 'e' or 'g'"
%!   "areawinnow32 (0:20, 15, 'c', 1, 'g')", "winnow:areawinnow32:outOfGranuleSpace", "areawinnow32: Out of space for list of granules"
%!   "areawinnow32 (img, [0 1], 'mm', [0 1])", "winnow:areawinnow32:outOfMinimaSpace", "areawinnow32: Out of space for list of minima"
%!   "areawinnow32 (255 - img, [0 1], 'mm', [0 1])", "winnow:areawinnow32:outOfMaximaSpace", "areawinnow32: Out of space for list of maxima"
%! };
%! check_errors (cases);

%!test
%! ## One granule on a 5 x 5 image: area, value, level and pels, nothing else.
%! img = 100 * ones (5); img(3, 3) = 200;
%! g = areawinnow32 (uint8 (img), 1, 'o', 1, 'g');
%! assert (fieldnames (g), {"area"; "value"; "level"; "pels"});
%! assert ([g.area g.value g.level], [1 100 200]);
%! assert (g.pels, {int32(13)});
%! ## six inputs are the most it takes
%! assert (areawinnow32 (uint8 (img), 1, 'o', 1, 'l', 8), uint8 (100 * ones (5)));

%!test
%! ## 16 single-pixel minima of an 8 x 8 image fit its lists, a 17th does
%! ## not; areawinnow takes it, and so does areawinnow32 after a pre-pass.
%! img = 100 * ones (8); img(2:2:8, 2:2:8) = 0;
%! assert (size (areawinnow32 (img, [0 1], 'mm', [0 1])), [8 8]);
%! img(1, 1) = 0;
%! fail ("areawinnow32 (img, [0 1], 'mm', [0 1])", "Out of space for list of minima");
%! fail ("areawinnow32 (255 - img, [0 1], 'mm', [0 1])", "Out of space for list of maxima");
%! assert (size (areawinnow (img, [0 1], 'mm', [0 1])), [8 8]);
%! assert (areawinnow32 (img, 1), uint8 (100 * ones (8)));

%!test
%! ## A larger neighbour keeps its pixel as the region's first: the granule
%! ## of the merged region lists its pixels from there.
%! g = areawinnow32 ([9 5 5 5 0], 4, 'o', 1, 'g');
%! assert ([g.area; g.value; g.level], [1 4; 4 5; 9 5]);
%! assert (g.pels, {int32(1), int32([2 1 3 4])});
%! h = areawinnow ([9 5 5 5 0], 4, 'o', 1, 'g');
%! assert (h.PictureElement, {int32(1), int32([1 2 3 4])});

%!test
%! ## A ramp closed step by step never meets a neighbour larger than what
%! ## it has merged: the granules are areawinnow's.
%! g = areawinnow32 (0:29, 15, 'c', 1, 'g');
%! h = areawinnow (0:29, 15, 'c', 1, 'g');
%! assert ({g.area, g.value, g.level, g.pels}, {h.area, h.value, h.level, h.PictureElement});

%!test
%! ## The help example.
%! rand ("state", 1);
%! img = uint8 (round (255 * rand (64)));
%! g = areawinnow32 (img, [1 4], 'mm', [0 1], 'g');
%! assert (numel (g.area) > 0 && max (g.area) <= 4);
%! y = areawinnow32 (img, 20, 'o');
%! assert (class (y), "uint8");
