## SPDX-License-Identifier: BSD-3-Clause

## Warp an RGB image piecewise-affinely through a triangle mesh (with OpenGL).
##
## Usage
##   OUT = facetbend (IMG, VIN, VOUT)
##
## Every triangle of the input mesh VIN is carried onto the triangle of the
## output mesh VOUT at the same place in the list: an output pixel whose
## centre lies in output triangle t takes the colour of the input pixel
## under the point with the same barycentric coordinates in input triangle
## t (nearest pixel, no interpolation). Pixels no output triangle covers
## are black. Where output triangles overlap, the later one in the list wins.
##
## Inputs
##   IMG   uint8 array of size [W, H, 3] holding an INTERLEAVED RGB raster:
##         H rows of W pixels, each pixel three bytes red, green, blue, so
##         byte (y*W + x)*3 + k (counted from 0) is channel k of pixel x in
##         row y. This is not Octave's usual H x W x 3 colour layout: hand
##         over the bytes already interleaved. W and H are at most 1024.
##         For an ordinary H x W x 3 image I:
##           IMG = facetbend_image (I);
##           IMG = reshape (permute (I, [3 2 1]), columns (I), rows (I), 3);
##         (the same), and back, for the result:
##           J = facetbend_image (OUT, "photo");
##           J = permute (reshape (OUT, 3, rows (OUT), columns (OUT)), [3 2 1]);
##         Planes beyond the third (size [W, H, P], P > 3) are ignored with
##         the warning "Only using first 3 values of 3rd dimension"
##         (identifier winnow:facetbend:extraColorPlanes); only the first
##         3*W*H bytes are read.
##   VIN   single array of input vertices, read as pairs (x, y): a 2 x N
##         array has one vertex per column. Coordinates are pixels of IMG:
##         pixel (i, j) covers x in [i, i+1), y in [j, j+1).
##   VOUT  single array of output vertices, as VIN, in pixels of OUT.
##         Vertices 3t, 3t+1, 3t+2 (counted from 0) form triangle t in both
##         lists; a corner shared by several triangles is repeated in each.
##         N is the element count divided by 2, rounded down, and must be
##         the same for both; one or two vertices after the last full
##         triple draw nothing.
##
## Outputs
##   OUT   uint8 array [Wout, Hout, 3] in the same interleaved layout, with
##         Wout = floor(max x of VOUT + 0.5) and Hout = floor(max y + 0.5)
##         (NaN coordinates are ignored). The output always starts at
##         coordinate 0: a mesh drawn away from the origin leaves a black
##         margin. Row 0 of OUT is output y in [0, 1): there is no vertical
##         flip between IMG, the vertex coordinates and OUT.
##
## Notes
##   - An N x 2 vertex list (N > 2) is read as pairs like any other, so
##     its rows are not its vertices: such a call warns (identifier
##     winnow:facetbend:verticesAsRows; warning ("off", id) silences it).
##     Give the transpose, a 2 x N list.
##   - Input points left of x = 0 (or below y = 0) take the first column
##     (row) of the image; points at or beyond W (or H) are black.
##   - The image is drawn into a hidden 1024 x 1024 target: output pixels
##     at x or y of 1024 or more are black.
##   - A pixel centre lying exactly on an edge shared by two triangles goes
##     to one of them by OpenGL's rasterization rule.
##   - The warp is drawn with OpenGL 1.1 (on Linux: Mesa through an EGL
##     pbuffer, no display or X server needed). The target is made on the
##     first call and kept, and facetbend stays loaded (mlock) from then
##     on; each call makes and releases its own GL context.
##   - Memory: Mesa cannot survive running out of it, so on Linux the
##     module calls into Mesa only with room left in the process's address
##     space (ulimit -v, prlimit --as): 512 MiB for the first call, 128 MiB
##     for later ones, else an outOfMemory error and nothing drawn; a later
##     call with room works. Mesa's llvmpipe renders without threads of its
##     own here (unless LP_NUM_THREADS is set), which keeps the first call
##     near 300 MB. A failed GL context makes the next call set up anew.
##
## Errors
##   The checks run in the order below and the first that fails ends the
##   call; nothing is returned. After "catch err", err.identifier tells
##   which error it was. Each entry gives the message, its identifier and
##   when it occurs. Messages shown with a trailing "\n" end in a line
##   break.
##
##   "Must give the input image and the vertices!"
##     winnow:facetbend:wrongInputCount
##     Fewer than three inputs.
##   "Can't Create A GL Device Context. (...)"
##     winnow:facetbend:noDeviceContext
##     The hidden GL target could not be set up (no EGL or no Mesa); the
##     part in brackets names the EGL step. Set-up is tried again on the
##     next call, and so for the four entries below.
##   "Can't Find A Suitable PixelFormat. (...)"
##     winnow:facetbend:noPixelFormat
##     No OpenGL configuration of the kind needed.
##   "Failed to create DIBSection. (...)"
##     winnow:facetbend:noRenderTarget
##     The 1024 x 1024 drawing surface could not be made.
##   "Can't Create A GL Rendering Context. (...)"
##     winnow:facetbend:noRenderingContext
##     The call's GL context could not be made.
##   "Can't Activate The GL Rendering Context. (...)"
##     winnow:facetbend:contextNotActivated
##     The call's GL context could not be made current.
##   "Input image must be uint8 2D or 3D numeric matrix"
##     winnow:facetbend:badImageClass
##     IMG is not uint8, or is empty.
##   "Input image must be (nx * ny * 3) 24-bit RGB"
##     winnow:facetbend:notRgbImage
##     IMG is not 3-dimensional.
##   "Third dimension must have size = 3"
##     winnow:facetbend:tooFewColorPlanes
##     IMG has fewer than 3 planes.
##   "\nImage is larger than the rendering window\n"
##     winnow:facetbend:imageTooLarge
##     W or H is above 1024.
##   "Input vertices must not be empty\n"
##     winnow:facetbend:emptyInputVertices
##     VIN is empty or not numeric.
##   "Input vertices must be real single (32-bit float)\n"
##     winnow:facetbend:badInputVerticesClass
##     VIN is not real single.
##   "Output vertices must not be empty\n"
##     winnow:facetbend:emptyOutputVertices
##     VOUT is empty or not numeric.
##   "Output vertices must be real single (32-bit float)\n"
##     winnow:facetbend:badOutputVerticesClass
##     VOUT is not real single.
##   "Number of input and output vertices must match"
##     winnow:facetbend:vertexCountMismatch
##     VIN and VOUT hold different numbers of vertices.
##   "Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)\n"
##     winnow:facetbend:emptyOutput
##     The largest x or y of VOUT is below 0.5, or infinite.
##   "Unable to allocate texture vertices\n"
##     winnow:facetbend:outOfMemory
##     No memory for the texture coordinates (likewise "Unable to allocate
##     output matrix\n" for the result, "Not enough memory for the
##     renderer ..." when the address space left is short of what Mesa
##     needs, and "Out of memory" for any other allocation). The sizes of
##     the texture coordinates and of the result are checked before the
##     host is asked for them; memory taken by something else between the
##     check and the host's allocation still gives the host's error,
##     without an identifier.
##
## Example
##   % a grid mesh that bends a photograph into a wave
##   photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
##   if (exist (photo, "file")) I = imread (photo); else I = uint8 (randi (255, 256, 256, 3)); end
##   [h, w, ~] = size (I);
##   [gx, gy] = meshgrid (linspace (0, w, 9), linspace (0, h, 9));
##   bx = gx + 12 * sin (gy / h * 2 * pi);         % the bent grid
##   bx = min (max (bx, 0), w);
##   vin = []; vout = [];
##   for r = 1:8
##     for c = 1:8
##       k = [r c; r c+1; r+1 c+1; r c; r+1 c+1; r+1 c];
##       idx = sub2ind (size (gx), k(:, 1), k(:, 2));
##       vin  = [vin,  [gx(idx)'; gy(idx)']];
##       vout = [vout, [bx(idx)'; gy(idx)']];
##     end
##   end
##   out = facetbend (facetbend_image (I), single (vin), single (vout));
##   J = facetbend_image (out, "photo");
##   size (J)            % the size of I
##   % image (J); axis image
##
## See also: facetbend_image, splinebend, rbfdeform, winnow.
##
## References
##   A. Goshtasby, "Piecewise linear mapping functions for image
##   registration", Pattern Recognition 19 (6), 459-466, 1986.
