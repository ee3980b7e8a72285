## SPDX-License-Identifier: BSD-3-Clause

## The error pattern in the real host: a module error ends the call with its
## message, the traceback-free trailing line break is stripped, and Octave
## goes on working; nothing the call made survives it.

%!error <hostprobe failed on purpose> hostprobe ("error")
%!error <Out of memory> hostprobe ("badalloc")
%!error <hostprobe: raised by the host> hostprobe ("hosterror")
%!error id=winnow:hostprobe:onPurpose hostprobe ("error")
%!error id=winnow:hostprobe:outOfMemory hostprobe ("badalloc")

## Each error carries the identifier winnow:<module>:<name>, and the message
## is the module's text as it is, % signs included.
%!test
%! try
%!   hostprobe ("percent");
%!   error ("hostprobe did not fail");
%! catch err
%!   assert (err.identifier, "winnow:hostprobe:percent");
%!   assert (err.message, "hostprobe: hostprobe: 100% %s %d");
%! end
%! try
%!   hostprobe ("hosterror");
%! catch err
%!   assert (err.identifier, "");
%! end

## A warning with an identifier shows its text unchanged, and the
## identifier turns it off.
%!test
%! lastwarn ("");
%! s = warning ("off", "all");
%! restore = onCleanup (@() warning (s));
%! warning ("on", "winnow:hostprobe:onPurpose");
%! hostprobe ("warnid");
%! [msg, id] = lastwarn ();
%! assert (msg, "hostprobe warns 100%");
%! assert (id, "winnow:hostprobe:onPurpose");
%! lastwarn ("");
%! warning ("off", "winnow:hostprobe:onPurpose");
%! hostprobe ("warnid");
%! assert (lastwarn (), "");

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
%!error id=winnow:hostprobe:outOfRange hostprobe ("trunc", NaN)
