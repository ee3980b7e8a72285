## SPDX-License-Identifier: BSD-3-Clause

## Sieve a 2-D image by area (morphology: opening, closing, granulometry).
##
## Usage
##   Y = areawinnow (IMG, MESHES)
##   Y = areawinnow (IMG, MESHES, FILTERS)
##   [Y1, Y2, ...] = areawinnow (IMG, MESHES, FILTERS, OUTPUTS)
##   ... = areawinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE)
##   ... = areawinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY)
##   ... = areawinnow (IMG, MESHES, FILTERS, OUTPUTS, TYPE, CONNECTIVITY, P)
##
## areawinnow is the 2-D connected-set sieve (area sieve) of a grey-level
## image (8- or 16-bit, or single). The image is grouped into flat zones (maximal 4- or 8-connected
## sets of equal grey level, called regions). For each mesh in turn, every
## regional maximum and/or minimum whose area (in pixels) does not exceed
## the mesh is merged into its nearest-valued neighbouring regions, smallest
## areas first ('o' and 'c'; 'm', 'M' and 'N' can end a step before that,
## see Notes). The meshes are applied one after another to the same region
## graph: each step continues from where the previous one stopped.
##
## Which outputs are written is decided by the OUTPUTS slot vector, not by
## how many output arguments you ask for. By default only the last mesh
## writes, to slot 1, so
##   [a, b] = areawinnow (img, 10)        fails with Octave's own "element
##                                        number 2 undefined in return list";
##   [a, b] = areawinnow (img, [10 100], 'mm', [1 2])
##                                        gives a after mesh 10, b after 100.
## A call that writes nothing (MESHES empty, or every slot 0) leaves its
## outputs undefined: x = areawinnow (img, []) fails with Octave's "value
## on right hand side of assignment is undefined".
##
## Inputs
##   IMG           uint8, uint16, single or double image, at most 2048 x 2048.
##                 uint8, uint16 and single values are sieved as they are
##                 (single images must not contain NaN). Double values are
##                 truncated toward zero and must then lie in 0..255.
##   MESHES        double vector of up to 256 meshes (truncated toward zero,
##                 >= 0). Mesh m removes extrema of area 1..m; 0 changes
##                 nothing. An empty vector runs no step and writes no output.
##   FILTERS       char vector, one code per mesh (default 'm' for each):
##                   'o'  opening: merge regional maxima only
##                   'c'  closing: merge regional minima only
##                   'm'  both, smallest area first
##                   'M'  at each area, all maxima then all minima
##                   'N'  at each area, all minima then all maxima
##   OUTPUTS       double vector, one output slot per mesh: k >= 1 writes
##                 output argument k after that mesh's step, 0 writes none
##                 (default: 1 for the last mesh, 0 for all others). When
##                 several meshes name the same slot, the last one wins.
##   TYPE          one character (default 'l'):
##                   'l'  sieved image (uint8; uint16 or single for those
##                        images)
##                   'b'  band-pass: previous image minus this step's image
##                        (int16; int32 for uint16 images, single for
##                        single ones); for the first mesh, the input minus it.
##                        Positive where maxima were cut, negative where
##                        minima were filled
##                   'f'  'b' with each granule (connected set of one sign)
##                        set to its peak value (class of 'b')
##                   'e'  like 'f' but only the granule outlines keep the peak,
##                        the inside is 0 (class of 'b')
##                   'g'  struct of the merged extrema (granules) of the step:
##                        Number, area, value (old - new level), level (old
##                        level), deltaArea (area absorbed), last_area
##                        (100 * deltaArea / area), root and PictureElement.
##                        The two count differently: root is the linear index
##                        of the granule's root element counted from 0 (add 1
##                        to index IMG), PictureElement a cell of int32 linear
##                        indices counted from 1, as find gives them. value
##                        and level are doubles for every image class
##                   'v'  struct dumping the region graph: value,
##                        AdjacencyFlags, root_PicElementPtr, next_PicElementPtr,
##                        OffsetToNextBoundaryPicElementPtr, last_area (1 x M*N
##                        rows; links as 1-based indices, a root holds minus
##                        its area, -2 ends a list)
##   CONNECTIVITY  4 (default) or 8.
##   P             proportionOldArea, 0 <= P < 1 (default 0): weight of the
##                 old value in the area memory shown by 'v' (last_area).
##
## Outputs
##   Y, Y1, Y2, ...  one output argument per slot that OUTPUTS names, each
##                   written after its mesh's step: for TYPE 'l' an image
##                   of IMG's size, uint8 (uint16, single for those
##                   images); for 'b', 'f' and 'e' an int16 image (int32
##                   for uint16 images, single for single ones) of IMG's
##                   size; for 'g' and 'v' a struct (fields as listed under
##                   TYPE).
##
## Notes
##   - 'm', 'M' and 'N' end a step as soon as either the list of maxima or
##     the list of minima within the mesh runs out, even when extrema of the
##     other kind within the mesh remain. The result can then still hold
##     extrema smaller than the mesh. The camera photograph (512 x 512,
##     skimage's camera.png) comes back with 179 grey levels at mesh 30000,
##     1e6 and Inf alike, the smallest extremum left covering 36263 pixels;
##     sieving that result again at 1e6 flattens it to one level:
##       y = areawinnow (img, 1e6);
##       numel (unique (areawinnow (y, 1e6)))     % 1
##     A second 'm' step in the same call ends at once as well
##     (areawinnow (img, [1e6 1e6], 'mm') still has 179 levels). To sieve
##     both kinds to the end, follow 'm' with 'o' and 'c' at the same mesh:
##       y = areawinnow (img, [M M M], 'moc');
##     (one level on camera at 1e6). Whether a step ends early depends on
##     the image: on the photograph scaled to 2048 x 2048 'm' at Inf
##     reaches one level at once.
##   - IMG is read as one 2-D array of its first dimension by all others:
##     an RGB image (H x W x 3) is sieved as one H x 3W image with the
##     channels side by side (regions even join across the seams), so
##     size (areawinnow (zeros (512, 512, 3, "uint8"), 10)) is 512 x 1536.
##     Sieve one channel, img(:, :, 1), or rgb2gray (img), or each channel
##     in turn. Such a call warns (identifier
##     winnow:areawinnow:planesSideBySide; warning ("off", id) silences it).
##   - uint16 and single images are sieved at their own precision: only the
##     order and equality of values count, so the result is the same as for
##     any image with the same order of values (a strictly increasing map f
##     of the image gives f of the sieved image), and the differences and
##     granule values are those of the image's own values. A flat zone is a
##     set of exactly equal values; -0 and +0 are one value (+0 in the
##     outputs); NaN has no order and is refused. Infinite values are
##     ordinary values, but the band-pass of an infinite value removed
##     (Inf - Inf) is NaN. The dump's value field at elements that never
##     were a root is 0, whatever the image's values.
##   - A double image is taken as grey levels 0..255 and truncated: one in
##     0..1 (from im2double) becomes an image of 0 and 1 only. Convert it
##     first with uint8 (round (255 * img)) (im2uint8 of the image package
##     does the same). A double image whose values all lie in 0..1, some of
##     them fractions, warns (winnow:areawinnow:unitRangeImage); one of only
##     0s and 1s (a mask, a blank image) loses nothing and does not.
##   - Unless the first mesh is 0 (or TYPE is 'g' with a slot for the first
##     mesh), single-pixel extrema are first removed directly on the image
##     with the first mesh's filter, which makes sieving noisy images fast.
##   - 'o' is not an area opening, though close to one. Both remove every
##     regional maximum of m pixels or fewer (mesh m matches an area
##     opening at m + 1 pixels, since the mesh is inclusive). But a region
##     merged with its neighbours keeps being sieved as one region: a
##     lowered maximum that has become a minimum of m pixels or fewer is
##     filled (raised) by a later pass, so 'o' can raise pixels, which an
##     opening never does. 'o' at mesh m equals the area opening at m + 1
##     pixels (with the same connectivity) when the image has no regional
##     minimum of m pixels or fewer, for example after 'c' at the same
##     mesh, as in the Example. Likewise 'c' can lower pixels, and equals
##     the area closing on an image without small maxima.
##   - At most 1024 neighbours of the same value are absorbed in one merge.
##   - Fixed capacities end the call with an error (see below). "Out of
##     space for list of adjacent regions" comes when one region (typically
##     a large background after many small blobs were merged into it) meets
##     too many neighbouring regions. Measured on 2048 x 2048 images (the
##     camera photograph scaled up with interp2, and uniform noise 0..255):
##       photograph  'o' or 'c' at mesh 1e5 with connectivity 4 (fine at
##                   5e4), at 5e4 with connectivity 8 (fine at 3e4);
##                   'm', 'M' and 'N' run to Inf with either
##       noise       'o' or 'c' with connectivity 4 from mesh 2e4 (fine at
##                   1e4), with connectivity 8 already at 1e4; 'm' with
##                   connectivity 8 from 3e4 (fine at 1e4); 'm' with
##                   connectivity 4 runs to 1e6
##     Even the 512 x 512 camera photograph runs out with 'c' at 3e5.
##     What works instead: 'm' with connectivity 4; or an 'm' step at a
##     smaller mesh before the one-sided step, e.g.
##       y = areawinnow (img, [1e4 1e5], 'mo');   % ran where 'o' at 1e5 failed
##     (it also fills the minima up to 1e4). Reaching the large mesh in
##     one-sided steps does NOT help: [1e3 1e4 1e5] with 'ooo', or [3e4 1e5]
##     with 'oo', fail like 'o' at 1e5 alone.
##     Type 'g' needs 6 integers plus one a member for every granule of
##     the step, 80 integers a pixel at most: a 1 x 150 ramp with 'c' at
##     mesh 150 already runs out; ask for 'g' at the meshes you need only.
##   - Threads: on images of a few hundred thousand pixels or more, the steps
##     before and after the merging (pre-pass, labelling, region scan, output
##     images) use up to 8 threads; the merging itself runs in order on one.
##     The results never depend on the number of threads. The environment
##     variable WINNOW_THREADS sets the most a call may use: unset or 0, as
##     many as help (up to 8); 1, everything on the calling thread (for
##     example when many Octave processes run side by side); n, at most n.
##     Any other value counts as unset. The module reads it once, when it is
##     loaded: set it before Octave starts, or with setenv followed by
##     "clear areawinnow".
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs.
##
##   "Wrong number of input arguments"
##     winnow:areawinnow:wrongInputCount
##     Fewer than 2 or more than 7 inputs.
##   "Input arguments must be FULL"
##     winnow:areawinnow:sparseInput
##     A sparse input.
##   "Input arguments must be REAL"
##     winnow:areawinnow:complexInput
##     A complex input other than the last one (the last input is read for
##     its real part).
##   "Input image must be DOUBLE or UINT8 array"
##     winnow:areawinnow:badImageClass
##     IMG of another class (int16, logical, ...).
##   "Input image exceeds maximum allowed dimensions"
##     winnow:areawinnow:imageTooLarge
##     IMG has more than 2048 rows or columns.
##   "Meshes must be DOUBLE vector"
##     winnow:areawinnow:badMeshesClass
##     MESHES of another class.
##   "Meshes vector exceeds maximum allowed length"
##     winnow:areawinnow:tooManyMeshes
##     More than 256 meshes.
##   "Filter types must be CHAR vector"
##     winnow:areawinnow:badFiltersClass
##     FILTERS is not a char array.
##   "Filter types length is invalid"
##     winnow:areawinnow:badFiltersLength
##     FILTERS does not give one code per mesh.
##   "Output indices must be DOUBLE vector"
##     winnow:areawinnow:badOutputsClass
##     OUTPUTS of another class.
##   "Output indices length is invalid"
##     winnow:areawinnow:badOutputsLength
##     OUTPUTS does not give one slot per mesh.
##   "Meshes must be positive"
##     winnow:areawinnow:badMesh
##     A negative or NaN mesh. A mesh of 0 is accepted (it changes
##     nothing), so the message means "0 or more".
##   "Filter type must be 'm','o','c','M' or 'N'"
##     winnow:areawinnow:badFilter
##     A filter code other than these five.
##   "Output index is invalid"
##     winnow:areawinnow:badOutputIndex
##     A negative or NaN slot, or one above the number of outputs asked for
##     (and above 1).
##   "Output type must be CHAR scalar"
##     winnow:areawinnow:badOutputTypeClass
##     TYPE is not one character.
##   "Output type must by 'l','b','f', 'e', 'v' or 'g'"
##     winnow:areawinnow:badOutputType
##     TYPE is any other letter (the message reads "must by").
##   "Connectivity must be DOUBLE scalar"
##     winnow:areawinnow:badConnectivityClass
##     CONNECTIVITY is not a double scalar.
##   "Connectivity must be 4 or 8"
##     winnow:areawinnow:badConnectivity
##     CONNECTIVITY is any other number.
##   "proportionOldArea must be DOUBLE scalar"
##     winnow:areawinnow:badProportionClass
##     P is not a double scalar.
##   "proportionOldArea must be in range 0=<MaxAreaVariation<1"
##     winnow:areawinnow:badProportion
##     P < 0, P >= 1 or NaN (the message calls P MaxAreaVariation).
##   "Data must be in range 0 to 255"
##     winnow:areawinnow:badImageValue
##     A double pixel outside 0..255 after truncation, NaN or Inf.
##   "Data must not contain NaN"
##     winnow:areawinnow:nanValue
##     A single image holds a NaN.
##   "Out of space for list of adjacent regions"
##     winnow:areawinnow:outOfAdjacencySpace
##     While sieving, one region meets 2048 or more neighbouring regions of
##     one bucket (bits 0, 1, 8, 9 of their root index): see Notes.
##   "Out of space for list of granules"
##     winnow:areawinnow:outOfGranuleSpace
##     TYPE 'g' needs more than 80 integers a pixel for one step.
##   "Out of memory"
##     winnow:areawinnow:outOfMemory
##     An allocation inside the module failed.
##
## Example
##   rand ("seed", 1);
##   img = uint8 (round (255 * rand (64)));
##   closed = areawinnow (img, 20, 'c');   % no minimum of 20 pixels or fewer left
##   opened = areawinnow (closed, 20, 'o');   % so this is closed's area opening at 21 pixels
##   [b1, b2, b3] = areawinnow (img, [5 25 125], 'mmm', [1 2 3], 'b');
##   g = areawinnow (img, [1 4], 'mm', [0 1], 'g');  % granules of areas 2..4
##   printf ("%d granules, largest area %d\n", g.Number, max ([g.area 0]));
##   ## a 16-bit image (12-bit data, as from a microscope) keeps its precision
##   raw = uint16 (round (4095 * rand (64)));
##   y = areawinnow (raw, 20, 'o');                 % uint16
##   b = areawinnow (raw, 20, 'o', 1, 'b');         % int32
##   assert (int32 (raw) - int32 (y), b)
##
## See also: areawinnow32, extwinnow, volwinnow, linewinnow, winnow.
##
## References
##   J. A. Bangham, P. D. Ling and R. Harvey, "Scale-space from nonlinear
##   filters", IEEE Transactions on Pattern Analysis and Machine
##   Intelligence 18 (5), 520-528, 1996.
##   J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling, "Multiscale
##   nonlinear decomposition: the sieve decomposition theorem", IEEE
##   Transactions on Pattern Analysis and Machine Intelligence 18 (5),
##   529-539, 1996.
##   J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge, "Morphological
##   scale-space preserving transforms in many dimensions", Journal of
##   Electronic Imaging 5 (3), 283-299, 1996.
##   L. Vincent, "Grayscale area openings and closings, their efficient
##   implementation and applications", Proc. EURASIP Workshop on
##   Mathematical Morphology and its Applications to Signal Processing,
##   Barcelona, 22-27, 1993 (the area opening).
