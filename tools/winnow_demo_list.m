## SPDX-License-Identifier: BSD-3-Clause

## Print the pictures a demo piece wrote, each with one line of what it shows.
##
## Usage
##   winnow_demo_list (SHOWN)
##
## Inputs
##   SHOWN  cell array of {file, what it shows} rows.
##
## See also: winnow_demo_sheet.
function winnow_demo_list (shown)
  printf ("  pictures written:\n");
  for k = 1:rows (shown)
    printf ("    %s\n      %s\n", shown{k, 1}, shown{k, 2});
  end
end
