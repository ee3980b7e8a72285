## -*- texinfo -*-
