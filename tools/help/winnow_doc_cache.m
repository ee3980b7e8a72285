## SPDX-License-Identifier: BSD-3-Clause

## Write the lookfor index (doc-cache) of a folder of help texts, one entry
## a function.
##
## Usage
##   winnow_doc_cache (DIR)
##
## Octave's own doc_cache_create lists a module twice when its help text
## (NAME.m) lies beside the module (NAME.mex), and lookfor then shows it
## twice; this index takes each NAME.m of DIR once. The first sentences
## are cut as Octave cuts them for its own index.
##
## See also: doc_cache_create, lookfor.

function winnow_doc_cache (dir)
  files = glob (fullfile (dir, "*.m"));
  [~, names] = cellfun (@fileparts, files, "UniformOutput", false);
  keep = ! strncmp (names, "__", 2);
  names = unique (names(keep));
  ## The help texts are read from copies in a folder of their own, so that
  ## no module (which may be half written while the build runs) is loaded.
  texts = tempname ();
  mkdir (texts);
  confirm_recursive_rmdir (false, "local");
  unwind_protect
    cellfun (@(f) copyfile (f, texts), files(keep));
    addpath (texts);
    cache = cell (3, 0);
    for k = 1:numel (names)
      [text, format] = get_help_text (names{k});
      if (! strcmp (format, "plain text") || isempty (strtrim (text)))
        error ("winnow_doc_cache: %s has no plain-text help", names{k});
      endif
      cache(:, end + 1) = {names{k}; text; get_first_help_sentence(names{k})};
    endfor
  unwind_protect_cleanup
    rmpath (texts);
    rmdir (texts, "s");
  end_unwind_protect
  save_header_format_string (["# doc-cache created by Octave " OCTAVE_VERSION], "local");
  save ("-text", fullfile (dir, "doc-cache"), "cache");
endfunction
