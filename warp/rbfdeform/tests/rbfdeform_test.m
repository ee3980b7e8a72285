## SPDX-License-Identifier: BSD-3-Clause

## rbfdeform in Octave: the kernel, index conventions, the default width and
## every message.

%!shared X
%! X = [0 0 0; 1 0 0; 0 2 0; 5 5 5];

%!test
%! ## The example of the help text.
%! X = [0 0 0; 1 0 0; 0 2 0; 5 5 5];
%! D = rbfdeform(X, 0, [1 0 0], 1);
%! assert (D(1,:), [1 0 0]);
%! assert (D(2,1), 0.3679, 1e-4);
%! assert (all (abs (D(4,:)) < 1e-3));
%! Y = X + D;

%!test
%! D = rbfdeform (X, 0, [1 0 0], 1);
%! assert (size (D), [4 3]);
%! assert (D(1,:), [1 0 0]);
%! assert (D(2,:), [exp(-1) 0 0], eps);
%! assert (D(4,1) < 1e-3);

%!test
%! ## Index 2.9 selects row 2 counted from 0; a repeated index adds up.
%! D = rbfdeform (X, [2.9; 2], [0 1 0; 0 2 0], 2);
%! assert (D(3,:), [0 3 0]);

%!test
%! [~] = evalc ("D = rbfdeform (X, [0; 1], [1 0 0; 1 0 0], []);");
%! assert (D(1,1), 1 + exp (-2), eps);

%!test
%! ## The warning is a console line, not an Octave warning.
%! lastwarn ("");
%! out = evalc ("D = rbfdeform (X, 0, [1 0 0], []);");
%! assert (out, "Warning - automatically setting values for radial basis function\n");
%! assert (lastwarn (), "");

%!error <Invalid args> rbfdeform (X, 0, [1 0 0])
%!error <Invalid args> rbfdeform (X, 0, [1 0 0], 1)
%!error <Dense set of input points must be defined> D = rbfdeform ([], 0, [1 0 0], 1)
%!error <Indices of constrained vertices must be defined> D = rbfdeform (X, [], [1 0 0], 1)
%!error <Correspondance between movements of constrained vertices must be defined> D = rbfdeform (X, 0, [], 1)
%!error <Dimensions of C matrix appear to be invalid> D = rbfdeform (X, [0 1], [1 0 0; 0 1 0], 1)
%!error <must be a real double matrix> D = rbfdeform (single (X), 0, [1 0 0], 1)
%!error <must have 3 columns> D = rbfdeform (X(:,1:2), 0, [1 0 0], 1)
%!error <must lie in 0 to n-1> D = rbfdeform (X, 4, [1 0 0], 1)
%!error <must lie in 0 to n-1> D = rbfdeform (X, -1, [1 0 0], 1)
%!error <must lie in 0 to n-1> D = rbfdeform (X, NaN, [1 0 0], 1)
%!error <width must be positive> D = rbfdeform (X, 0, [1 0 0], 0)
%!error <width must be positive> D = rbfdeform (X, 0, [1 0 0], NaN)

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "rbfdeform (X, 0, [1 0 0])", "winnow:rbfdeform:wrongInputCount", "rbfdeform: Invalid args"
%!   "rbfdeform (X, 0, [1 0 0], 1)", "winnow:rbfdeform:wrongOutputCount", "rbfdeform: Invalid args"
%!   "D = rbfdeform ([], 0, [1 0 0], 1)", "winnow:rbfdeform:emptyPoints", "rbfdeform: Dense set of input points must be defined"
%!   "D = rbfdeform (X, [], [1 0 0], 1)", "winnow:rbfdeform:emptyIndices", "rbfdeform: Indices of constrained vertices must be defined"
%!   "D = rbfdeform (X, 0, [], 1)", "winnow:rbfdeform:emptyMoves", "rbfdeform: Correspondance between movements of constrained vertices must be defined"
%!   "D = rbfdeform (X, [0 1], [1 0 0; 0 1 0], 1)", "winnow:rbfdeform:badMovesSize", "rbfdeform: Dimensions of C matrix appear to be invalid"
%!   "D = rbfdeform (single (X), 0, [1 0 0], 1)", "winnow:rbfdeform:badPointsClass", "rbfdeform: Dense set of input points must be a real double matrix"
%!   "D = rbfdeform (X(:,1:2), 0, [1 0 0], 1)", "winnow:rbfdeform:badPointsSize", "rbfdeform: Dense set of input points must have 3 columns (x, y, z)"
%!   "D = rbfdeform (X, 4, [1 0 0], 1)", "winnow:rbfdeform:badIndex", "rbfdeform: Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)"
%!   "D = rbfdeform (X, -1, [1 0 0], 1)", "winnow:rbfdeform:badIndex", "rbfdeform: Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)"
%!   "D = rbfdeform (X, NaN, [1 0 0], 1)", "winnow:rbfdeform:badIndex", "rbfdeform: Indices of constrained vertices must lie in 0 to n-1 (rows of the dense set, counted from 0)"
%!   "D = rbfdeform (X, 0, [1 0 0], 0)", "winnow:rbfdeform:badWidth", "rbfdeform: Radial basis function width must be positive"
%!   "D = rbfdeform (X, 0, [1 0 0], NaN)", "winnow:rbfdeform:badWidth", "rbfdeform: Radial basis function width must be positive"
%! };
%! check_errors (cases);

%!test
%! ## Octave keeps working after an error.
%! try
%!   D = rbfdeform (X, 9, [1 0 0], 1);
%! catch
%! end
%! assert (rbfdeform (X, 0, [1 0 0], 1)(1,:), [1 0 0]);

%!test
%! ## The example of "help rbfdeform" runs as it is printed there.
%! evalc (regexp (evalc ("help rbfdeform"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! X = [0 0 0; 1 0 0; 0 2 0];
%! try
%!   D = rbfdeform (X, 3, [1 0 0], 1);
%! catch err
%! end
%! assert (err.identifier, "winnow:rbfdeform:badIndex");
