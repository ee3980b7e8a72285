## The error pattern in the real host: a module error ends the call with its
## message, the traceback-free trailing line break is stripped, and Octave
## goes on working; nothing the call made survives it.

%!error <hostprobe failed on purpose> hostprobe ("error")
%!error <Out of memory> hostprobe ("badalloc")
%!error <hostprobe: raised by the host> hostprobe ("hosterror")

%!test
%! for k = 1:50
%!   try
%!     hostprobe ("error");
%!   catch err
%!     assert (err.message, "hostprobe: hostprobe failed on purpose");
%!   end
%! end
%! ## The module's own C++ objects were destroyed before each error.
%! assert (hostprobe ("live"), 0);

%!test
%! s = hostprobe ("struct");
%! assert (s.numbers, [1 2 3]);
%! assert (class (s.cells{1}), "int16");
%! assert (s.cells{1}(2, 2), int16 (-7));
%! assert (class (s.cells{2}), "uint8");

%!test
%! assert (hostprobe ("chars", "az"), [97 122]);
%! assert (hostprobe ("trunc", -2.9), -2);

%!error <not in -5..5> hostprobe ("trunc", NaN)
