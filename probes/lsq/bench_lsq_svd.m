## SPDX-License-Identifier: BSD-3-Clause

## Time a least-squares solve with LAPACK's SVD solver dgelss on your matrices.
##
## Usage
##   r = bench_lsq_svd (A, B)
##   bench_lsq_svd (A, B)
##
## dgelss solves by singular value decomposition. Same as bench_lsq apart from the
## routine, so the two times compare the factorisations on the same data.
##
## Both matrices are copied (your arrays are not
## changed; when m > k the copy of B is padded with zero rows to the m rows
## the routine needs), then a workspace query and the solve with the rank
## threshold RCOND = 1e-4 are timed between two wall-clock time stamps.
##
## Each stamp is written as a line "time <seconds> msecs <milliseconds>" to
## the process's standard error, not to the Octave command window. Error
## messages name bench_lsq, as both probes share them.
##
## Inputs
##   A   an m-by-k real, full, double matrix without Inf entries.
##   B   a k-by-n real, full, double matrix (as many rows as A has
##       columns).
##
## Outputs
##   r   a 1-by-4 row:
##       r(1)  elapsed seconds (millisecond resolution)
##       r(2)  workspace size used, in doubles
##       r(3)  effective rank: singular values below 1e-4 times the largest
##             do not count
##       r(4)  status from the routine: 0 success, -i when argument i was
##             illegal, a positive count when the decomposition did not converge
##
## Notes
##   - An A holding Inf or -Inf ends the call with "bench_lsq requires an A
##     without Inf entries." before anything is timed: LAPACK's SVD can
##     loop forever on such an entry. NaN entries are passed on; the
##     routine then reports a positive status.
##   - Without an output the solve still runs and the stamps are printed.
##   - The library may use threads of its own; the time is wall-clock time.
##   - The SVD solve costs far more than bench_lsq's factorisation: on a
##     1000-by-1000 system expect seconds rather than tenths of a second.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. The probe shares its checks with bench_lsq,
##   so every message names bench_lsq, not bench_lsq_svd; the identifiers
##   are its own. After "catch err", err.identifier tells which error it
##   was. Each entry gives the message, its identifier and when it occurs.
##   Every message but "Inner dimensions ..." ends in a line break.
##
##   "bench_lsq requires 2 arguments."
##     winnow:bench_lsq_svd:wrongInputCount
##     Not exactly two inputs.
##   "bench_lsq produces at most 1 result."
##     winnow:bench_lsq_svd:tooManyOutputs
##     Two or more outputs asked for.
##   "bench_lsq requires real, full, double matrices."
##     winnow:bench_lsq_svd:badMatrixClass
##     A or B is single, integer, logical, complex or sparse.
##   "Inner dimensions of matrix multiply do not match"
##     winnow:bench_lsq_svd:dimensionMismatch
##     B's rows differ from A's COLUMNS: B has k rows (shaped like the
##     unknowns), not the m rows of A\B's right-hand side.
##   "bench_lsq matrix sizes must be below 2^31."
##     winnow:bench_lsq_svd:matrixTooLarge
##     A dimension is beyond the library's 32-bit sizes.
##   "bench_lsq requires an A without Inf entries."
##     winnow:bench_lsq_svd:infiniteEntry
##     A holds Inf or -Inf (see Notes).
##   "Out of memory"
##     winnow:bench_lsq_svd:outOfMemory
##     An allocation inside the probe failed.
##
## Example
##   A = rand (400, 400);  B = rand (400, 1);
##   r = bench_lsq_svd (A, B);
##   q = bench_lsq (A, B);
##   printf ("SVD %.3f s, COF %.3f s\n", r(1), q(1));
##
## See also: bench_lsq, bench_matmul, winnow.
##
## References
##   E. Anderson et al., "LAPACK Users' Guide", third edition, SIAM,
##   Philadelphia, 1999.
