## SPDX-License-Identifier: BSD-3-Clause

## linewinnow in Octave: every message in its order, the string reader's
## console lines, the worked cases of single lines, and the outputs against
## one another on generated images.

%!function out = lw (nout, varargin)
%!  out = cell (1, max (nout, 1));
%!  [out{:}] = linewinnow (varargin{:});
%!endfunction

%!test
%! ## Every message, as the user sees it, checks in their order.
%! img = [0 5 0; 1 2 3]';
%! o = [1 0 0 1];
%! c = complex ([3 0], [1 1]);
%! cases = {
%!   1, {img, o, "l"},                             "Wrong number of input arguments", "wrongInputCount"
%!   1, {img, o, "l", [3 0], "int", 0, 0},         "Wrong number of input arguments", "wrongInputCount"
%!   1, {sparse(img), o, "l", [3 0]},             "Input arguments must be FULL", "sparseInput"
%!   1, {complex(img), o, "l", [3 0]},            "Input arguments must be REAL", "complexInput"
%!   1, {img, o, "l", c, "int"},                   "Input arguments must be REAL", "complexInput"
%!   1, {img, o, "l", sparse([3 0])},             "Input arguments must be FULL", "sparseInput"
%!   1, {img, [1 0 0], "l", [3 0]},                "Options mxArray must have four columns", "badOptionsSize"
%!   1, {img, o, "lb", [3 0]},                     "Wrong number of output arguments", "wrongOutputCount"
%!   0, {img, o, "lb", [3 0]},                     "Wrong number of output arguments", "wrongOutputCount"
%!   1, {img, o, 108, [3 0]},                      "Could not convert string data", "badString"
%!   1, {img, o, "l", [3 0 1]},                    "Fourth input argument must be 2 element vector", "badOrientationSize"
%!   1, {img, o, "l", int32([3 0])},               "Fourth input argument must be DOUBLE vector", "badOrientationClass"
%!   1, {img, o, "l", [NaN 1]},                    "Fourth input argument must not hold NaN", "badOrientation"
%!   1, {img, o, "l", [0.5 -1]},                   "Fourth input argument must have a positive element", "badOrientation"
%!   1, {img, o, "l", [3 0], "Int"},               "Invalid int/double switch", "badSwitch"
%!   1, {img, o, "l", [3 0], "int "},              "Invalid int/double switch", "badSwitch"
%!   1, {img, o, "l", [3 0], 1},                   "Could not convert string data", "badString"
%!   1, {img, [0.9 0 0 1], "l", [3 0]},            "Invalid mesh parameter", "badMesh"
%!   1, {img, [NaN 0 0 1], "l", [3 0]},            "Invalid mesh parameter", "badMesh"
%!   1, {img, [1 2 0 1], "l", [3 0]},              "Invalid polarity parameter", "badPolarity"
%!   1, {img, [1 0 -2 1], "l", [3 0]},             "Invalid bias parameter", "badBias"
%!   2, {img, [1 0 0 3], "lb", [3 0]},             "Invalid outputs parameter", "badOutputIndex"
%!   1, {img, [1 0 0 -1], "l", [3 0]},             "Invalid outputs parameter", "badOutputIndex"
%!   1, {img, int32(o), "l", [3 0]},               "Options mxArray must be DOUBLE", "badOptionsClass"
%!   1, {uint8(img), o, "l", [3 0]},               "Input image must be DOUBLE", "badImageClass"
%!   1, {[0 NaN 0]', o, "l", [3 0]},               "Image values must be finite and within the 32-bit integer range", "badImageValue"
%!   1, {[0 2^31 0]', o, "l", [3 0]},              "Image values must be finite and within the 32-bit integer range", "badImageValue"
%!   1, {img, o, "x", [3 0]},                      "Invalid output type specifier", "badOutputType"
%!   2, {img, o, "lL", [3 0]},                     "Invalid output type specifier", "badOutputType"
%! };
%! for k = 1:rows (cases)
%!   [nout, args, msg, id] = cases{k, :};
%!   try
%!     evalc ("lw (nout, args{:});");
%!     error ("case %d did not fail", k);
%!   catch err
%!     assert (err.message, ["linewinnow: " msg], sprintf ("case %d", k));
%!     assert ({k, err.identifier}, {k, ["winnow:linewinnow:" id]});
%!   end
%! end

%!test
%! ## Accepted forms: one letter as a statement, 1.9 and 1.5 truncated, the
%! ## switch and the extra argument, a complex orientation read by its real parts.
%! x = [0 5 0]';
%! ans = [];
%! linewinnow (x, [1 0 0 1], "b", [3 0]);
%! assert (ans, [0; 5; 0]);
%! assert (linewinnow (x, [1.9 1.5 0 1], "b", [3 0]), [0; 5; 0]);
%! assert (linewinnow (x, [1 0 0 1], "l", complex ([3 0], [1 1])), [0; 0; 0]);
%! assert (linewinnow (x, [1 0 0 1], "l", [3 0], "int", {1, 2}), [0; 0; 0]);
%! assert (linewinnow (x, [1 0 0 0], "l", [3 0]), zeros (3, 1));
%! assert (linewinnow (x, [Inf 0 0 1], "l", [Inf -Inf]), [0; 0; 0]);

%!test
%! ## The string reader's two console lines, as the module has always printed them.
%! txt = evalc ("try, linewinnow ([0 5 0]', [1 0 0 1], 3, [3 0]); end");
%! assert (txt, "S is NOT a string\nargument 3: length=1 result=1 ");
%! txt = evalc ("try, linewinnow ([0 5 0]', [1 0 0 1], 'l', [3 0], ones (2, 3)); end");
%! assert (txt, "S is NOT a string\nargument 5: length=6 result=1 ");

%!test
%! ## Worked lines.
%! col = @(v) v(:);
%! L = @(x, opts, kind) linewinnow (col (x), opts, kind, [numel(x) 0]);
%! assert (L ([0 5 0], [1 0 0 1], "l"), [0; 0; 0]);
%! assert (L ([0 5 0], [1 0 1 1], "l"), [0; 0; 0]);
%! assert (L ([0 5 0], [1 0 -1 1], "l"), [0; 5; 0]);
%! assert (L ([0 5 0], [1 0 0 1], "b"), [0; 5; 0]);
%! assert (L ([0 5 0], [1 1 0 1], "b"), [0; 5; 0]);
%! assert (L ([0 5 0], [1 -1 0 1], "b"), [0; 0; 0]);
%! assert (L ([0 5 0], [1 0 0 1], "e"), [0; 5; 0]);                  # sweep: once
%! assert (L ([0 5 0], [1 0 -1 0; 1 0 1 1], "e"), [0; 10; 0]);      # merge pass: twice
%! assert (L ([1 3 1 3 1], [1 0 1 1], "l"), ones (5, 1));
%! assert (L ([9 0 0], [2^31-1 0 0 1], "l"), [9; 0; 0]);
%! assert (L ([4 4 4], [1 0 0 1; 9 0 0 1], "l"), [4; 4; 4]);
%! assert (L ([0 7 7 7 0 6 6 0], [3 0 1 0; 2 0 1 1], "g"), [8; 1; 3]);
%! assert (L ([0 7 7 7 0 6 6 0], [3 0 1 1; 2 0 1 0], "g"), [8 6 2; 1 2 3; 3 6 7]);
%! assert (L ([2.7 -1.5 0.2], [1 0 1 1], "l"), [2; -1; 0]);
%! ## 3 x 1 empty granule list; a one-row image is never sieved.
%! assert (L ([4 4 4], [1 0 0 1], "g"), [3; 1; 1]);
%! assert (linewinnow ([0 5 0], [9 0 0 1], "l", [1 1]), [0 5 0]);
%! assert (linewinnow ([0 5 0], [9 0 0 1], "l", [3 2]), [0 5 0]);

%!test
%! ## A mesh of 2^31 - 1 ends, and removes every interior extremum.
%! rand ("seed", 7);
%! x = floor (100 * rand (300, 4));
%! l = linewinnow (x, [2^31-1 0 0 1], "l", [300 0]);
%! for j = 1:columns (l)
%!   v = l(:, j);
%!   r = v([true; diff(v) != 0]);    # the run values
%!   in = r(2:end-1);
%!   assert (! any ((in > r(1:end-2) & in > r(3:end)) | (in < r(1:end-2) & in < r(3:end))));
%! end
%! assert (l([1 end], :), x([1 end], :));

%!test
%! ## Outputs against one another on generated images: band-pass is the
%! ## input minus the sieved image; the granule list rebuilds the band-pass;
%! ## "int" and "double" agree; the options are left as they were.
%! rand ("seed", 42);
%! x = floor (40 * rand (30, 20));
%! for ori = {[30 0], [1 1], [3 2]}
%!   opts = [3.7 0 0 1; 1 0 0 2; 1 0 0 3];
%!   keep = opts;
%!   [b, l, g] = linewinnow (x, opts, "blg", ori{1}, "int");
%!   assert (opts, keep);
%!   assert (b, x - l);
%!   assert (size (g), [3 1]);
%!   [g1, b1] = linewinnow (x, [3 0 0 1; 1 0 0 2], "gb", ori{1}, "double");
%!   assert (b1, zeros (size (x)));
%!   assert (g1(:, 1), [30; 20; 3]);
%!   assert (all (g1(2, 2:end) <= 3));
%! end
%! ## Rebuilt along columns, where a granule's pixels are consecutive indices.
%! g = linewinnow (x, [5 0 0 1], "g", [30 0]);
%! assert (columns (g) > 50);
%! r = zeros (size (x));
%! for k = 2:columns (g)
%!   r(g(1, k) + (0:g(2, k) - 1)) += g(3, k);
%! end
%! b = linewinnow (x, [5 0 0 1], "b", [30 0]);
%! assert (r, b);

%!test
%! ## The help text's example.
%! txt = evalc ("help linewinnow");
%! assert (! isempty (strfind (txt, "linewinnow (IMAGE, OPTIONS, KINDS, ORIENTATION)")));
%! x = [0 5 0 2 2 9 1 1 1]';
%! opts = [1 0 0 1; 2 0 1 2];
%! [l1, g2] = linewinnow (x, opts, "lg", [numel(x) 0]);
%! assert (l1, [0 0 0 2 2 2 1 1 1]');
%! assert (g2, [9 1 2]');

%!test
%! ## Threads change nothing: WINNOW_THREADS=1 (read when the module is
%! ## loaded again) gives the outputs of as many threads as help.
%! rand ("seed", 5);
%! x = floor (50 * rand (600, 500));
%! opts = [3 0 0 1; 40 1 1 2; 500 0 0 3];
%! [a1, a2, a3] = linewinnow (x, opts, "lbg", [3 2]);
%! old = getenv ("WINNOW_THREADS");
%! unwind_protect
%!   setenv ("WINNOW_THREADS", "1");
%!   clear linewinnow;
%!   [b1, b2, b3] = linewinnow (x, opts, "lbg", [3 2]);
%! unwind_protect_cleanup
%!   setenv ("WINNOW_THREADS", old);
%!   clear linewinnow;
%! end_unwind_protect
%! assert (columns (a3) > 1000);
%! assert (b1, a1);
%! assert (b2, a2);
%! assert (b3, a3);

%!test
%! ## The example of "help linewinnow" runs as it is printed there.
%! evalc (regexp (evalc ("help linewinnow"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! x = [0 5 0 2 2 9 1 1 1]';
%! try
%!   y = linewinnow (x, [1 0 0 1], "l", [NaN 0]);
%! catch err
%! end
%! assert (err.identifier, "winnow:linewinnow:badOrientation");
