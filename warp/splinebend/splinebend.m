## SPDX-License-Identifier: BSD-3-Clause

## Warp an RGB image of class single through a thin-plate spline.
##
## Usage
##   OUT = splinebend (IMG, P, Q, LAMBDA)
##
## Fits a regularized thin-plate spline f that carries the output control
## points P to the input control points Q, then fills every output pixel
## with the input pixel at f of its position (backward mapping, nearest
## pixel, no interpolation). Pixels whose source lies outside the input
## stay 0. The spline is
##
##     f(x, y) = A(1,:) + x A(2,:) + y A(3,:) + sum_j W(j,:) U(|(x,y) - P_j|)
##
## with U(r) = r^2 log(r^2) (U(0) = 0), fitted with the kernel block scaled
## by LAMBDA and evaluated unscaled.
##
## Coordinates are 1-based pixel units with x the COLUMN and y the ROW: the
## pixel IMG(r, c, :) has centre (x, y) = (c, r).
##
## Inputs
##   Every one is of class single.
##   IMG     rows-by-cols-by-3 image, rows and cols at most 1024. Extra
##           planes are ignored with the warning "Only using first 3
##           values of 3rd dimension" (identifier
##           winnow:splinebend:extraColorPlanes). Convert a photograph with
##           IMG = single(imread("photo.png")) / 255.
##   P       output control points, pairs (x, y) one after the other: a
##           2-by-n array [x1 x2 ...; y1 y2 ...] (NOT an n-by-2 list).
##   Q       input control points, the same layout and count as P.
##   LAMBDA  regularization: 1 interpolates (f(P_i) = Q_i); above 1 shrinks
##           the bending part (the weights W scale by 1/LAMBDA), below 1
##           enlarges it; the affine part stays. Only its first element is read.
##
## Outputs
##   OUT     ceil(max y of P)-by-ceil(max x of P)-by-3 single image.
##
## Notes
##   - An n-by-2 list of P or Q (n > 2) is read as pairs like any other,
##     so its rows are not its points: such a call warns (identifier
##     winnow:splinebend:verticesAsRows; warning ("off", id) silences it).
##   - Sampling takes, for the source position (sx, sy), the input pixel
##     (ceil(sy), ceil(sx)) when 0 < ceil(sx) < cols and 0 < ceil(sy) < rows:
##     the last input row and the last input column are never sampled.
##   - The fit and the evaluation run in single precision, the fit through
##     an explicit inverse of the (n+3)-by-(n+3) system: expect position
##     errors of about 2e-4 * n^2.5 * (field size / 256) pixels at worst
##     against an exact spline (0.01 for 5 points, 1.5 for 50 points in a
##     256-pixel field). A pair (P_i, Q_i) given more than once is fitted
##     once (the same spline); collinear points give very large weights.
##   - Where single precision loses the solution (the fit misses its own
##     conditions by more than the points' extent: many points close
##     together, such as 1000 in a 64-pixel field, a point repeated with
##     different targets, LAMBDA 0 with more than 3 points) the call ends
##     with an error rather than return a map unrelated to the points.
##   - Q equal to P gives the identity exactly: every output pixel takes
##     its own input pixel (the last row and column stay 0).
##   - The console shows the sizes (the "Height" label carries the column
##     count, "Width" the row count), LAMBDA and the number of vertices.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs. Messages shown with a trailing "\n" end in a line
##   break.
##
##   "Must give the input image and the vertices!"
##     winnow:splinebend:wrongInputCount
##     Fewer than 4 inputs.
##   "Input image must be float 2D or 3D numeric matrix"
##     winnow:splinebend:badImageClass
##     IMG is not single, or is empty.
##   "Input image must be (nx * ny * 3) 24-bit RGB"
##     winnow:splinebend:notRgbImage
##     IMG is not 3-dimensional.
##   "Third dimension must have size = 3"
##     winnow:splinebend:tooFewColorPlanes
##     IMG has fewer than 3 planes.
##   "Regularization term must be a non-empty numeric value\n"
##     winnow:splinebend:badRegularization
##     LAMBDA is empty or not numeric.
##   "Regularization term must be of class single, e.g. single(1)\n"
##     winnow:splinebend:badRegularizationClass
##     LAMBDA is not single.
##   "Regularization term must be finite\n"
##     winnow:splinebend:nonFiniteRegularization
##     LAMBDA is NaN or infinite.
##   "\nImage is larger than the rendering window\n"
##     winnow:splinebend:imageTooLarge
##     IMG has more than 1024 rows or columns.
##   "Input vertices must not be empty\n"
##     winnow:splinebend:emptyInputVertices
##     Q is empty or not numeric.
##   "Input vertices must be of class single, e.g. single([x; y])\n"
##     winnow:splinebend:badInputVerticesClass
##     Q is not single.
##   "Input vertices must be finite\n"
##     winnow:splinebend:nonFiniteInputVertices
##     Q holds NaN or Inf.
##   "Output vertices must not be empty\n"
##     winnow:splinebend:emptyOutputVertices
##     P is empty or not numeric.
##   "Number of input and output vertices must match"
##     winnow:splinebend:vertexCountMismatch
##     P and Q hold different numbers of points.
##   "Output vertices must be of class single, e.g. single([x; y])\n"
##     winnow:splinebend:badOutputVerticesClass
##     P is not single.
##   "Output vertices must be finite\n"
##     winnow:splinebend:nonFiniteOutputVertices
##     P holds NaN or Inf.
##   "Output image would be empty: ...\n"
##     winnow:splinebend:emptyOutput
##     The largest x or y of P is 0 or below.
##   "Unable to allocate output matrix\n"
##     winnow:splinebend:outOfMemory
##     The output would not fit in memory ("Out of memory" for any other
##     allocation that fails).
##   "Spline system is singular: ...\n"
##     winnow:splinebend:singularSystem
##     Every point of P has x = 0, or every one has y = 0.
##   "Spline system cannot be solved: ...\n"
##     winnow:splinebend:unsolvableSystem
##     The coordinates are too large for single precision.
##   "Spline system cannot be solved in single precision: ...\n"
##     winnow:splinebend:unsolvableSystem
##     The single-precision solution misses the fitted system by more than
##     the extent of the points (see Notes).
##
## Example
##   img = single (rand (64, 48, 3));
##   P = single ([1 48 1 48 24; 1 1 64 64 32]);      % corners and the centre
##   Q = P;  Q(:, 5) = [20.5; 28.5];                  % pull the centre
##   out = splinebend (img, P, Q, single (1));
##   size (out)                                       % 64 48 3
##   out(32, 24, :)                                   % is img(29, 21, :)
##
## See also: facetbend, rbfdeform, winnow.
##
## References
##   F. L. Bookstein, "Principal warps: thin-plate splines and the
##   decomposition of deformations", IEEE Transactions on Pattern Analysis
##   and Machine Intelligence 11 (6), 567-585, 1989.

%!test
%! img = single (rand (64, 48, 3));
%! P = single ([1 48 1 48 24; 1 1 64 64 32]);
%! Q = P;  Q(:, 5) = [20.5; 28.5];
%! evalc ("out = splinebend (img, P, Q, single (1));");
%! assert (size (out), [64 48 3]);
%! assert (out(32, 24, :), img(29, 21, :));
