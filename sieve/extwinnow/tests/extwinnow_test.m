## SPDX-License-Identifier: BSD-3-Clause

## extwinnow in the real host: the messages of its seventh input, that the
## parameters change nothing, and where it differs from areawinnow.

%!error <Extrema parameters must be DOUBLE scalar \(up to 5 element vector\)> extwinnow (1, 1, 'm', 1, 'l', 4, 'a')
%!error <levels must be in range 2=<levels<256> extwinnow (1, 1, 'm', 1, 'l', 4, 1)
%!error <levels must be in range 2=<levels<256> extwinnow (1, 1, 'm', 1, 'l', 4, 300)
%!error <ratio must be in range 0=<ratio> extwinnow (1, 1, 'm', 1, 'l', 4, [10 -1])
## "0<minarea" although 0 is accepted: the module's message as it has always read.
%!error <minarea must be in range 0<minarea> extwinnow (1, 1, 'm', 1, 'l', 4, [10 0 -5])
%!error <Wrong number of input arguments> extwinnow (1, 1, 'm', 1, 'l', 4, 10, 0)
%!error <Output type must by 'l','b','f', 'e', 'v' or 'g'> extwinnow (1, 1, 'm', 1, 'x')

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, 'a')", "winnow:extwinnow:badExtremaClass", "extwinnow: Extrema parameters must be DOUBLE scalar (up to 5 element vector)"
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, 1)", "winnow:extwinnow:badLevels", "extwinnow: levels must be in range 2=<levels<256"
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, 300)", "winnow:extwinnow:badLevels", "extwinnow: levels must be in range 2=<levels<256"
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, [10 -1])", "winnow:extwinnow:badRatio", "extwinnow: ratio must be in range 0=<ratio"
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, [10 0 -5])", "winnow:extwinnow:badMinarea", "extwinnow: minarea must be in range 0<minarea"
%!   "extwinnow (1, 1, 'm', 1, 'l', 4, 10, 0)", "winnow:extwinnow:wrongInputCount", "extwinnow: Wrong number of input arguments"
%!   "extwinnow (1, 1, 'm', 1, 'x')", "winnow:extwinnow:badOutputType", "extwinnow: Output type must by 'l','b','f', 'e', 'v' or 'g'"
%! };
%! check_errors (cases);

%!shared img
%! rand ("seed", 21);
%! img = uint8 (floor (256 * rand (40, 30)));

%!test
%! ## Parameters [10], [10 0.5 20 3 7], [2], [255], [10 0 0], six values and none give one result.
%! ref = extwinnow (img, [2 20], 'mo', [0 1], 'g', 8);
%! for p = {10, [10 0.5 20 3 7], 2, 255, [10 0 0], [10 0.5 20 3 7 -1], []}
%!   assert (extwinnow (img, [2 20], 'mo', [0 1], 'g', 8, p{1}), ref);
%! end

%!test
%! ## Sieved, band-pass, flattened, outlined and dumped outputs are areawinnow's at proportionOldArea 0.
%! for t = 'lbfev'
%!   e = cell (1, 3); a = cell (1, 3);
%!   [e{:}] = extwinnow (img, [1 5 50], 'mcN', [1 2 3], t, 4, [16 1 4]);
%!   [a{:}] = areawinnow (img, [1 5 50], 'mcN', [1 2 3], t, 4, 0);
%!   assert (e, a);
%! end

%!test
%! ## The granules' last_area is their area; all else is areawinnow's.
%! e = extwinnow (img, [0 6], 'mm', [0 1], 'g');
%! a = areawinnow (img, [0 6], 'mm', [0 1], 'g');
%! assert (e.last_area, e.area);
%! assert (rmfield (e, "last_area"), rmfield (a, "last_area"));
%! assert (any (a.last_area != a.area));

%!test
%! ## Help text: the call forms, that the parameters change nothing, and its example runs.
%! txt = evalc ("help extwinnow");
%! assert (! isempty (strfind (txt, "... = extwinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY, PARAMS)")));
%! assert (! isempty (strfind (txt, "PARAMS is checked and then not used")));
%! example = regexp (txt, "Example\n(.*?)\n\n", "tokens", "once"){1};
%! eval (example);

## As a user catches it: the identifier says which error it was.
%!test
%! img = uint8 (magic (4));
%! try
%!   y = extwinnow (img, 2, 'm', 1, 'l', 4, [1 0 0]);
%! catch err
%! end
%! assert (err.identifier, "winnow:extwinnow:badLevels");

## The warnings of the planar sieves, with extwinnow's identifiers.
%!test
%! rgb = uint8 (reshape (mod (0:59, 7) * 30, 4, 5, 3));
%! unit = reshape (mod (0:11, 5) / 4, 3, 4);
%! cases = {
%!   "extwinnow (rgb, 2)", "winnow:extwinnow:planesSideBySide", extwinnow(reshape(rgb,4,15),2)
%!   "extwinnow (unit, 2)", "winnow:extwinnow:unitRangeImage", extwinnow(uint8(fix(unit)),2)
%! };
%! check_warnings (cases);
