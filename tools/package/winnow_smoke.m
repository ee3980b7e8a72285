## SPDX-License-Identifier: BSD-3-Clause

## winnow_smoke (names): call each named module once on a small input,
## check its result and that "help NAME" gives its help text. Fails on the
## first module that misbehaves or has no smoke call here (so a new module
## cannot be shipped without one).
function winnow_smoke (names)
  for k = 1:numel (names)
    name = names{k};
    switch (name)
      case {"areawinnow", "areawinnow32", "extwinnow"}
        y = feval (name, uint8 ([5 5 5; 5 9 5; 5 5 5]), 1);
        assert (y, uint8 (repmat (5, 3, 3)));
      case "linewinnow"
        assert (linewinnow ([0 5 0 0]', [1 0 0 1], "b", [4 0]), [0; 5; 0; 0]);
      case "volwinnow"
        y = volwinnow (uint8 (cat (3, [5 5; 5 9], [5 5; 5 5])), 2, 1);
        assert (y, repmat (5, 2, 4));
      case "volwinnow32"
        y = volwinnow32 ([5 300 5; 5 5 5], 1, 1);   # 300 wraps to 44, a single-voxel maximum
        assert (y, repmat (5, 2, 3));
      case "unravel"
        assert (unravel (uint16 (hex2dec ("D000")), [2 -10 4 -20 -30], 3), [30; 10; 20]);
      case "rbfdeform"
        assert (rbfdeform ([0 0 0; 1 0 0], 0, [1 0 0], 1), [1 0 0; exp(-1) 0 0], 1e-15);
      case "splinebend"
        img = single (reshape (1:48, 4, 4, 3));
        P = single ([1 4 1; 1 1 4]);
        evalc ("out = splinebend (img, P, P + 0.5, single (1));");
        assert (out(1:2, 1:2, :), img(2:3, 2:3, :));
      case "facetbend"
        img = reshape (uint8 (1:12), 2, 2, 3);
        v = single ([0 0 2 0 2 2 0 0 2 2 0 2]);
        assert (facetbend (img, v, v), img);
      case {"bench_lsq", "bench_lsq_svd"}
        r = feval (name, eye (2), [1; 2]);
        assert (size (r), [1 4]);
        assert (r(3:4), [2 0]);
      case "bench_matmul"
        # 1000 x 1000 runs ten products: about a second (small ones run for long).
        [C, rate] = bench_matmul (ones (1000), ones (1000));
        assert (C, repmat (1000, 1000, 1000));
        assert (rate > 0);
      otherwise
        error ("winnow_smoke: no smoke call for module %s", name);
    endswitch
    text = get_help_text (name);
    assert (! isempty (strtrim (text)), sprintf ("%s has no help text", name));
    printf ("smoke: %s ok\n", name);
  endfor
endfunction
