## SPDX-License-Identifier: BSD-3-Clause

## The volume sieve volwinnow as built for 32-bit hosts (on double volumes).
##
## Usage
##   ... = volwinnow32 (VOL, DEPTH, MESHES, FILTERS, OUTPUTS, TYPE, 6)
##
## The same call, sieve and outputs as volwinnow (see help volwinnow), with
## the differences given in Notes.
##
## Inputs
##   VOL, DEPTH, MESHES, FILTERS, OUTPUTS, TYPE, 6
##            as for volwinnow, but VOL is a real, full double array.
##
## Outputs
##   Y, Y1, Y2, ...  as for volwinnow.
##
## Notes
##   - VOL must be a real, full double array. Each value is truncated
##     toward zero and its low eight bits are kept, so values outside
##     0..255 wrap around (-1 becomes 255, 256 becomes 0). NaN, Inf and
##     values beyond the 32-bit integer range are refused. A volume whose
##     values all lie in 0..1, some of them fractions, warns
##     (winnow:volwinnow32:unitRangeImage): only exact 1s stay above 0.
##   - After the size check it prints "Image dimensions: M x N x D", and
##     during set-up four progress lines ("got here", "225 got here",
##     " 238 got here", " 241 got here"), as the module for 32-bit hosts
##     has always printed them.
##   - Its region graph has 32-bit links: a volume whose weight
##     M * N * (D + (R - 1) * (D - 1)) exceeds 2^31 - 1 is refused.
##
## Errors
##   Those of volwinnow, in the same order and for the same reasons, each
##   with the identifier winnow:volwinnow32:NAME where volwinnow's is
##   winnow:volwinnow:NAME (winnow:volwinnow32:badConnectivity for
##   "Connectivity must be 6", and so on; see "help volwinnow"). These
##   differ or are added; each entry gives the message, its identifier and
##   when it occurs:
##
##   "Image must be double"
##     winnow:volwinnow32:badImageClass
##     VOL of another class, or not real and full.
##   "Image values must be finite and within the 32-bit integer range"
##     winnow:volwinnow32:badImageValue
##     A voxel is NaN, Inf or beyond the 32-bit integer range.
##   "Depth resolution is too large"
##     winnow:volwinnow32:resolutionTooLarge
##     The weight M * N * (D + (R - 1) * (D - 1)) exceeds 2^31 - 1 (R > 1).
##   "Image dimension is too large"
##     winnow:volwinnow32:imageTooLarge
##     As for volwinnow, and when M * N * D exceeds 2^31 - 1 (R = 1).
##
## Example
##   y = volwinnow32 ([5 300 5; 5 5 5], 1, 1)   % 300 wraps to 44, then is sieved away
##
## See also: volwinnow, winnow.
##
## References
##   J. A. Bangham, R. Harvey, P. D. Ling and R. V. Aldridge, "Morphological
##   scale-space preserving transforms in many dimensions", Journal of
##   Electronic Imaging 5 (3), 283-299, 1996.
