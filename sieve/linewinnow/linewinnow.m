## SPDX-License-Identifier: BSD-3-Clause

## Sieve the scan lines of an image by run length (1-D sieve, granulometry).
##
## Usage
##   [OUT1, OUT2, ...] = linewinnow (IMAGE, OPTIONS, KINDS, ORIENTATION)
##   [OUT1, ...] = linewinnow (IMAGE, OPTIONS, KINDS, ORIENTATION, SWITCH)
##   [OUT1, ...] = linewinnow (IMAGE, OPTIONS, KINDS, ORIENTATION, SWITCH, EXTRA)
##   linewinnow (IMAGE, OPTIONS, KIND, ORIENTATION)   (one letter, as a statement: fills ans)
##
## Cuts IMAGE into scan lines (columns, diagonals or staircase lines) and,
## along every line, merges extremal runs -- maximal stretches of equal
## values that are local maxima or minima -- into their nearest-valued
## neighbour run, shortest first. The sieve runs in stages, one per row of
## OPTIONS; each stage goes on from where the previous one left every line,
## up to its own mesh (a run length), and may send its result or the
## granules it removed (one granule per merged run) to one of the outputs.
##
## Inputs
##   IMAGE        real full double matrix, M rows by N columns. Values are
##                truncated toward zero to 32-bit integers before sieving
##                (so 1.2 and 1.7 are the same value, 1); NaN, Inf and
##                values outside -2^31 .. 2^31-1 are refused.
##   OPTIONS      n-by-4 double matrix, one row per stage, values truncated
##                toward zero (the matrix itself is not changed):
##
##                  column  name      values          meaning
##                  1       mesh      >= 1            merge extremal runs of length <= mesh
##                                                    (Inf or >= 2^31-1: everything)
##                  2       polarity  -1, 0, 1        granules recorded: 1 removed maxima,
##                                                    -1 removed minima, 0 both
##                  3       bias      -1, 0, 1        extrema merged: 1 maxima (opening),
##                                                    -1 minima (closing), 0 both
##                  4       outputs   0 .. numel(KINDS)   output the stage writes; 0 none
##
##                An OPTIONS matrix with no rows (zeros (0, 4)) sieves
##                nothing: every output is returned as created (zeros;
##                'g' is the 3-by-1 header [M; N; 0]).
##   KINDS        character string, one letter per output, in output order;
##                its length must equal the number of outputs requested
##                (one letter is also accepted with no output requested);
##                the letters are listed under Outputs.
##   ORIENTATION  two-element double vector [a, b], truncated toward zero;
##                every line descends one row per pixel:
##                  a >= M        the columns of IMAGE;
##                  a = b = 1     the diagonals down and to the right;
##                  otherwise     staircase lines from row 0 of column L:
##                                a pixels down one column, one column to
##                                the right, b pixels down, one column to
##                                the right, and so on (only the pixels
##                                inside the image belong to the line).
##                With a < M and a or b below 1 some pixels lie on no line;
##                they are 0 in every output (also in 'l'). At least one
##                element must be positive. Inf counts as 2^31-1.
##   SWITCH       "int" or "double" (default); both give the same results.
##   EXTRA        accepted and not used.
##
## Outputs
##   OUT1, OUT2, ...  one per letter of KINDS, double arrays:
##     'l'  sieved image (M-by-N): after each stage writing to
##          it, every pixel of every line holds its run's value
##     'b'  band-pass (M-by-N): each recorded granule adds its
##          amplitude to every pixel it covers
##     'e'  granule ends (M-by-N): each recorded granule adds its
##          amplitude at its first and at its last pixel
##     'g'  granule list (3-by-(1 + count)): column 1 is
##          [M; N; largest mesh of all stages], then one column
##          [linear index of the first pixel (from 1); length;
##          amplitude] per recorded granule
##     's'  granule steps (M-by-N): each recorded granule adds its
##          amplitude at its first pixel and subtracts it at the
##          pixel after its last; the array is then summed
##          pairwise down each column (x(k) + x(k+1)), weighted
##          1 2 1 along each row (except the first and last
##          column) and made absolute. A single row is taken as
##          one column.
##   The amplitude of a granule is its run's value minus the
##   value it was merged to: positive for maxima, negative for
##   minima.
##
## Notes
##   - Stage 1 removes single-pixel extrema of its bias in one sweep while
##     each line is coded; its granules count once in 'e' there (a
##     single-pixel granule merged later, in a stage's merge pass, adds its
##     amplitude twice to the same pixel of 'e').
##   - The first and the last run of a line are never extrema: a line's
##     ends survive every mesh. A one-row image is therefore never sieved
##     in any orientation (each line holds at most one pixel per row).
##   - Large images are sieved on several threads, at most as many as the
##     environment variable WINNOW_THREADS allows (unset: up to 8; 1: one);
##     the results never depend on it.
##   - Ctrl-C ends a long call within a fraction of a second in Octave,
##     which then returns to its prompt as after any interrupted command;
##     nothing is returned. (Built for MATLAB, whose interface offers no
##     such check, a call runs to its end.)
##   - A non-string KINDS or SWITCH prints "S is NOT a string" and
##     "argument K: length=L result=R " before the error. (Octave drops
##     the line break that ends the error message.)
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. Octave shows each as "linewinnow: ...";
##   after "catch err", err.identifier tells which error it was. Each entry
##   gives the message, its identifier and when it occurs.
##
##   "Wrong number of input arguments"
##     winnow:linewinnow:wrongInputCount
##     Fewer than 4 or more than 6 inputs.
##   "Input arguments must be FULL"
##     winnow:linewinnow:sparseInput
##     A sparse input other than the last one.
##   "Input arguments must be REAL"
##     winnow:linewinnow:complexInput
##     A complex input other than the last one.
##   "Options mxArray must have four columns"
##     winnow:linewinnow:badOptionsSize
##     OPTIONS does not have four columns (the message names the host's
##     array type).
##   "Wrong number of output arguments"
##     winnow:linewinnow:wrongOutputCount
##     numel (KINDS) differs from the number of outputs asked for.
##   "Could not convert string data"
##     winnow:linewinnow:badString
##     KINDS is not a string.
##   "read_string: Memory allocation problem"
##     winnow:linewinnow:outOfMemory
##     No memory to copy KINDS or SWITCH (the message names the module's
##     string reader).
##   "Fourth input argument must be 2 element vector"
##     winnow:linewinnow:badOrientationSize
##     ORIENTATION does not have two elements.
##   "Input arguments must be FULL"
##     winnow:linewinnow:sparseInput
##     A sparse ORIENTATION given as the last input.
##   "Fourth input argument must be DOUBLE vector"
##     winnow:linewinnow:badOrientationClass
##     ORIENTATION of another class.
##   "Fourth input argument must not hold NaN"
##     winnow:linewinnow:badOrientation
##     ORIENTATION holds NaN.
##   "Fourth input argument must have a positive element"
##     winnow:linewinnow:badOrientation
##     Neither element of ORIENTATION is positive after truncation.
##   "Could not convert string data"
##     winnow:linewinnow:badString
##     SWITCH is not a string.
##   "Invalid int/double switch"
##     winnow:linewinnow:badSwitch
##     SWITCH is other than exactly "int" or "double".
##   "Options mxArray must be DOUBLE"
##     winnow:linewinnow:badOptionsClass
##     OPTIONS of another class.
##   "Invalid mesh parameter"
##     winnow:linewinnow:badMesh
##     A mesh below 1 or NaN (the rows are checked in order, and in each
##     row mesh, polarity, bias and outputs in this order).
##   "Invalid polarity parameter"
##     winnow:linewinnow:badPolarity
##     A polarity other than -1, 0 or 1.
##   "Invalid bias parameter"
##     winnow:linewinnow:badBias
##     A bias other than -1, 0 or 1.
##   "Invalid outputs parameter"
##     winnow:linewinnow:badOutputIndex
##     An output number below 0 or above numel (KINDS).
##   "Input image must be DOUBLE"
##     winnow:linewinnow:badImageClass
##     IMAGE of another class.
##   "Input image has too many rows"
##     winnow:linewinnow:imageTooLarge
##     More than 2^31 - 3 rows.
##   "Image values must be finite and within the 32-bit integer range"
##     winnow:linewinnow:badImageValue
##     A pixel is NaN, Inf or outside -2^31 .. 2^31-1 after truncation.
##   "Invalid output type specifier"
##     winnow:linewinnow:badOutputType
##     A letter of KINDS other than l, b, e, g, s.
##   "Error allocating extrema list"
##     winnow:linewinnow:outOfMemory
##     No memory for the working lists (likewise "Error allocating RLC
##     list" and "Error allocating scan line list").
##   "Out of memory"
##     winnow:linewinnow:outOfMemory
##     Any other allocation inside the module failed, or an output (M x N
##     doubles, 3 x (M*N + 1) for 'g') does not fit: the module checks that
##     its memory is there before the host is asked for it. Only memory
##     that other work takes between that check and the host's allocation
##     still ends the call with the host's own error, which has no
##     identifier.
##
## Example
##   x = [0 5 0 2 2 9 1 1 1]';
##   opts = [1 0 0 1;      % stage 1: single pixels, both signs, to output 1
##           2 0 1 2];     % stage 2: maxima up to length 2, to output 2
##   [l1, g2] = linewinnow (x, opts, "lg", [numel(x) 0]);
##   % l1 = [0 0 0 2 2 2 1 1 1]'  (the 5 and the 9 are gone)
##   % g2 = [9 1 2]'              (header only: no maximum of length 2 is left)
##
## See also: areawinnow, volwinnow, winnow.
##
## References
##   J. A. Bangham, "Data-sieving hydrophobicity plots", Analytical
##   Biochemistry 174 (1), 142-145, 1988.
##   J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling, "Multiscale
##   nonlinear decomposition: the sieve decomposition theorem", IEEE
##   Transactions on Pattern Analysis and Machine Intelligence 18 (5),
##   529-539, 1996.
