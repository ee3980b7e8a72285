## SPDX-License-Identifier: BSD-3-Clause

## A white tile of text lines, for a legend or a row heading on a contact sheet.
##
## Usage
##   pic = winnow_demo_text (H, W, LINES)
##   pic = winnow_demo_text (H, W, LINES, POINTSIZE)
##
## Inputs
##   H, W       the tile's size in pixels.
##   LINES      cell array of text lines, drawn from the top left.
##   POINTSIZE  the font size (default 14).
##
## Outputs
##   PIC        H x W uint8 grey tile; plain white when ImageMagick's convert
##              is missing.
##
## See also: winnow_demo_sheet.
function pic = winnow_demo_text (h, w, lines, pointsize)
  if (nargin < 4)
    pointsize = 14;
  end
  pic = uint8 (255 * ones (h, w));
  tmp = [tempname() ".png"];
  imwrite (pic, tmp);
  text = strjoin (lines, "\\n");
  [status, ~] = system (sprintf (["convert '%s' -font DejaVu-Sans -pointsize %d -fill black " ...
                                  "-annotate +12+%d '%s' '%s' 2>/dev/null"], tmp, pointsize, 2 * pointsize, text, tmp));
  if (status == 0)
    pic = imread (tmp);
    if (ndims (pic) == 3)
      pic = pic(:, :, 1);
    end
  end
  delete (tmp);
end
