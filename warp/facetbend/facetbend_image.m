## SPDX-License-Identifier: BSD-3-Clause

## Convert an RGB photograph to the raster layout facetbend reads, and back.
##
## Usage
##   RASTER = facetbend_image (I)
##   RASTER = facetbend_image (I, "raster")
##   J = facetbend_image (RASTER, "photo")
##
## facetbend reads its image as raw memory: H rows of W pixels, each pixel
## three bytes red, green, blue, held in a W x H x 3 array. Octave's own
## colour images (imread, image, imshow) are H x W x 3 with one plane per
## channel. Both have three planes, so nothing in the sizes tells them
## apart: a photograph handed to facetbend as it is comes back as a mosaic
## of its channels. This function moves the bytes from one layout to the
## other; say which way, it does not guess.
##
## Inputs
##   I          H x W x 3 photograph (or an H x W grey image, whose one
##              plane becomes all three channels), of any class. facetbend
##              itself takes uint8: convert first, e.g. im2uint8 or
##              uint8 (round (255 * I)) for an image in 0..1.
##   RASTER     W x H x 3 array in facetbend's layout, as facetbend returns
##              it.
##   DIRECTION  "raster" (the default): photograph to facetbend's layout;
##              "photo": facetbend's layout to a photograph.
##
## Outputs
##   RASTER     W x H x 3 array of the class of I, byte (y*W + x)*3 + k
##              (counted from 0) holding channel k of pixel x in row y.
##   J          H x W x 3 photograph of the class of RASTER.
##
## Notes
##   - The two directions undo each other:
##     facetbend_image (facetbend_image (I), "photo") is I for any
##     H x W x 3 image I.
##   - Without this function each way is one line:
##       RASTER = reshape (permute (I, [3 2 1]), columns (I), rows (I), 3);
##       J = permute (reshape (OUT, 3, rows (OUT), columns (OUT)), [3 2 1]);
##
## Errors
##   Each entry gives the message, its identifier and when it occurs.
##
##   "facetbend_image: I must be an H x W x 3 photograph or an H x W grey image"
##     winnow:facetbend_image:badPhoto
##     DIRECTION is "raster" and I has more than three dimensions, or a
##     third dimension other than 1 or 3.
##   "facetbend_image: RASTER must be a W x H x 3 array"
##     winnow:facetbend_image:badRaster
##     DIRECTION is "photo" and RASTER is not W x H x 3.
##   "facetbend_image: DIRECTION must be "raster" or "photo""
##     winnow:facetbend_image:badDirection
##     DIRECTION is anything else.
##   "Invalid call to facetbend_image"
##     Octave:invalid-fun-call
##     No input.
##   "facetbend_image: function called with too many inputs"
##     Octave:invalid-fun-call
##     More than two inputs.
##
## Example
##   I = uint8 (randi ([0 255], 30, 40, 3));          % a 30 x 40 photograph
##   v = single ([0 0 40 0 40 30  0 0 40 30 0 30]);    % two triangles over it
##   out = facetbend (facetbend_image (I), v, v);     % the identity warp
##   isequal (facetbend_image (out, "photo"), I)      % true
##
## See also: facetbend, winnow.
function out = facetbend_image (in, direction)
  if (nargin < 1)
    print_usage ();
  endif
  if (nargin < 2)
    direction = "raster";
  endif
  if (! ischar (direction) || ! any (strcmp (direction, {"raster", "photo"})))
    error ("winnow:facetbend_image:badDirection",
           "facetbend_image: DIRECTION must be \"raster\" or \"photo\"");
  endif
  if (strcmp (direction, "raster"))
    if (ndims (in) > 3 || ! any (size (in, 3) == [1 3]))
      error ("winnow:facetbend_image:badPhoto",
             "facetbend_image: I must be an H x W x 3 photograph or an H x W grey image");
    endif
    if (size (in, 3) == 1)
      in = repmat (in, [1 1 3]);
    endif
    out = reshape (permute (in, [3 2 1]), columns (in), rows (in), 3);
  else
    if (ndims (in) > 3 || size (in, 3) != 3)
      error ("winnow:facetbend_image:badRaster",
             "facetbend_image: RASTER must be a W x H x 3 array");
    endif
    out = permute (reshape (in, 3, rows (in), columns (in)), [3 2 1]);
  endif
endfunction

%!test
%! ## Round trip both ways, for every class and for odd sizes.
%! for cls = {"uint8", "double", "single", "uint16"}
%!   for sz = {[30 40], [1 7], [7 1], [1 1]}
%!     sz = sz{1};
%!     I = cast (reshape (mod (0:prod (sz) * 3 - 1, 251), [sz 3]), cls{1});
%!     R = facetbend_image (I);
%!     assert (size (R), [sz(2) sz(1) 3]);
%!     assert (class (R), cls{1});
%!     assert (facetbend_image (I, "raster"), R);
%!     assert (facetbend_image (R, "photo"), I);
%!     assert (facetbend_image (facetbend_image (R, "photo")), R);
%!   endfor
%! endfor

%!test
%! ## The layout itself: byte (y*W + x)*3 + k is channel k of pixel x, row y.
%! I = uint8 (randi ([0 255], 4, 5, 3));
%! R = facetbend_image (I);
%! W = 5;
%! for y = 0:3
%!   for x = 0:4
%!     for k = 0:2
%!       assert (R((y * W + x) * 3 + k + 1), I(y + 1, x + 1, k + 1));
%!     endfor
%!   endfor
%! endfor

%!test
%! ## A grey image becomes three equal channels.
%! G = uint8 (magic (4));
%! assert (facetbend_image (facetbend_image (G), "photo"), repmat (G, [1 1 3]));

%!test
%! ## Through facetbend: the identity mesh gives the photograph back, and a
%! ## mesh that mirrors x (which runs along the rows of the raster) gives
%! ## the photograph mirrored left to right.
%! I = uint8 (randi ([0 255], 30, 40, 3));
%! v = single ([0 0 40 0 40 30  0 0 40 30 0 30]);
%! out = facetbend (facetbend_image (I), v, v);
%! assert (facetbend_image (out, "photo"), I);
%! m = v;
%! m(1:2:end) = 40 - v(1:2:end);
%! out = facetbend (facetbend_image (I), v, m);
%! assert (facetbend_image (out, "photo"), fliplr (I));

%!error <Invalid call> facetbend_image ()
%!error <called with too many inputs> facetbend_image (1, "raster", 3)
%!error id=winnow:facetbend_image:badPhoto facetbend_image (ones (2, 3, 4))
%!error id=winnow:facetbend_image:badPhoto facetbend_image (ones (2, 3, 3, 2))
%!error id=winnow:facetbend_image:badRaster facetbend_image (ones (2, 3), "photo")
%!error id=winnow:facetbend_image:badDirection facetbend_image (ones (2, 3, 3), "interleaved")
%!error id=winnow:facetbend_image:badDirection facetbend_image (ones (2, 3, 3), 1)
%!error <I must be an H x W x 3 photograph or an H x W grey image> facetbend_image (ones (2, 3, 4))
%!error <RASTER must be a W x H x 3 array> facetbend_image (ones (2, 3), "photo")
%!error <DIRECTION must be "raster" or "photo"> facetbend_image (ones (2, 3, 3), "x")
