## SPDX-License-Identifier: BSD-3-Clause

## Draw a line of some width into an RGB picture, for marks on demo pictures.
##
## Usage
##   img = winnow_demo_line (IMG, X0, Y0, X1, Y1, COLOUR, WIDTH)
##
## Inputs
##   IMG     rows x columns x 3 picture, values 0..1.
##   X0, Y0  the start, X the column and Y the row (1-based, fractions
##           allowed); X1, Y1 the end. A line of no length is a dot.
##   COLOUR  [red green blue], 0..1.
##   WIDTH   the side of the square brush, in pixels.
##
## Outputs
##   IMG     the picture with the line; what lies outside it is cut off.
##
## See also: winnow_demo_sheet.
function img = winnow_demo_line (img, x0, y0, x1, y1, colour, width)
  n = max (2, ceil (4 * hypot (x1 - x0, y1 - y0)));
  t = linspace (0, 1, n);
  h = (width - 1) / 2;
  for k = 1:n
    x = x0 + t(k) * (x1 - x0);  y = y0 + t(k) * (y1 - y0);
    r = max (1, round (y - h)):min (rows (img), round (y + h));
    c = max (1, round (x - h)):min (columns (img), round (x + h));
    for p = 1:3
      img(r, c, p) = colour(p);
    end
  end
end
