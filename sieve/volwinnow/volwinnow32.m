## volwinnow32  The volume sieve volwinnow as built for 32-bit hosts.
##
##   ... = volwinnow32 (VOL, DEPTH, MESHES, FILTERS, OUTPUTS, TYPE, 6)
##
## The same call, sieve and outputs as volwinnow (see help volwinnow), with
## these differences:
##   - Its error identifiers are winnow:volwinnow32:NAME, with the names
##     volwinnow's help lists (winnow:volwinnow32:badConnectivity for
##     "Connectivity must be 6", and so on).
##   - VOL must be a real, full double array ("Image must be double",
##     winnow:volwinnow32:badImageClass). Each value is truncated toward
##     zero and its low eight bits are kept, so values outside 0..255 wrap
##     around (-1 becomes 255, 256 becomes 0). A volume whose values all
##     lie in 0..1, some of them fractions, warns
##     (winnow:volwinnow32:unitRangeImage): only exact 1s stay above 0.
##     NaN, Inf and values beyond the 32-bit integer range are refused
##     ("Image values must be finite and within the 32-bit integer range",
##     winnow:volwinnow32:badImageValue).
##   - After the size check it prints "Image dimensions: M x N x D", and
##     during set-up four progress lines ("got here", "225 got here",
##     " 238 got here", " 241 got here").
##   - Its region graph has 32-bit links: a volume whose weight
##     M * N * (D + (R - 1) * (D - 1)) exceeds 2^31 - 1 is refused
##     ("Depth resolution is too large", winnow:volwinnow32:resolutionTooLarge,
##     or "Image dimension is too large", winnow:volwinnow32:imageTooLarge,
##     when R = 1).
##
## Example
##   y = volwinnow32 ([5 300 5; 5 5 5], 1, 1)   % 300 wraps to 44, then is sieved away
##
## See also: volwinnow.
