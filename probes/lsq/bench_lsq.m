## SPDX-License-Identifier: BSD-3-Clause

## Time a least-squares solve with LAPACK's dgelsy on your own matrices.
##
## Usage
##   r = bench_lsq (A, B)
##   bench_lsq (A, B)
##
## dgelsy solves by complete orthogonal factorisation with column pivoting.
## bench_lsq copies both (your arrays are not changed; when m > k the copy
## of B is padded with zero rows to the m rows the routine needs), then times a workspace query and the solve with the
## rank threshold RCOND = 1e-4 between two wall-clock time stamps.
##
## Each stamp is written as a line "time <seconds> msecs <milliseconds>" to
## the process's standard error (the terminal Octave was started from, not
## the Octave command window). Only the library work and its workspace lie
## between the stamps; argument checks and copies do not.
##
## Inputs
##   A   an m-by-k real, full, double matrix.
##   B   a k-by-n real, full, double matrix (as many rows as A has
##       columns).
##
## Outputs
##   r   a 1-by-4 row:
##       r(1)  elapsed seconds (millisecond resolution: runs shorter than a few
##             milliseconds read as 0 or 0.001; use larger matrices for a figure)
##       r(2)  workspace size used, in doubles (the routine's optimal size)
##       r(3)  effective rank: singular values below 1e-4 times the largest
##             do not count
##       r(4)  status from the routine: 0 success, -i when argument i was illegal
##
## Notes
##   - Without an output the solve still runs and the stamps are printed.
##   - The library may run threaded (OpenBLAS uses every core unless
##     OPENBLAS_NUM_THREADS says otherwise), so the time is wall-clock time
##     of the whole library, not CPU time of one thread.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs. Every message but "Inner dimensions ..." ends in a
##   line break.
##
##   "bench_lsq requires 2 arguments."
##     winnow:bench_lsq:wrongInputCount
##     Not exactly two inputs.
##   "bench_lsq produces at most 1 result."
##     winnow:bench_lsq:tooManyOutputs
##     Two or more outputs asked for.
##   "bench_lsq requires real, full, double matrices."
##     winnow:bench_lsq:badMatrixClass
##     A or B is single, integer, logical, complex or sparse.
##   "Inner dimensions of matrix multiply do not match"
##     winnow:bench_lsq:dimensionMismatch
##     B's rows differ from A's COLUMNS. The probe takes B shaped like the
##     unknowns (k rows, as in A*B), not like A\B's right-hand side (m
##     rows): for a 3-by-2 A, B is 2-by-n, and ones (3, 1) fails with this
##     message although nothing is multiplied.
##   "bench_lsq matrix sizes must be below 2^31."
##     winnow:bench_lsq:matrixTooLarge
##     A dimension is beyond the library's 32-bit sizes.
##   "Out of memory"
##     winnow:bench_lsq:outOfMemory
##     An allocation inside the module failed.
##
## Example
##   A = rand (2000, 2000);  B = rand (2000, 1);
##   r = bench_lsq (A, B);
##   printf ("%.3f s, rank %d, status %d\n", r(1), r(3), r(4));
##
## See also: bench_lsq_svd, bench_matmul, winnow.
##
## References
##   E. Anderson et al., "LAPACK Users' Guide", third edition, SIAM,
##   Philadelphia, 1999.
