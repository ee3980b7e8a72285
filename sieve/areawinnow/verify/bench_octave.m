% SPDX-License-Identifier: BSD-3-Clause

% Times areawinnow calls from Octave (gateway, conversion and output
% included) on the benchmark images written by bench_skimage.py --write.
% Usage: octave-cli bench_octave.m MODULE_DIR IMAGE_DIR SIZE MESHES IMAGES
%   e.g. ... build/octave /tmp/imgs 1024 10,100,1000,10000 noise,smooth,photo
% Prints: areawinnow-octave <image> <size> <mesh> <ms> <ns/px>  (best of 3)
args = argv ();
addpath (args{1});
n = str2double (args{3});
meshes = str2double (strsplit (args{4}, ","));
names = strsplit (args{5}, ",");
printf ("# areawinnow-octave <image> <size> <mesh> <ms> <ns/px>   (filter 'o', type 'l', best of 3)\n");
for i = 1:numel (names)
  img = imread (fullfile (args{2}, sprintf ("%s%d.pgm", names{i}, n)));
  for m = meshes
    best = Inf;
    for rep = 1:3
      t0 = tic ();
      areawinnow (img, m, "o", 1, "l");
      best = min (best, toc (t0));
    end
    printf ("areawinnow-octave %s %d %d %.1f %.1f\n", names{i}, n, m, 1000 * best, 1e9 * best / (n * n));
    fflush (stdout);
  end
end
