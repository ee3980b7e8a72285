## SPDX-License-Identifier: BSD-3-Clause

## unravel in Octave: the worked example, every message, the shapes of the
## inputs, and that errors leave Octave working.

%!shared links
%! links = [2 -10 4 -20 -30];

%!assert (unravel (uint16 (hex2dec ('D000')), links, 3), [30; 10; 20])
%!assert (unravel (uint16 (hex2dec ('D000')), links, 5), [30; 10; 20; 10; 10])
%!assert (unravel (uint16 (hex2dec ('D000')), [2.5 -10 4.9 -20 -30], 5), [30; 10; 20; 10; 10])
%!assert (size (unravel ([], [], 0)), [0 1])
%!assert (size (unravel (uint16 (1), links, 0)), [0 1])
%!assert (unravel ([], -4, 3), [4; 4; 4])
%!assert (unravel (uint16 ([0 65535]), links, 16), 10 * ones (16, 1))

%!test
%! ## Codes run across words; the rest of the last word is never looked at.
%! x = unravel (uint16 ([0; 65535; hex2dec('DFFF')]), links, 26);
%! assert (x, [10 * ones(16, 1); 30 * ones(9, 1); 10]);

%!test
%! ## A long stream (table decoder) gives what the walk gives on its prefixes.
%! code = uint16 (repmat (hex2dec ('D6B5'), 3000, 1));
%! x = unravel (code, links, 20000);
%! assert (x(1:9), [30; 10; 20; 30; 10; 20; 30; 10; 20]);
%! assert (x(1:1000), unravel (code(1:1000), links, 1000));

%!test
%! ans = 0;
%! unravel (uint16 (hex2dec ('D000')), links, 2);
%! assert (ans, [30; 10]);

%!test
%! ## Every message, exactly as the user sees it, checks in their order.
%! L = [2 -10 4 -20 -30];
%! w = uint16 (1);
%! cases = {
%!   1, {uint16(65535), L, 9},       "Out of code bits ???"
%!   1, {uint16([0 65535]), L, 17},  "Out of code bits ???"
%!   1, {w, L},                      "Three inputs required."
%!   1, {},                          "Three inputs required."
%!   1, {1, 2, 3, 4},                "Three inputs required."
%!   2, {w, L, 1},                   "Too many output arguments."
%!   2, {1, 'x', int8(1)},           "Too many output arguments."
%!   1, {w, L, int32(3)},            "Input XSIZE must be a scalar."
%!   1, {w, L, 3 + 1i},              "Input XSIZE must be a scalar."
%!   1, {w, L, []},                  "Input XSIZE must be a scalar."
%!   1, {w, L, [3 3]},               "Input XSIZE must be a scalar."
%!   1, {w, L, single(3)},           "Input XSIZE must be a scalar."
%!   1, {1, 'x', [1 2]},             "Input XSIZE must be a scalar."
%!   1, {w, L, -1},                  "Input XSIZE must be a whole number of 0 or more."
%!   1, {w, L, 2.5},                 "Input XSIZE must be a whole number of 0 or more."
%!   1, {w, L, Inf},                 "Input XSIZE must be a whole number of 0 or more."
%!   1, {w, L, NaN},                 "Input XSIZE must be a whole number of 0 or more."
%!   1, {w, L, 2^54},                "Input XSIZE is too large."
%!   1, {-4, 'x', NaN},              "Input XSIZE must be a whole number of 0 or more."
%!   1, {53248, L, 3},               "Input code words must be a real uint16 array."
%!   1, {int16(1), L, 3},            "Input code words must be a real uint16 array."
%!   1, {complex(w, w), L, 3},       "Input code words must be a real uint16 array."
%!   1, {true, L, 3},                "Input code words must be a real uint16 array."
%!   1, {w, int8(L), 3},             "Input link table must be a real full double array."
%!   1, {w, L + 1i, 3},              "Input link table must be a real full double array."
%!   1, {w, sparse(L), 3},           "Input link table must be a real full double array."
%!   1, {w, single(L), 3},           "Input link table must be a real full double array."
%!   1, {uint16(65535), [2 -10 9], 1},  "Link table position out of range."
%!   1, {uint16(65535), [], 1},      "Link table position out of range."
%!   1, {uint16(65535), [Inf -1], 1},   "Link table position out of range."
%! };
%! for k = 1:rows (cases)
%!   [nout, args, msg] = cases{k, :};
%!   try
%!     if (nout == 2)
%!       [a, b] = unravel (args{:});
%!     else
%!       a = unravel (args{:});
%!     end
%!     error ("case %d did not fail", k);
%!   catch err
%!     assert (err.message, ["unravel: " msg], sprintf ("case %d", k));
%!   end
%! end

%!error <Out of code bits \?\?\?> unravel (uint16 (65535), [2 -10 4 -20 -30], 9)

## The same calls, as a catch sees them: the identifier and the message.
%!test
%! cases = {
%!   "unravel (uint16 (65535), [2 -10 4 -20 -30], 9)", "winnow:unravel:outOfCodeBits", "unravel: Out of code bits ???"
%! };
%! check_errors (cases);

%!test
%! ## Errors end the call only: Octave carries on and the next call works.
%! for k = 1:200
%!   try
%!     unravel (uint16 (65535), [2 -10 4 -20 -30], 9);
%!     error ("unravel did not fail");
%!   catch err
%!     assert (err.message, "unravel: Out of code bits ???");
%!   end
%! end
%! assert (unravel (uint16 (hex2dec ('D000')), [2 -10 4 -20 -30], 3), [30; 10; 20]);

%!test
%! ## Help text: call form, and its example runs.
%! txt = evalc ("help unravel");
%! assert (! isempty (strfind (txt, "X = unravel (CODE, LINKS, XSIZE)")));
%! links = [2 -10 4 -20 -30];
%! code = uint16 (hex2dec ('D000'));
%! assert (unravel (code, links, 3), [30; 10; 20]);
%! assert (unravel (code, links, 5), [30; 10; 20; 10; 10]);

%!test
%! ## A count the stream cannot fill ends at once, before the result is made;
%! ## a root leaf fills any count.
%! tic;
%! try
%!   unravel (uint16 (1), [2 -1 -2], 2^40);
%!   error ("did not fail");
%! catch err
%!   assert (err.message, "unravel: Out of code bits ???");
%! end
%! assert (toc < 5);
%! assert (unravel ([], -7, 1e5), 7 * ones (1e5, 1));

%!test
%! ## The example of "help unravel" runs as it is printed there.
%! evalc (regexp (evalc ("help unravel"), "\n *Example[^\n]*\n(.*?)\n\n", "tokens", "once"){1});

## As a user catches it: the identifier says which error it was.
%!test
%! try
%!   x = unravel (uint16 (65535), [2 -10 4 -20 -30], 9);
%! catch err
%! end
%! assert (err.identifier, "winnow:unravel:outOfCodeBits");
