## SPDX-License-Identifier: BSD-3-Clause

## bench_lsq and bench_lsq_svd in Octave: messages, the result row, the
## caller's arrays, and the stamps on the process's standard error.

%!error <bench_lsq requires 2 arguments.> bench_lsq (1)
%!error <bench_lsq requires 2 arguments.> bench_lsq_svd (1, 1, 1)
%!error <bench_lsq produces at most 1 result.> [a, b] = bench_lsq (1, 1)
%!error <bench_lsq requires real, full, double matrices.> bench_lsq (single (1), 1)
%!error <bench_lsq requires real, full, double matrices.> bench_lsq_svd (1, 1i)
%!error <bench_lsq requires real, full, double matrices.> bench_lsq (sparse (1), 1)
%!error <bench_lsq requires real, full, double matrices.> bench_lsq_svd (int8 (1), 1)
%!error <Inner dimensions of matrix multiply do not match> bench_lsq (ones (3, 2), ones (3, 1))
%!error <Inner dimensions of matrix multiply do not match> bench_lsq_svd (ones (2, 3), ones (2, 1))
%!error <bench_lsq requires an A without Inf entries.> bench_lsq_svd ([1 2 3; 4 -Inf 6; 7 8 10], ones (3, 1))

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "bench_lsq (1)", "winnow:bench_lsq:wrongInputCount", "bench_lsq: bench_lsq requires 2 arguments."
%!   "bench_lsq_svd (1, 1, 1)", "winnow:bench_lsq_svd:wrongInputCount", "bench_lsq_svd: bench_lsq requires 2 arguments."
%!   "[a, b] = bench_lsq (1, 1)", "winnow:bench_lsq:tooManyOutputs", "bench_lsq: bench_lsq produces at most 1 result."
%!   "bench_lsq (single (1), 1)", "winnow:bench_lsq:badMatrixClass", "bench_lsq: bench_lsq requires real, full, double matrices."
%!   "bench_lsq_svd (1, 1i)", "winnow:bench_lsq_svd:badMatrixClass", "bench_lsq_svd: bench_lsq requires real, full, double matrices."
%!   "bench_lsq (sparse (1), 1)", "winnow:bench_lsq:badMatrixClass", "bench_lsq: bench_lsq requires real, full, double matrices."
%!   "bench_lsq_svd (int8 (1), 1)", "winnow:bench_lsq_svd:badMatrixClass", "bench_lsq_svd: bench_lsq requires real, full, double matrices."
%!   "bench_lsq (ones (3, 2), ones (3, 1))", "winnow:bench_lsq:dimensionMismatch", "bench_lsq: Inner dimensions of matrix multiply do not match"
%!   "bench_lsq_svd (ones (2, 3), ones (2, 1))", "winnow:bench_lsq_svd:dimensionMismatch", "bench_lsq_svd: Inner dimensions of matrix multiply do not match"
%!   "bench_lsq_svd ([1 2 3; 4 -Inf 6; 7 8 10], ones (3, 1))", "winnow:bench_lsq_svd:infiniteEntry", "bench_lsq_svd: bench_lsq requires an A without Inf entries."
%! };
%! check_errors (cases);

## As a user catches it: the identifier says which error it was.
%!test
%! try
%!   r = bench_lsq (ones (3, 2), ones (3, 1));
%! catch err
%! end
%! assert (err.identifier, "winnow:bench_lsq:dimensionMismatch");
%! ## Each probe gives its own identifiers, although both messages name bench_lsq.
%! try
%!   r = bench_lsq_svd ([1 Inf; 0 1], [1; 1]);
%!   refused = false;
%! catch err
%!   refused = strcmp (err.identifier, "winnow:bench_lsq_svd:infiniteEntry");
%! end
%! assert (refused);

%!test
%! ## bench_lsq's factorisation ends on the same A; NaN goes to the SVD,
%! ## which says in its status that it did not converge.
%! r = bench_lsq ([1 2 3; 4 -Inf 6; 7 8 10], ones (3, 1));
%! assert (size (r), [1 4]);
%! r = bench_lsq_svd ([1 2 3; 4 NaN 6; 7 8 10], ones (3, 1));
%! assert (r(4) > 0);

%!test
%! ## Full rank, overdetermined (B padded inside), rank-deficient.
%! A = [4 3 2; -2 6 1; 1 -4 8];
%! C = [A; 1 1 1; 0 2 5];
%! D = [1 2 3; 2 4 6; 1 0 1; 0 1 1];   # rank 2
%! for f = {@bench_lsq, @bench_lsq_svd}
%!   A0 = A; C0 = C; D0 = D; B = [1 2; 3 4; 5 6]; B0 = B;
%!   r = f{1} (A, B);
%!   assert (size (r), [1 4]);
%!   assert (r(3:4), [3 0]);
%!   assert (r(2) >= 1);
%!   assert (r(1) >= 0 && r(1) < 5);
%!   r = f{1} (C, B);
%!   assert (r(3:4), [3 0]);
%!   r = f{1} (D, B);
%!   assert (r(3:4), [2 0]);
%!   assert (isequal (A, A0) && isequal (B, B0) && isequal (C, C0) && isequal (D, D0));
%! end

%!test
%! ## The rank threshold: a singular value below 1e-4 of the largest does not count.
%! assert (bench_lsq (diag ([1 1e-6]), [1; 1])(3), 1);
%! assert (bench_lsq_svd (diag ([1 1e-6]), [1; 1])(3), 1);
%! assert (bench_lsq_svd (diag ([1 1e-3]), [1; 1])(3), 2);
%! assert (bench_lsq (zeros (0, 3), zeros (3, 2))(3:4), [0 0]);

%!test
%! ## Both stamps on standard error, with and without an output.
%! err = probe_stderr ("bench_lsq", "r = bench_lsq (eye (3), ones (3, 1)); bench_lsq_svd (eye (3), ones (3, 1));");
%! assert (! isempty (regexp (err, '^(time \d+ msecs \d{1,3}\n){4}$', "once")), err);

%!test
%! ## The examples of "help bench_lsq" and "help bench_lsq_svd" run as they are printed there.
%! evalc (regexp (evalc ("help bench_lsq"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});
%! evalc (regexp (evalc ("help bench_lsq_svd"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});
