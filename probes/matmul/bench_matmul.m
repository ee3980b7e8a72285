## SPDX-License-Identifier: BSD-3-Clause

## Time the BLAS matrix product dgemm on your own matrices and report its rate.
##
## Usage
##   [C, rate] = bench_matmul (A, B)
##   C = bench_matmul (A, B)
##   bench_matmul (A, B)
##
## Beware of small matrices: every call does about 10^10 multiply-add steps
## in all, repeating small products very often, and it cannot be stopped
## with Ctrl-C until it returns. bench_matmul (eye (2), eye (2)) makes
## 1.25*10^9 library calls and takes about 95 s; 8-by-8 products take about
## 7 s, 16-by-16 about 2 s. From about 32-by-32 times 32-by-32 (some 30000
## steps per product) a call takes under a second: 0.7 to 0.9 s for sizes
## 32 to 64 with a threaded OpenBLAS on 15 cores, up to 1.4 s while other
## work loads the machine (measured December 2026; 1000-by-1000: 0.3 s).
##
## Inputs
##   A      an m-by-k real, full, double matrix.
##   B      a k-by-n real, full, double matrix.
##
## Outputs
##   C      the m-by-n product A*B.
##   rate   in units of 10^9 multiply-add steps per second, counting m*k*n
##          steps per product (one multiply-add is two floating-point
##          operations, so GFLOP/s = 2*rate).
##
## Notes
##   - So that the clock (millisecond resolution) has something to measure,
##     the product is repeated trunc(10 / (m*k*n/10^9)) times, at least
##     once: about 10^10 multiply-add steps in all whatever the size. When
##     that count would exceed 2^31-1 (4 or fewer steps per product) the
##     product runs once. So 5 steps per product mean 2*10^9 library calls,
##     which take minutes. The figure is meaningful for products of a few
##     million steps and more.
##   - Two wall-clock time stamps bracket the repetitions, each written as
##     a line "time <seconds> msecs <milliseconds>" to the process's
##     standard error (not the Octave command window).
##   - rate is -1 for an empty product (m or n is 0: nothing is timed or
##     printed) and 0 when no millisecond passed between the stamps or when
##     there are no steps (k is 0).
##   - The library may run threaded (OpenBLAS uses every core unless
##     OPENBLAS_NUM_THREADS says otherwise); the rate is that of the whole
##     library on the wall clock. Inside Octave it is the same library that
##     computes A*B.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs. Every message but "Inner dimensions ..." ends in a
##   line break.
##
##   "bench_matmul requires 2 arguments."
##     winnow:bench_matmul:wrongInputCount
##     Not exactly two inputs.
##   "bench_matmul produces at most 2 results."
##     winnow:bench_matmul:tooManyOutputs
##     Three or more outputs asked for.
##   "bench_matmul requires real, full, double matrices."
##     winnow:bench_matmul:badMatrixClass
##     A or B is single, integer, logical, complex or sparse.
##   "Inner dimensions of matrix multiply do not match"
##     winnow:bench_matmul:dimensionMismatch
##     B's rows differ from A's columns.
##   "bench_matmul matrix sizes must be below 2^31."
##     winnow:bench_matmul:matrixTooLarge
##     A dimension is beyond the library's 32-bit sizes.
##   "Out of memory"
##     winnow:bench_matmul:outOfMemory
##     The m x n product cannot be had (checked before the host is asked
##     for it), or another allocation inside the module failed. Memory
##     taken by something else between that check and the host's own
##     allocation still gives the host's error, without an identifier.
##
## Example
##   A = rand (1000);  B = rand (1000);
##   [C, rate] = bench_matmul (A, B);
##   printf ("%.1f Gsteps/s (%.1f GFLOP/s)\n", rate, 2 * rate);
##
## See also: bench_lsq, bench_lsq_svd, winnow.
##
## References
##   J. J. Dongarra, J. Du Croz, S. Hammarling and I. S. Duff, "A set of
##   level 3 basic linear algebra subprograms", ACM Transactions on
##   Mathematical Software 16 (1), 1-17, 1990.
