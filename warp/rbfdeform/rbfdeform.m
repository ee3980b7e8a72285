## SPDX-License-Identifier: BSD-3-Clause

## Spread the movements of a few vertices over a dense 3-D point set.
##
## Usage
##   D = rbfdeform (X, V, C, SIGMA)
##   D = rbfdeform (X, V, C, [])
##
## Every point of X receives the movements of the constrained vertices,
## each weighted by a decaying exponential of the point's distance to that
## vertex:
##
##     D(i,:) = sum over j of exp(-norm(X(i,:) - X(V(j)+1,:)) / SIGMA) * C(j,:)
##
## The kernel is exp(-r/SIGMA) of the distance itself (not of its square);
## no linear system is solved and the weights are not normalised, so a
## constrained vertex moves by its own movement plus the weighted movements
## of the other constrained vertices. Adding D to X is the caller's business.
##
## Inputs
##   All four are real double arrays.
##   X      n-by-3 (or wider) dense point set, one point per row.
##   V      k-by-1 row numbers of the constrained vertices, COUNTED FROM 0
##          (0 is the first point); only the first column is read and
##          values are truncated toward zero (2.9 selects row 2).
##   C      k-by-3 movements, row j the movement of vertex V(j).
##   SIGMA  kernel width, positive (Inf gives every point the plain sum).
##          When empty, rbfdeform prints "Warning - automatically setting
##          values for radial basis function" and uses the root-mean-square
##          distance of the constrained vertices from their centroid (when
##          they all coincide: that of the whole point set; if that is 0: 1).
##
## Outputs
##   D      n-by-3 displacements.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs. Every message but "Invalid args" ends in a line break.
##
##   "Invalid args"
##     winnow:rbfdeform:wrongInputCount
##     Fewer than four inputs.
##   "Invalid args"
##     winnow:rbfdeform:wrongOutputCount
##     No output asked for: a call such as "rbfdeform(X, V, C, S);" with
##     nothing to assign the result to fails with this message.
##   "Dense set of input points must be defined"
##     winnow:rbfdeform:emptyPoints
##     X is empty.
##   "Indices of constrained vertices must be defined"
##     winnow:rbfdeform:emptyIndices
##     V is empty.
##   "Correspondance between movements of constrained vertices must be defined"
##     winnow:rbfdeform:emptyMoves
##     C is empty.
##   "Dimensions of C matrix appear to be invalid"
##     winnow:rbfdeform:badMovesSize
##     C is not k-by-3 for the k rows of V; also when V has the wrong
##     shape (a row of k indices counts as one vertex, so C must then be
##     1-by-3): check V first.
##   "Dense set of input points must be a real double matrix"
##     winnow:rbfdeform:badPointsClass
##     X is not a real double matrix.
##   "Dense set of input points must have 3 columns (x, y, z)"
##     winnow:rbfdeform:badPointsSize
##     X has fewer than 3 columns.
##   "Indices of constrained vertices must be real double values"
##     winnow:rbfdeform:badIndicesClass
##     V is not real double.
##   "Movements of constrained vertices must be a real double matrix"
##     winnow:rbfdeform:badMovesClass
##     C is not a real double matrix.
##   "Indices of constrained vertices must lie in 0 to n-1 (rows of the
##    dense set, counted from 0)"
##     winnow:rbfdeform:badIndex
##     An index (after truncation) lies outside the rows of X.
##   "Radial basis function width must be a real double scalar"
##     winnow:rbfdeform:badWidthClass
##     SIGMA is not a real double scalar.
##   "Radial basis function width must be positive"
##     winnow:rbfdeform:badWidth
##     SIGMA is zero, negative or NaN.
##   "Out of memory"
##     winnow:rbfdeform:outOfMemory
##     An allocation inside the module failed.
##
## Example
##   X = [0 0 0; 1 0 0; 0 2 0; 5 5 5];
##   D = rbfdeform(X, 0, [1 0 0], 1)
##   % D(1,:) is [1 0 0]; D(2,1) is exp(-1) = 0.3679; D(4,:) is nearly 0.
##   Y = X + D;
##
## See also: facetbend, splinebend, winnow.
##
## References
##   M. D. Buhmann, "Radial Basis Functions: Theory and Implementations",
##   Cambridge University Press, 2003.
