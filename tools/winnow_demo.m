% SPDX-License-Identifier: BSD-3-Clause

% The Winnow demo: sieves a photograph at increasing scale, decodes a packed
% code stream and deforms a point set. Expects demo_out (a directory).
if ! exist ("demo_out", "var")
  demo_out = tempdir ();
end
root = fileparts (fileparts (mfilename ("fullpath")));

% Each piece runs in a function's workspace of its own, so that what it
% leaves behind (a variable called rows or source, say) cannot hide a
% function from the pieces after it.
function run_piece (file, demo_out)
  source (file);
end

printf ("== Winnow demo ==\n\n");

sieve_demo = fullfile (root, "sieve", "areawinnow", "demo", "demo_areawinnow.m");
if exist ("areawinnow") == 3
  printf ("-- areawinnow: the area sieve on a photograph --\n");
  run_piece (sieve_demo, demo_out);
  printf ("\n");
end

if exist ("linewinnow") == 3, printf ("-- linewinnow: the run-length sieve along scan lines --\n"); run_piece (fullfile (root, "sieve", "linewinnow", "demo", "demo_linewinnow.m"), demo_out); printf ("\n"); end
if exist ("volwinnow") == 3, printf ("-- volwinnow: the volume sieve on a stack of slices --\n"); run_piece (fullfile (root, "sieve", "volwinnow", "demo", "demo_volwinnow.m"), demo_out); printf ("\n"); end

if exist ("unravel") == 3
  printf ("-- unravel: decoding a prefix code --\n");
  % Code tree as a link table: 0 -> symbol 10, 10 -> 20, 11 -> 30.
  tree = [2 -10 4 -20 -30];
  word = uint16 (bin2dec ("1101000000000000"));
  printf ("link table [%s], code word %s\n", num2str (tree), dec2bin (word, 16));
  printf ("unravel(word, tree, 3) = [%s]\n", num2str (unravel (word, tree, 3)'));
  printf ("unravel(word, tree, 5) = [%s]   (filler bits decode too)\n", num2str (unravel (word, tree, 5)'));
  try
    unravel (uint16 (65535), tree, 9);
  catch err
    printf ("unravel(0xFFFF, tree, 9) fails: %s\n", err.message);
  end
  printf ("\n");
end

if exist ("rbfdeform") == 3
  printf ("-- rbfdeform: spreading two vertex movements over a grid --\n");
  [gx, gy] = meshgrid (0:4, 0:4);
  X = [gx(:) gy(:) zeros(numel (gx), 1)];
  moved = [0; 24];                 % rows counted from 0: the corners (0,0) and (4,4)
  C = [1 0 0; 0 -1 0];
  D = rbfdeform (X, moved, C, 1.5);
  printf ("%d points, vertices %s moved by [1 0 0] and [0 -1 0], sigma 1.5\n", rows (X), mat2str (moved'));
  printf ("displacement length per grid point:\n");
  printf ("  %6.3f %6.3f %6.3f %6.3f %6.3f\n", reshape (sqrt (sum (D .^ 2, 2)), 5, 5)');
end
if exist ("splinebend") == 3, printf ("-- splinebend: bending a photograph --\n"); run_piece (fullfile (root, "warp", "splinebend", "demo_splinebend.m"), demo_out); printf ("\n"); end
if exist ("facetbend") == 3, printf ("-- facetbend: a photograph through a wavy mesh --\n"); run_piece (fullfile (root, "warp", "facetbend", "demo_facetbend.m"), demo_out); end
printf ("done.\n");
