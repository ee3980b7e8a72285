## SPDX-License-Identifier: BSD-3-Clause

## splinebend in Octave: the edge cases of the warp, the console lines, every
## message, and a double-precision spline of our own as the reference.

%!function out = quiet_warp (img, P, Q, lambda)
%!  evalc ("out = splinebend (img, P, Q, lambda);");
%!endfunction

## A double-precision thin-plate spline: kernel r^2 log(r^2), the kernel
## block scaled by lambda in the fit only. Returns the source positions of
## every output pixel (x = column, y = row, both 1-based).
%!function [sx, sy] = double_tps (P, Q, lambda, rowsOut, colsOut)
%!  P = double (P);  Q = double (Q);  n = columns (P);
%!  U = @(s) s .* log (s + (s == 0));
%!  D2 = (P(1,:)' - P(1,:)) .^ 2 + (P(2,:)' - P(2,:)) .^ 2;
%!  L = [lambda * U(D2), ones(n,1), P'; [ones(1,n); P], zeros(3)];
%!  Z = L \ [Q'; zeros(3, 2)];
%!  [x, y] = meshgrid (1:colsOut, 1:rowsOut);
%!  x = x(:);  y = y(:);
%!  K = U ((x - P(1,:)) .^ 2 + (y - P(2,:)) .^ 2);
%!  F = [ones(numel (x), 1), x, y] * Z(n+1:end,:) + K * Z(1:n,:);
%!  sx = reshape (F(:,1), rowsOut, colsOut);  sy = reshape (F(:,2), rowsOut, colsOut);
%!endfunction

%!shared img, P
%! rand ("state", 16);
%! img = single (rand (9, 7, 3));
%! P = single ([1 7 1 7 4; 1 1 9 9 5]);

%!test
%! ## Input = output + (0.5, 0.5): output pixel (r, c) takes input pixel
%! ## (r + 1, c + 1); the last input row and column are never sampled.
%! out = quiet_warp (img, P, P + 0.5, single (1));
%! assert (size (out), [9 7 3]);
%! expected = zeros (9, 7, 3, "single");
%! expected(1:7, 1:5, :) = img(2:8, 2:6, :);
%! assert (out, expected);

%!test
%! ## Three points: the affine map through the three pairs.
%! P3 = single ([1 20 5; 1 4 30]);
%! Q3 = single ([2 21 6; 3 6 32]) + 0.5;        # a translation by (1.5, 2.5)
%! im = single (reshape (1:40*30*3, 30, 40, 3));
%! out = quiet_warp (im, P3, Q3, single (1));
%! assert (size (out), [30 20 3]);
%! assert (out(1:20, 1:10, :), im(4:23, 3:12, :));

%!test
%! ## The output size is the largest x (columns) and y (rows), rounded up.
%! out = quiet_warp (img, single ([3.2 99.2 20; 50 10 2]), single ([1 7 1; 1 1 9]), single (1));
%! assert (size (out), [50 100 3]);
%! assert (class (out), "single");

%!test
%! ## The console lines, character for character.
%! text = evalc ("out = splinebend (img, P, P, single (2));");
%! assert (text, ["Input image\n***********\nHeight: 7, Width: 9\n\n" ...
%!                "Regularization term: 2.000000\nNumber of vertices: 5\n" ...
%!                "Function : max_dims(...)\nOutput image\n***********\nHeight: 7, Width: 9\n\n" ...
%!                "function : pts2TPS_param\nheight: 7, width: 9\n"]);

%!test
%! ## A later check fails after the earlier lines are out.
%! text = evalc ("try, splinebend (img, single ([1 2]), P, single (1)); catch e, end");
%! assert (text, ["Input image\n***********\nHeight: 7, Width: 9\n\n" ...
%!                "Regularization term: 1.000000\nNumber of vertices: 5\n"]);
%! assert (e.message, "splinebend: Number of input and output vertices must match");

%!test
%! ## More than three planes: a warning, the first three used.
%! im = single (reshape (1:80, 4, 4, 5));
%! lastwarn ("");
%! out = quiet_warp (im, single ([1 4 1; 1 1 4]), single ([1 4 1; 1 1 4]), single (1));
%! [msg, id] = lastwarn ();
%! assert ({msg, id}, {"Only using first 3 values of 3rd dimension", "winnow:splinebend:extraColorPlanes"});
%! assert (size (out), [4 4 3]);

%!test
%! ## Against the double spline: wherever the double position is clear of a
%! ## pixel border, the module takes the same pixel. The input holds its own
%! ## column and row numbers, so the output shows which pixel was taken.
%! rand ("state", 3);  randn ("state", 3);
%! side = 128;  n = 12;
%! Pr = single ([1 side 1 side, 1 + (side - 1) * rand(1, n - 4); 1 1 side side, 1 + (side - 1) * rand(1, n - 4)]);
%! Qr = Pr + single (2 * randn (2, n));
%! [c, r] = meshgrid (1:side, 1:side);
%! im = single (cat (3, c, r, zeros (side)));
%! for lambda = [1 3]
%!   out = quiet_warp (im, Pr, Qr, single (lambda));
%!   [sx, sy] = double_tps (Pr, Qr, lambda, side, side);
%!   margin = 2e-4 * n ^ 2.5 * side / 256 + 1e-3;   # the stated error bound
%!   clear = abs (sx - round (sx)) > margin & abs (sy - round (sy)) > margin;
%!   inside = ceil (sx) > 0 & ceil (sx) < side & ceil (sy) > 0 & ceil (sy) < side;
%!   take = clear & inside;
%!   assert (nnz (take) > 0.6 * side ^ 2);
%!   assert (double (out(:,:,1)(take)), ceil (sx(take)));
%!   assert (double (out(:,:,2)(take)), ceil (sy(take)));
%!   outside = clear & ! inside;
%!   assert (all (out(:,:,1)(outside) == 0));
%!   printf ("lambda %d: %d pixels compared with the double spline\n", lambda, nnz (take) + nnz (outside));
%! end

%!error <Must give the input image and the vertices!> splinebend (img, P, P)
%!error <Input image must be float 2D or 3D numeric matrix> splinebend (uint8 (img), P, P, single (1))
%!error <Input image must be float 2D or 3D numeric matrix> splinebend (double (img), P, P, single (1))
%!error <Input image must be \(nx \* ny \* 3\) 24-bit RGB> splinebend (img(:,:,1), P, P, single (1))
%!error <Third dimension must have size = 3> splinebend (img(:,:,1:2), P, P, single (1))
%!error <Regularization term must be a non-empty numeric value> evalc ("splinebend (img, P, P, [])")
%!error <Regularization term must be of class single> evalc ("splinebend (img, P, P, 1)")
%!error <Regularization term must be finite> evalc ("splinebend (img, P, P, single (NaN))")
%!error <Image is larger than the rendering window> evalc ("splinebend (zeros (1025, 2, 3, 'single'), P, P, single (1))")
%!error <Input vertices must not be empty> evalc ("splinebend (img, P, single ([]), single (1))")
%!error <Input vertices must be of class single> evalc ("splinebend (img, P, int16 (P), single (1))")
%!error <Output vertices must not be empty> evalc ("splinebend (img, [], P, single (1))")
%!error <Number of input and output vertices must match> evalc ("splinebend (img, P(:,1:4), P, single (1))")
%!error <Output vertices must be of class single> evalc ("splinebend (img, double (P), P, single (1))")
%!error <Output vertices must be finite> evalc ("splinebend (img, single ([1 Inf 3; 1 2 3]), P(:,1:3), single (1))")
%!error <Output image would be empty> evalc ("splinebend (img, single ([0 -1 -2; 1 2 3]), P(:,1:3), single (1))")
%!error <Unable to allocate output matrix> evalc ("splinebend (img, single ([1 3e9 1; 1 1 3e9]), P(:,1:3), single (1))")

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "splinebend (img, P, P)", "winnow:splinebend:wrongInputCount", "splinebend: Must give the input image and the vertices!"
%!   "splinebend (uint8 (img), P, P, single (1))", "winnow:splinebend:badImageClass", "splinebend: Input image must be float 2D or 3D numeric matrix"
%!   "splinebend (double (img), P, P, single (1))", "winnow:splinebend:badImageClass", "splinebend: Input image must be float 2D or 3D numeric matrix"
%!   "splinebend (img(:,:,1), P, P, single (1))", "winnow:splinebend:notRgbImage", "splinebend: Input image must be (nx * ny * 3) 24-bit RGB"
%!   "splinebend (img(:,:,1:2), P, P, single (1))", "winnow:splinebend:tooFewColorPlanes", "splinebend: Third dimension must have size = 3"
%!   "evalc (\"splinebend (img, P, P, [])\")", "winnow:splinebend:badRegularization", "splinebend: Regularization term must be a non-empty numeric value"
%!   "evalc (\"splinebend (img, P, P, 1)\")", "winnow:splinebend:badRegularizationClass", "splinebend: Regularization term must be of class single, e.g. single(1)"
%!   "evalc (\"splinebend (img, P, P, single (NaN))\")", "winnow:splinebend:nonFiniteRegularization", "splinebend: Regularization term must be finite"
%!   "evalc (\"splinebend (zeros (1025, 2, 3, 'single'), P, P, single (1))\")", "winnow:splinebend:imageTooLarge", "splinebend: \nImage is larger than the rendering window"
%!   "evalc (\"splinebend (img, P, single ([]), single (1))\")", "winnow:splinebend:emptyInputVertices", "splinebend: Input vertices must not be empty"
%!   "evalc (\"splinebend (img, P, int16 (P), single (1))\")", "winnow:splinebend:badInputVerticesClass", "splinebend: Input vertices must be of class single, e.g. single([x; y])"
%!   "evalc (\"splinebend (img, [], P, single (1))\")", "winnow:splinebend:emptyOutputVertices", "splinebend: Output vertices must not be empty"
%!   "evalc (\"splinebend (img, P(:,1:4), P, single (1))\")", "winnow:splinebend:vertexCountMismatch", "splinebend: Number of input and output vertices must match"
%!   "evalc (\"splinebend (img, double (P), P, single (1))\")", "winnow:splinebend:badOutputVerticesClass", "splinebend: Output vertices must be of class single, e.g. single([x; y])"
%!   "evalc (\"splinebend (img, single ([1 Inf 3; 1 2 3]), P(:,1:3), single (1))\")", "winnow:splinebend:nonFiniteOutputVertices", "splinebend: Output vertices must be finite"
%!   "evalc (\"splinebend (img, single ([0 -1 -2; 1 2 3]), P(:,1:3), single (1))\")", "winnow:splinebend:emptyOutput", "splinebend: Output image would be empty: its size is the largest output vertex x (columns) and y (rows), rounded up, and both must be above 0"
%!   "evalc (\"splinebend (img, single ([1 3e9 1; 1 1 3e9]), P(:,1:3), single (1))\")", "winnow:splinebend:outOfMemory", "splinebend: Unable to allocate output matrix"
%! };
%! check_errors (cases);

%!test
%! ## A system without solution is a clear error, and Octave goes on working.
%! bad = single ([4 -1e30 1 -1e30; 4 1 -1e30 -1e30]);
%! try
%!   evalc ("splinebend (img, bad, P(:,1:4), single (1))");
%!   error ("no error");
%! catch e
%!   assert (strncmp (e.message, "splinebend: Spline system cannot be solved", 42));
%! end
%! out = quiet_warp (img, P, P + 0.5, single (1));
%! assert (out(1,1,:), img(2,2,:));

%!test
%! ## Every Q equal to its P: each output pixel takes its own input pixel
%! ## (the last row and column, never sampled, stay 0), whatever lambda.
%! for sz = {[30 32], [32 30]}
%!   rows = sz{1}(1);  cols = sz{1}(2);
%!   [c, r] = meshgrid (1:cols, 1:rows);
%!   im = single (cat (3, c, r, zeros (rows, cols)));
%!   Pi = single ([1 cols 1 cols cols/2; 1 1 rows rows rows/2]);
%!   for lambda = [1 3]
%!     out = quiet_warp (im, Pi, Pi, single (lambda));
%!     expected = zeros (rows, cols, 3, "single");
%!     expected(1:end-1, 1:end-1, :) = im(1:end-1, 1:end-1, :);
%!     assert (out, expected);
%!   end
%! end

%!test
%! ## A pair given twice is the same spline as the pair given once; a fit
%! ## that single precision cannot solve is an error, never a black image.
%! im = single (rand (64, 64, 3));
%! [gx, gy] = meshgrid ([1 32 64]);
%! Pg = single ([gx(:)'; gy(:)']);  Qg = Pg;  Qg(:,5) += [3; 2];
%! once = quiet_warp (im, Pg, Qg, single (1));
%! assert (nnz (once) > 0.9 * numel (once));
%! assert (quiet_warp (im, [Pg Pg(:,9)], [Qg Qg(:,9)], single (1)), once);
%! assert (quiet_warp (im, [Pg Pg(:,[5 1 5])], [Qg Qg(:,[5 1 5])], single (1)), once);
%! rand ("state", 1);  randn ("state", 1);
%! Pc = single (1 + 63 * rand (2, 2000));  Qc = Pc + single (0.5 * randn (2, 2000));
%! unsolvable = {{Pc, Qc, 1}, {[Pg Pg(:,9)], [Qg Qg(:,9)+[1; 0]], 1}, {Pg, Qg, 0}};
%! for k = 1:numel (unsolvable)
%!   u = unsolvable{k};
%!   try
%!     quiet_warp (im, u{1}, u{2}, single (u{3}));
%!     error ("case %d: no error", k);
%!   catch e
%!     assert (e.identifier, "winnow:splinebend:unsolvableSystem");
%!     assert (strncmp (e.message, "splinebend: Spline system cannot be solved in single precision", 62));
%!   end
%! end

%!test
%! ## The example of "help splinebend" runs as it is printed there.
%! evalc (regexp (evalc ("help splinebend"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! img = single (rand (8, 8, 3));
%! P = single ([1 8 1; 1 1 8]);
%! try
%!   out = evalc ("splinebend (img, P, P, 1)");
%! catch err
%! end
%! assert (err.identifier, "winnow:splinebend:badRegularizationClass");

## An n x 2 vertex list (n > 2) is read as consecutive pairs like any
## other shape (as the same numbers in a 2 x n list), and warns: one vertex
## per row is most often what was meant.
%!test
%! ## Points whose transpose, read as pairs, repeats no point (the shared P
%! ## read so repeats (1, 7) with two targets: a system without solution).
%! P = single ([1 7 2 8 4; 1 2 9 8 5]);
%! Q = P + single (0.5);
%! lambda = single (1);
%! pairs = @(x) reshape (x, 2, []);
%! cases = {
%!   "quiet_warp (img, P', Q, lambda)", "winnow:splinebend:verticesAsRows", quiet_warp(img,pairs(P'),Q,lambda)
%!   "quiet_warp (img, P, Q', lambda)", "winnow:splinebend:verticesAsRows", quiet_warp(img,P,pairs(Q'),lambda)
%!   "quiet_warp (img, P(:), Q(:), lambda)", "", quiet_warp(img,P,Q,lambda)
%! };
%! check_warnings (cases);
