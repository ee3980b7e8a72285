## SPDX-License-Identifier: BSD-3-Clause

## winnow_smoke (names): call each named module once on a small input,
## check its result and that "help NAME" gives its help text. The calls are
## the modules' rows in the module registry (modules.txt, column SMOKE),
## read through winnow_build ("-list"), which must be on the path. Fails on
## the first module that misbehaves or has no smoke call (so a new module
## cannot be shipped without one).
function winnow_smoke (names)
  mods = winnow_build ("-list");
  for k = 1:numel (names)
    name = names{k};
    m = mods(strcmp ({mods.name}, name));
    if (isempty (m) || isempty (strtrim (m.smoke)))
      error ("winnow_smoke: no smoke call for module %s", name);
    endif
    smoke_call (name, m.smoke);
    text = get_help_text (name);
    assert (! isempty (strtrim (text)), sprintf ("%s has no help text", name));
    printf ("smoke: %s ok\n", name);
  endfor
endfunction

## The call in a workspace of its own, with the module's name in 'name'.
function smoke_call (name, code)
  eval (code);
endfunction
