## SPDX-License-Identifier: BSD-3-Clause

## Decode a packed stream of variable-length (prefix) codes.
##
## Usage
##   X = unravel (CODE, LINKS, XSIZE)
##
## Expands the bits of CODE into XSIZE symbols by walking the code tree
## LINKS from its root, one bit per step, and back to the root after
## each symbol.
##
## Inputs
##   CODE   The packed bits: a column of uint16 words. The words are the
##          rows of CODE (a row vector counts as one word). The stream is
##          read word after word, each from its most significant bit
##          (bit 15) down to bit 0; a code may run on from one word into
##          the next. Bits after the last decoded symbol are ignored.
##          CODE may be empty ([]) when no bit is needed.
##   LINKS  The code tree as a real double vector. Counting positions
##          from 0, position 0 (LINKS(1)) is the root, and an entry v is
##            v > 0   an internal node whose child for bit 1 is at
##                    position fix(v) and whose child for bit 0 is at
##                    position fix(v - 1). For whole v: LINKS(v) is the
##                    0-child and LINKS(v+1) the 1-child.
##            v <= 0  a leaf for the symbol -v (symbols are stored
##                    negated, so symbol 0 is stored as 0). A leaf uses
##                    no bit; a leaf at the root gives XSIZE copies of
##                    its symbol.
##   XSIZE  The number of symbols to decode: a real double scalar
##          holding a whole number of 0 or more.
##
## Outputs
##   X      An XSIZE-by-1 double column of the decoded symbols in stream
##          order. XSIZE 0 gives a 0-by-1 column without looking at the
##          data of CODE or LINKS.
##
## Notes
##   - Large XSIZE: when the root is an internal node every symbol takes at
##     least one bit, so CODE can fill at most 16 symbols per word. A larger
##     XSIZE fails at once, before the result is made, with the error the
##     decoding would reach ("Out of code bits ???", or "Link table position
##     out of range." for a damaged LINKS): unravel (uint16 (1), [2 -1 -2],
##     2^40) takes no memory. A leaf at the root gives any XSIZE that memory
##     allows.
##   - Long streams are decoded several bits per step through a lookup table
##     built from LINKS; the result is always exactly that of the bit-by-bit
##     walk, errors included.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; no partial result is returned. After "catch err",
##   err.identifier tells which error it was. Each entry gives the message,
##   its identifier and when it occurs.
##
##   "Three inputs required."
##     winnow:unravel:wrongInputCount
##     Not exactly three inputs.
##   "Too many output arguments."
##     winnow:unravel:tooManyOutputs
##     More than one output asked for.
##   "Input XSIZE must be a scalar."
##     winnow:unravel:badXsizeClass
##     XSIZE is not a real double with one element.
##   "Input XSIZE must be a whole number of 0 or more."
##     winnow:unravel:badXsize
##     XSIZE is negative, fractional, infinite or NaN.
##   "Input XSIZE is too large."
##     winnow:unravel:xsizeTooLarge
##     XSIZE is above 2^53 (on a 32-bit host: above 2^29 - 1, the longest
##     column of doubles it can size).
##   "Input code words must be a real uint16 array."
##     winnow:unravel:badCodeClass
##     CODE is not empty and not real uint16.
##   "Input link table must be a real full double array."
##     winnow:unravel:badLinksClass
##     LINKS is not empty and not a real full double array.
##   "Out of code bits ???"
##     winnow:unravel:outOfCodeBits
##     A bit is needed after the last word of CODE (see Notes on large
##     XSIZE).
##   "Link table position out of range."
##     winnow:unravel:badLinkPosition
##     The walk reaches a position outside LINKS (also: LINKS empty and
##     XSIZE > 0).
##   "Out of memory"
##     winnow:unravel:outOfMemory
##     An allocation inside the module failed.
##
## Example
##   % symbol 10 is coded 0, symbol 20 is coded 1 0, symbol 30 is 1 1
##   links = [2 -10 4 -20 -30];
##   code = uint16 (hex2dec ('D000'));   % bits 1 1 0 1, then twelve 0s
##   x = unravel (code, links, 3)        % x = [30; 10; 20]
##   y = unravel (code, links, 5)        % filler bits too: [30; 10; 20; 10; 10]
##
## See also: bitget, dec2bin, winnow.
##
## References
##   D. A. Huffman, "A method for the construction of minimum-redundancy
##   codes", Proceedings of the IRE 40 (9), 1098-1101, 1952.
