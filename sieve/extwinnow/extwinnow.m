## SPDX-License-Identifier: BSD-3-Clause

## Area sieve taking extremal-region parameters (opening, closing, morphology).
##
## Usage
##   Y = extwinnow (IMG, MESHES)
##   [Y1, Y2, ...] = extwinnow (IMG, MESHES, FILTERS, OUTPUTS)
##   ... = extwinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY)
##   ... = extwinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY, PARAMS)
##
## The sieve of areawinnow (see "help areawinnow"): the image is grouped
## into flat zones, and mesh after mesh every regional maximum and/or
## minimum of area up to the mesh is merged into its nearest-valued
## neighbours. The first six inputs are those of areawinnow, with the same
## defaults, checks and messages, and so are the outputs. Two things differ:
##   - the seventh input is a vector of extremal-region parameters instead
##     of proportionOldArea (see PARAMS below);
##   - the area memory is the plain area of each merged region: the
##     last_area field of TYPE 'v' holds a region's area after its latest
##     merge, and the last_area field of TYPE 'g' the area of each granule
##     (the same number as its area field).
## Everything else is areawinnow's with proportionOldArea 0, to the bit.
##
## Inputs
##   IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY
##                 as for areawinnow: a uint8, uint16, single or double image
##                 of at most 2048 x 2048 (uint16 and single sieved at their
##                 own precision, with the output classes of areawinnow;
##                 doubles truncated, in 0..255); up to 256
##                 meshes; filter codes 'm', 'o', 'c', 'M', 'N'; output
##                 slots; type 'l', 'b', 'f', 'e', 'g' or 'v'; 4 or 8.
##   PARAMS        double vector [levels ratio minarea p4 p5], each part
##                 optional (defaults: ratio 0, minarea 0, p4 100, p5 0;
##                 elements after the fifth are ignored). When given, levels
##                 must lie in 2 <= levels < 256, ratio >= 0 and
##                 minarea >= 0; p4 and p5 are not checked. An empty PARAMS
##                 is the same as none.
##
## Outputs
##   Y, Y1, Y2, ...  as for areawinnow: one per output slot, of the class
##                   and form TYPE gives.
##
## Notes
##   - PARAMS is checked and then not used: the sieve reads none of its
##     values, so every output is the same for any valid PARAMS (and for
##     none). What the parameters would select is not defined.
##   - The capacities, the thread setting WINNOW_THREADS and the notes of
##     "help areawinnow" hold here unchanged; this module reads the setting
##     for itself, once, when it is loaded. In a user's terms: a 2048 x 2048
##     image of full-range noise sieved with 'o' or 'c' fails with "Out of
##     space for list of adjacent regions" from a mesh between 10000 and
##     30000 (a photograph between 30000 and 100000; "help areawinnow" gives
##     the measured limits and what works instead), and type 'g' holds 80
##     integers a pixel (6 a granule and 1 a member: a 1 x 150 ramp with
##     'c' at mesh 150 is already too much).
##   - Type 'g': root counts from 0, PictureElement from 1 (see "help
##     areawinnow"). Output slots, RGB and 0..1 double images behave as
##     described there, and warn as there (winnow:extwinnow:planesSideBySide,
##     winnow:extwinnow:unitRangeImage).
##
## Errors
##   Those of areawinnow for inputs 1 to 6, in the same order and for the
##   same reasons, with the same identifier names under winnow:extwinnow
##   (for example winnow:extwinnow:badConnectivity); see "help areawinnow".
##   Then, for PARAMS, each entry giving the message, its identifier and
##   when it occurs:
##
##   "Extrema parameters must be DOUBLE scalar (up to 5 element vector)"
##     winnow:extwinnow:badExtremaClass
##     PARAMS is not a double array.
##   "levels must be in range 2=<levels<256"
##     winnow:extwinnow:badLevels
##     levels < 2, >= 256 or NaN.
##   "ratio must be in range 0=<ratio"
##     winnow:extwinnow:badRatio
##     ratio < 0 or NaN.
##   "minarea must be in range 0<minarea"
##     winnow:extwinnow:badMinarea
##     minarea < 0 or NaN (0 is accepted, although the message says
##     otherwise).
##   "Input arguments must be FULL"
##     winnow:extwinnow:sparseInput
##     A sparse PARAMS (a complex one is read for its real part).
##   "Data must not contain NaN"
##     winnow:extwinnow:nanValue
##     A single image holds a NaN (checked after PARAMS).
##   "Out of memory"
##     winnow:extwinnow:outOfMemory
##     As for areawinnow; also a region-state dump (TYPE 'v': six rows of
##     M*N doubles) that does not fit: the module checks that each row's
##     memory is there before the host is asked for it. The many small
##     arrays of TYPE 'g' are left to the host, whose failure to allocate
##     has no identifier, as has a failure caused by memory that other
##     work takes between the check and the allocation.
##
## Example
##   rand ("seed", 2);
##   img = uint8 (floor (256 * rand (48)));
##   [g1, g2] = extwinnow (img, [3 30], 'mm', [1 2], 'g', 4, [16 0.5 10]);
##   assert (g2.last_area, g2.area)                 % the area memory is the area
##   s = extwinnow (img, 30, 'o', 1, 'l', 8, [2 1e6 1e6]);
##   assert (s, areawinnow (img, 30, 'o', 1, 'l', 8))   % PARAMS change nothing
##   w = extwinnow (uint16 (img) * 256 + 3, 30, 'o', 1, 'b');   % 16-bit values
##   assert (w, int32 (extwinnow (img, 30, 'o', 1, 'b')) * 256)
##
## See also: areawinnow, volwinnow, winnow.
##
## References
##   J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling, "Multiscale
##   nonlinear decomposition: the sieve decomposition theorem", IEEE
##   Transactions on Pattern Analysis and Machine Intelligence 18 (5),
##   529-539, 1996.
##   J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge, "Morphological
##   scale-space preserving transforms in many dimensions", Journal of
##   Electronic Imaging 5 (3), 283-299, 1996.
