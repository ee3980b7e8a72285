## SPDX-License-Identifier: BSD-3-Clause

## Sieve a 3-D volume by size (morphology: opening, closing, granulometry).
##
## Usage
##   Y = volwinnow (VOL, DEPTH, MESHES)
##   Y = volwinnow (VOL, DEPTH, MESHES, FILTERS)
##   [Y1, Y2, ...] = volwinnow (VOL, DEPTH, MESHES, FILTERS, OUTPUTS)
##   ... = volwinnow (VOL, DEPTH, MESHES, FILTERS, OUTPUTS, TYPE)
##   ... = volwinnow (VOL, DEPTH, MESHES, FILTERS, OUTPUTS, TYPE, 6)
##
## The volume is grouped into flat zones (maximal sets of equal value whose
## voxels touch by a face: 6-connected), called regions. For each mesh in
## turn, every regional maximum and/or minimum whose weighted volume does not
## exceed the mesh is merged into its nearest-valued neighbouring regions,
## smallest first. The meshes act one after another on the same regions:
## each continues where the previous one stopped.
##
## Depth and resolution: slices are often further apart than the pixels
## within a slice. With DEPTH = [D R] the slices are taken to lie R pixel
## widths apart: between two voxels that are neighbours across slices
## there are, in effect, R - 1 more voxels of the same value. So a region
## weighs its voxel count plus R - 1 for every pair of its voxels that lie
## on top of each other in consecutive slices. A 2 x 2 patch present in 3
## consecutive slices has 12 voxels and 8 such pairs: with R = 5 it weighs
## 12 + 4 * 8 = 44. R = 1 (or a scalar DEPTH) counts voxels only.
##
## Inputs
##   VOL      uint8, uint16 or single volume of D slices of M x N: an
##            M x N x D array, or the slices side by side as an M x (N*D)
##            matrix (the same elements). M and N at most 2048, D at most
##            512. Values are sieved as they are, at their own precision
##            (a single volume must not contain NaN).
##   DEPTH    D, or [D R] with R a positive integer (default 1). D is
##            truncated toward zero and must divide the column count.
##   MESHES   double array of weighted volumes; mesh m removes extrema that
##            weigh up to and including m. Not checked: a negative mesh
##            changes nothing, a NaN or Inf mesh sieves as far as it goes.
##            An empty array runs nothing and returns no output.
##   FILTERS  double array of character codes, one per mesh (default 'm'),
##            e.g. double ('oocc') or 'oocc' + 0:
##              'o'  opening: merge regional maxima only
##              'c'  closing: merge regional minima only
##              'm'  both, smallest first (any other code acts as 'm')
##              'M'  at each volume, all maxima, then all minima
##              'N'  at each volume, all minima, then all maxima
##   OUTPUTS  double array, the output argument each mesh writes (0: none);
##            default 1 for the last mesh, 0 for the others. When several
##            meshes name one output, the last one wins.
##   TYPE     one character (default 'l'):
##              'l'  the sieved volume
##              'b'  band-pass: the previous mesh's volume minus this mesh's
##                   (the first mesh: the input minus it); positive where
##                   maxima were cut, negative where minima were filled
##              'f'  'b' with each granule (6-connected set of one sign)
##                   set to its largest (smallest, if negative) value
##   6        the connectivity; only 6 is accepted.
##
## Outputs
##   Y, Y1, Y2, ...  one per output slot: double matrices of M rows and
##                   N*D columns (reshape to M x N x D for a 3-D array), in
##                   the element order of VOL, whatever its class (doubles
##                   hold every uint16 and single value, and the
##                   differences of 'b' and 'f', exactly).
##
## Notes
##   - Before sieving, single-voxel extrema are removed directly on the
##     volume with the first mesh's filter ('o' keeps single-voxel minima,
##     'c' single-voxel maxima). Single-voxel regions are never listed as
##     extrema, so such survivors change only when a neighbour merges into
##     them. The first 'b' output therefore includes what this removed.
##   - A merged region goes on being sieved as one, so 'o' can raise a region
##     (a lowered maximum that has become a minimum) and 'c' can lower one.
##   - One slice (D = 1) is areawinnow with connectivity 4 on most images,
##     not all, even with 'o' or 'c' alone: where a region that 'o' will
##     raise and a maximum beside it have the same area, the one examined
##     first moves, and the two modules examine them in different orders
##     (here the larger region of a merge keeps its root, in areawinnow the
##     merged extremum). See the module's README for an example.
##   - At most 10000 neighbours of one value join a region in one merge; the
##     rest join the next time that region is examined.
##   - 'o' at mesh m on a volume without minima of weight up to m is the
##     area opening at threshold m + 1 (scikit-image's area_opening with
##     connectivity=1 when R = 1); likewise 'c'. On other volumes 'o' can
##     differ from it, since it can also fill regions as said above.
##   - An M x N x K array with K other than D is still read as M x (N*K)
##     and split into D slices of N*K/D columns, which cut across its
##     planes: such a call warns, naming K and D (identifier
##     winnow:volwinnow:depthNotPlanes; warning ("off", id) silences it).
##   - Only the order and equality of values count: a strictly increasing
##     map of the volume's values gives that map of the sieved volume. A
##     flat zone is a set of exactly equal values; -0 and +0 are one value
##     (+0 in the outputs); NaN has no order and is refused.
##   - volwinnow32 is the same sieve as built for 32-bit hosts: it takes a
##     double volume (values truncated, low eight bits kept) and prints a few
##     set-up lines.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs.
##
##   "Wrong number of input arguments"
##     winnow:volwinnow:wrongInputCount
##     Fewer than 3 or more than 7 inputs.
##   "Input arguments must be FULL"
##     winnow:volwinnow:sparseInput
##     A sparse input (the type and connectivity, when last, are read as
##     scalars).
##   "Input arguments must be REAL"
##     winnow:volwinnow:complexInput
##     A complex input other than the last one.
##   "Image must be uint8"
##     winnow:volwinnow:badImageClass
##     VOL of a class other than uint8, uint16 and single.
##   "Image depth must be scalar or 2 element vector"
##     winnow:volwinnow:badDepthSize
##     DEPTH has more than two elements.
##   "Image depth must be numeric"
##     winnow:volwinnow:badDepthClass
##     DEPTH is a cell, struct or function handle.
##   "Image depth must be at least 1"
##     winnow:volwinnow:badDepth
##     D below 1 after truncation, NaN, or an empty DEPTH.
##   "Image depth is invalid"
##     winnow:volwinnow:depthMismatch
##     D does not divide the column count.
##   "Image dimension is too large"
##     winnow:volwinnow:imageTooLarge
##     M or N above 2048, or D above 512.
##   "Depth resolution must be positive integer"
##     winnow:volwinnow:badResolution
##     R is a fraction, NaN or below 1.
##   "Depth resolution must be given as a double"
##     winnow:volwinnow:badResolutionClass
##     [D R] of another class.
##   "Depth resolution is too large"
##     winnow:volwinnow:resolutionTooLarge
##     The weights would go beyond 64-bit integers.
##   "Meshes must be a double array"
##     winnow:volwinnow:badMeshesClass
##     MESHES of another class.
##   "Filter vector length is invalid"
##     winnow:volwinnow:badFiltersLength
##     FILTERS does not give one code per mesh.
##   "Filters must be a double array of character codes, such as double('mo')"
##     winnow:volwinnow:badFiltersClass
##     FILTERS of another class (a char array included).
##   "Output vector length is invalid"
##     winnow:volwinnow:badOutputsLength
##     OUTPUTS does not give one output per mesh.
##   "Outputs must be a double array"
##     winnow:volwinnow:badOutputsClass
##     OUTPUTS of another class.
##   "Invalid output specifier"
##     winnow:volwinnow:badOutputIndex
##     An output number below 0, NaN, or above both the number of outputs
##     asked for and 1.
##   "Output type must be a single character"
##     winnow:volwinnow:badOutputTypeSize
##     TYPE is not one character.
##   "Output type must be a character or its code"
##     winnow:volwinnow:badOutputTypeClass
##     TYPE is a cell, struct or function handle.
##   "Output type must by 'l', 'b' or 'f'"
##     winnow:volwinnow:badOutputType
##     TYPE is any other letter (the message reads "must by").
##   "Connectivity must be numeric"
##     winnow:volwinnow:badConnectivityClass
##     The seventh input is a cell, struct or function handle.
##   "Connectivity must be 6"
##     winnow:volwinnow:badConnectivity
##     The seventh input is not 6.
##   "Data must not contain NaN"
##     winnow:volwinnow:nanValue
##     A single volume holds a NaN.
##   "Out of memory"
##     winnow:volwinnow:outOfMemory
##     An allocation inside the module failed, or an output (M x N*D
##     doubles) does not fit: the module checks that its memory is there
##     before the host is asked for it. Only memory that other work takes
##     between that check and the host's allocation still ends the call
##     with the host's own error, which has no identifier.
##
## Example
##   [x, y, z] = ndgrid (1:20, 1:20, 1:6);
##   stack = uint8 (100 + 100 * (((x - 10) .^ 2 + (y - 10) .^ 2) < 30));
##   stack(4, 4, 3) = 255;          % a bright speck
##   stack(9:10, 9:10, 2:3) = 0;    % a dark pit in the disc: 8 voxels, 4 pairs
##   sieved = reshape (volwinnow (stack, [6 4], 50, 'm' + 0), 20, 20, 6);
##   % slices 4 apart: the pit weighs 8 + 3 * 4 = 20 <= 50 and is filled;
##   % the disc (about 90 voxels a slice in 6 slices) stays
##   [sieved(4, 4, 3), sieved(9, 9, 2), sieved(10, 10, 3)]   % 100 200 200
##   % the same stack as 16-bit data (a CT or confocal stack): the same
##   % regions at 16-bit values
##   deep = uint16 (stack) * 250 + 1000;
##   s16 = reshape (volwinnow (deep, [6 4], 50, 'm' + 0), 20, 20, 6);
##   isequal (s16, double (uint16 (sieved) * 250 + 1000))   % true
##
## See also: volwinnow32, areawinnow, linewinnow, winnow.
##
## References
##   J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge, "Morphological
##   scale-space preserving transforms in many dimensions", Journal of
##   Electronic Imaging 5 (3), 283-299, 1996.
##   J. A. Bangham, P. Chardaire, C. J. Pye and P. D. Ling, "Multiscale
##   nonlinear decomposition: the sieve decomposition theorem", IEEE
##   Transactions on Pattern Analysis and Machine Intelligence 18 (5),
##   529-539, 1996.
