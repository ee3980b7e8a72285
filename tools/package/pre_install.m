## SPDX-License-Identifier: BSD-3-Clause

## Compile the package's modules while "pkg install winnow" runs, one line
## a module.
##
## Usage
##   pre_install (DESC)
##
## Octave's pkg calls this from the unpacked package folder before it
## copies inst/ into place. The modules are compiled here, in the user's
## session, rather than by a Makefile (whose output pkg keeps to itself),
## so that the install shows how far it has got. Each module lands in
## inst/ beside its help text, to which the tests and the demo of that
## module are added (src/extras/NAME.m), so that "test NAME" and
## "demo NAME" work from the installed package.
##
## See also: winnow_build, pkg.

function pre_install (desc)
  here = pwd ();
  inst = fullfile (here, "inst");
  addpath (fullfile (here, "src", "winnow"));
  unwind_protect
    mods = winnow_build ("-list");
    printf ("winnow %s: compiling %d modules (about a minute), one line each:\n",
            desc.version, numel (mods));
    fflush (stdout);
    for k = 1:numel (mods)
      winnow_build (inst, {mods(k).name});
      fflush (stdout);
    endfor
  unwind_protect_cleanup
    rmpath (fullfile (here, "src", "winnow"));
  end_unwind_protect
  extras = glob (fullfile (here, "src", "extras", "*.m"));
  for k = 1:numel (extras)
    [~, name] = fileparts (extras{k});
    fid = fopen (fullfile (inst, [name ".m"]), "a");
    fputs (fid, ["\n" fileread(extras{k})]);
    fclose (fid);
  endfor
endfunction
