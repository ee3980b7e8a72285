%!assert (1)
