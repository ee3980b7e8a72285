## SPDX-License-Identifier: BSD-3-Clause

## Winnow toolbox: sieves (morphology: opening, closing, granulometry), warps.
##
## Usage
##   help winnow        this overview
##   help NAME          how to call NAME, its inputs, outputs and errors
##   winnow             prints this overview
##
## Connected-set sieves: remove regional maxima and minima up to each size
##   areawinnow      - Sieve a grey-level image by area (2-D).
##   extwinnow       - The area sieve taking extremal-region parameters.
##   areawinnow32    - areawinnow as built for 32-bit hosts.
##   volwinnow       - Sieve a 3-D volume of slices by (weighted) volume.
##   volwinnow32     - volwinnow as built for 32-bit hosts.
##   linewinnow      - Sieve the scan lines of an image by run length (1-D).
##
## Warps and deformations
##   facetbend       - Warp an RGB image piecewise-affinely through a
##                     triangle mesh.
##   facetbend_image - Convert an RGB photograph to facetbend's raster
##                     layout, and back.
##   splinebend      - Warp an RGB image through a thin-plate spline.
##   rbfdeform       - Spread the movements of a few vertices over a dense
##                     3-D point set.
##
## Decoding
##   unravel         - Decode a packed stream of variable-length codes.
##
## Timing probes
##   bench_lsq       - Time LAPACK's least-squares solve dgelsy.
##   bench_lsq_svd   - Time LAPACK's least-squares solve dgelss (SVD).
##   bench_matmul    - Time the BLAS matrix product dgemm.
##
## Batch work
##   winnow_batch    - Sieve every image of a folder over all cores (in the
##                     package; in a build tree add tools/batch to the path).
##
## In the installed package "test NAME" runs the tests of NAME and
## "demo NAME" its demo (for areawinnow, volwinnow, linewinnow, facetbend
## and splinebend a demo of pictures in tempdir/winnow-demo; for the others
## the example of their help).
##
## Example
##   img = uint8 (magic (8));
##   y = areawinnow (img, 4);            % extrema of up to 4 pixels sieved away
##   names = lookfor ("sieve");          % the sieves, and winnow itself
##
## See also: areawinnow, volwinnow, linewinnow, facetbend, splinebend.

function winnow ()
  help ("winnow");
endfunction
