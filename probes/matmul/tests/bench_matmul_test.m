## SPDX-License-Identifier: BSD-3-Clause

## bench_matmul in Octave: messages, the product and rate, empty products,
## and the stamps on the process's standard error. Products here are tiny
## (4 steps or fewer run once) or one run of about 10^10 steps.

%!error <bench_matmul requires 2 arguments.> bench_matmul (1)
%!error <bench_matmul produces at most 2 results.> [a, b, c] = bench_matmul (1, 1)
%!error <bench_matmul requires real, full, double matrices.> bench_matmul (single (1), 1)
%!error <bench_matmul requires real, full, double matrices.> bench_matmul (1, 2i)
%!error <bench_matmul requires real, full, double matrices.> bench_matmul (sparse (1), 1)
%!error <bench_matmul requires real, full, double matrices.> bench_matmul ("a", 1)
%!error <Inner dimensions of matrix multiply do not match> bench_matmul (ones (2, 3), ones (2, 1))

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "bench_matmul (1)", "winnow:bench_matmul:wrongInputCount", "bench_matmul: bench_matmul requires 2 arguments."
%!   "[a, b, c] = bench_matmul (1, 1)", "winnow:bench_matmul:tooManyOutputs", "bench_matmul: bench_matmul produces at most 2 results."
%!   "bench_matmul (single (1), 1)", "winnow:bench_matmul:badMatrixClass", "bench_matmul: bench_matmul requires real, full, double matrices."
%!   "bench_matmul (1, 2i)", "winnow:bench_matmul:badMatrixClass", "bench_matmul: bench_matmul requires real, full, double matrices."
%!   "bench_matmul (sparse (1), 1)", "winnow:bench_matmul:badMatrixClass", "bench_matmul: bench_matmul requires real, full, double matrices."
%!   "bench_matmul (\"a\", 1)", "winnow:bench_matmul:badMatrixClass", "bench_matmul: bench_matmul requires real, full, double matrices."
%!   "bench_matmul (ones (2, 3), ones (2, 1))", "winnow:bench_matmul:dimensionMismatch", "bench_matmul: Inner dimensions of matrix multiply do not match"
%! };
%! check_errors (cases);

%!test
%! [C, rate] = bench_matmul ([1 2; 3 4], [5; 6]);
%! assert (C, [17; 39]);
%! assert (isscalar (rate) && rate >= 0);
%! assert (bench_matmul (3, 4), 12);

%!test
%! ## Empty products: rate -1; no inner dimension: zero product, rate 0.
%! [C, rate] = bench_matmul (zeros (0, 3), ones (3, 2));
%! assert (size (C), [0 2]);
%! assert (rate, -1);
%! [C, rate] = bench_matmul (ones (2, 3), zeros (3, 0));
%! assert (size (C), [2 0]);
%! assert (rate, -1);
%! [C, rate] = bench_matmul (zeros (3, 0), zeros (0, 2));
%! assert (C, zeros (3, 2));
%! assert (rate, 0);

%!test
%! ## One full run (1000 x 1000 x 1000, ten repetitions) agrees with A*B.
%! rand ("state", 20261218);
%! A = floor (10 * rand (1000)) - 5;  B = floor (10 * rand (1000)) - 5;
%! A0 = A;  B0 = B;
%! [C, rate] = bench_matmul (A, B);
%! assert (C, A * B);      # small integers: exact in any summation order
%! assert (rate > 0);
%! assert (isequal (A, A0), "A unchanged");
%! assert (isequal (B, B0), "B unchanged");

%!test
%! err = probe_stderr ("bench_matmul", "[c, r] = bench_matmul (2, 3); bench_matmul (zeros (0, 2), ones (2, 2));");
%! assert (! isempty (regexp (err, '^time \d+ msecs \d{1,3}\ntime \d+ msecs \d{1,3}\n$', "once")), err);

%!test
%! ## The example of "help bench_matmul" runs as it is printed there.
%! evalc (regexp (evalc ("help bench_matmul"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! try
%!   C = bench_matmul (ones (2, 3), ones (2, 1));
%!   id = "";
%! catch err
%!   id = err.identifier;
%! end
%! assert (id, "winnow:bench_matmul:dimensionMismatch");

## Under a memory limit (a child Octave of 2 GiB of address space), a
## product the host could not create ends the call with the module's
## identifier: the host's own failure carries none. 2^16 x 2^16 doubles are 32 GiB.
%!test
%! got = run_limited (2^31, ["try, bench_matmul (zeros (2^16, 0), zeros (0, 2^16)); " ...
%!                           "catch e, printf ('%s|%s', e.identifier, e.message); end"]);
%! assert (got, "winnow:bench_matmul:outOfMemory|bench_matmul: Out of memory");
