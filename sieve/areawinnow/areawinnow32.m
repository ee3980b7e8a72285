## SPDX-License-Identifier: BSD-3-Clause

## The area sieve areawinnow as built for 32-bit hosts (not for 32-bit images).
##
## Usage
##   Y = areawinnow32 (IMG, MESHES)
##   Y = areawinnow32 (IMG, MESHES, FILTERS)
##   [Y1, Y2, ...] = areawinnow32 (IMG, MESHES, FILTERS, OUTPUTS)
##   ... = areawinnow32 (IMG, MESHES, FILTERS, OUTPUTS, TYPE)
##   ... = areawinnow32 (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY)
##
## areawinnow32 is areawinnow as it is built for 32-bit hosts (on 32-bit
## Windows the library areawinnow32.mexw32; rename it areawinnow.mexw32
## where scripts call it by that name). On 64-bit hosts it exists to
## reproduce, or to check, results made on a 32-bit host; for new work use
## areawinnow.
## Both come from the same sources; see "help areawinnow" for the sieve
## itself, the filters, the output slots and the notes on inputs, which
## all hold here. What differs is in Notes.
##
## Inputs
##   IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY
##                 as for areawinnow; TYPE 'v' is not accepted.
##
## Outputs
##   Y, Y1, Y2, ...  as for areawinnow, but TYPE 'g' gives the smaller
##                   struct described in Notes.
##
## Notes
##   - Six inputs at most: there is no proportionOldArea (and no area
##     memory); a seventh input is "Wrong number of input arguments".
##   - No TYPE 'v' (region-state dump).
##   - TYPE 'g' is a struct of four fields: area (area before the merge),
##     value (old - new level), level (old level), each 1 x K double, and
##     pels, a 1 x K cell of int32 linear indices counted from 1 of the
##     granule's pixels. There is no Number (use numel (g.area)), deltaArea,
##     last_area or root.
##   - Smaller fixed capacities (see Errors):
##       each list of extrema holds M*N/4 regions (rounded down): an image
##       with more than M*N/4 regional minima (or maxima) fails before
##       sieving, and an image of 1 to 3 pixels with any extremum fails.
##       Unless the first mesh is 0 (or TYPE is 'g' with a slot for the
##       first mesh), single-pixel extrema are removed before the lists are
##       made, which leaves far fewer. Measured on 512 x 512 images: a
##       checkerboard of 0 and 255 fails with a first mesh of 0 or with
##       'g' from the first mesh, and passes otherwise; uniform noise
##       0..255 and random binary images pass either way.
##       Type 'g' holds 8 integers a pixel: 3 a granule plus one for each
##       of its pixels, for all granules of a step. With 'm', the camera
##       photograph (512 x 512) runs out at mesh 3000 (2000 passes),
##       uniform noise at mesh 85 (70 passes); a 1 x 150 ramp closed with
##       'c' at mesh 46. Ask for 'g' at small meshes only, or use
##       areawinnow (80 integers a pixel).
##   - When an extremum is merged into a neighbouring region that is larger
##     than everything merged so far, that region keeps its identity: the
##     merged region is known by that region's first pixel, its pixels
##     listed from there (the extremum's pixels come right after it), and
##     the entry that listed the extremum now lists the merged region.
##     Where no merge hands its identity over like this, every output is
##     the one areawinnow gives (the 'g' fields area, value, level and pels
##     are its area, value, level and PictureElement). Where merges do,
##     which is common (a small extremum next to a large background), the
##     pixels of a granule in pels come in another order, and the grey
##     levels can differ too: the order of merges changes, as 'm' takes
##     maxima and minima in the order of the pixels that name them, and a
##     region can stay listed twice (once for itself and once for an
##     extremum it absorbed) and then be merged twice in one pass. On
##     generated images of up to 40 x 40 pixels about one call in twenty
##     gives other grey levels than areawinnow.
##
## Errors
##   Those of areawinnow, in the same order and for the same reasons, each
##   with the identifier winnow:areawinnow32:NAME where areawinnow's is
##   winnow:areawinnow:NAME (see "help areawinnow"). There is no
##   proportionOldArea, so neither of its messages. These differ or are
##   added; each entry gives the message, its identifier and when it occurs:
##
##   "Wrong number of input arguments"
##     winnow:areawinnow32:wrongInputCount
##     Fewer than 2 or more than 6 inputs.
##   "Output type must by 'l','b','f', 'e' or 'g'"
##     winnow:areawinnow32:badOutputType
##     TYPE is any other letter, 'v' included (the message reads "must by").
##   "Out of space for list of minima"
##     winnow:areawinnow32:outOfMinimaSpace
##     The image has more than M*N/4 regional minima when the lists are made.
##   "Out of space for list of maxima"
##     winnow:areawinnow32:outOfMaximaSpace
##     The image has more than M*N/4 regional maxima when the lists are made.
##   "Out of space for list of granules"
##     winnow:areawinnow32:outOfGranuleSpace
##     TYPE 'g' needs more than 8 integers a pixel for one step.
##
## Example
##   rand ("state", 1);
##   img = uint8 (round (255 * rand (64)));
##   g = areawinnow32 (img, [1 4], 'mm', [0 1], 'g');  % granules of areas 2..4
##   printf ("%d granules, largest area %d\n", numel (g.area), max ([g.area 0]));
##   y = areawinnow32 (img, 20, 'o');      % maxima up to 20 pixels removed
##
## See also: areawinnow, extwinnow, winnow.
##
## References
##   J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling, "Multiscale
##   nonlinear decomposition: the sieve decomposition theorem", IEEE
##   Transactions on Pattern Analysis and Machine Intelligence 18 (5),
##   529-539, 1996.
