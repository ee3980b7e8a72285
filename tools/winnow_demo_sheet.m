## SPDX-License-Identifier: BSD-3-Clause

## Assemble a labelled contact sheet of demo pictures with ImageMagick's montage.
##
## Usage
##   ok = winnow_demo_sheet (FILE, TILES, COLS, TITLE)
##
## Inputs
##   FILE   the PNG file to write.
##   TILES  cell array of {image, label} rows, row by row of the sheet; the
##          images are uint8 (grey or RGB) or double in 0..1, the labels
##          go under them.
##   COLS   tiles per row of the sheet.
##   TITLE  the text above the sheet; "\\n" (a backslash and n) breaks it
##          into lines.
##
## Outputs
##   OK     true when the sheet was written; false (with a note printed)
##          when montage is missing or failed.
##
## Notes
##   - The demo's pictures use it (tools/packages/demo.txt installs
##     ImageMagick and the DejaVu font it labels with).
##
## See also: winnow_demo_text, winnow_demo_list.
function ok = winnow_demo_sheet (file, tiles, cols, title)
  ok = false;
  [status, ~] = system ("command -v montage >/dev/null 2>&1");
  if (status != 0)
    printf ("  (%s not made: ImageMagick's montage is not installed)\n", file);
    return;
  end
  ## Texts go to the shell in single quotes: a quote in them is closed,
  ## escaped and reopened.
  quoted = @(t) strrep (t, "'", "'\\''");
  title = quoted (title);
  tmp = tempname ();
  mkdir (tmp);
  args = "";
  for k = 1:rows (tiles)
    name = fullfile (tmp, sprintf ("tile%02d.png", k));
    imwrite (tiles{k, 1}, name);
    args = [args sprintf(" -label '%s' '%s'", quoted (tiles{k, 2}), name)];
  end
  cmd = sprintf (["montage -font DejaVu-Sans -pointsize 13 -background white -fill black %s " ...
                  "-tile %dx -geometry +6+6 '%s' 2>&1"], args, cols, file);
  [status, out] = system (cmd);
  ## The title goes on a white band above the tiles, one line of it per
  ## line break in TITLE (montage's own title clips the first of several).
  if (status == 0)
    lines = 1 + numel (strfind (title, '\n'));
    cmd = sprintf (["convert '%s' -gravity north -background white -splice 0x%d -font DejaVu-Sans " ...
                    "-pointsize 20 -fill black -annotate +0+8 '%s' '%s' 2>&1"], file, 26 * lines + 12, title, file);
    [status, out] = system (cmd);
  end
  confirm_recursive_rmdir (false, "local");
  rmdir (tmp, "s");
  ok = status == 0;
  if (! ok)
    printf ("  (%s not made: %s)\n", file, strtrim (out));
  end
end
