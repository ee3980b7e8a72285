# SPDX-License-Identifier: BSD-3-Clause
"""Independent, deliberately plain re-implementation of the areawinnow planar
sieve, used only to check the real module output for output on small images;
extwinnow, the same sieve with extremal-region parameters and the plain area
memory, and areawinnow32, the build for 32-bit hosts (six inputs at most, no
region dump, no area memory, smaller extremum and granule lists, short
granule records, and a larger neighbour taking over the root in a merge), too.

It follows the module's documented behaviour step by step (flood-fill
labelling with arrival masks, pruned boundary lists, linked extremum lists,
the merge step with its area memory, the pixel pre-pass, the per-mesh
schedule and the six output types) and favours obviousness over speed.

Run with Debian's interpreter (/usr/bin/python3, which sees numpy).
`python3 areawinnow_ref.py` runs the self-check on the documented examples.

areawinnow and extwinnow also take uint16 and single (float32) images and
sieve their values as they are: values are only ever compared (order and
equality), so they are kept as exact Python ints or floats; NaN is refused
("Data must not contain NaN") and -0 is +0.

Values handed back mirror what Octave returns:
  'l'              numpy uint8  (M, N) (uint16, float32 for those images)
  'b', 'f', 'e'    numpy int16  (M, N) (int32 for uint16, float32 for float32)
  'g', 'v'         dict of field name -> value, in field order; numeric rows
                   are float64 (1, K) arrays, "PictureElement" ("pels" in
                   areawinnow32) a list of int32 (1, area) arrays.
"""

import math

import numpy as np


class SieveError(Exception):
    """An error that ends the call; str(e) is the exact message."""


UP, DOWN, LEFT, RIGHT, UPLEFT, UPRIGHT, DOWNLEFT, DOWNRIGHT = (
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80)

# bit -> (row step, column step), lowest bit first.
DIRECTIONS = [
    (UP, -1, 0), (DOWN, 1, 0), (LEFT, 0, -1), (RIGHT, 0, 1),
    (UPLEFT, -1, -1), (UPRIGHT, -1, 1), (DOWNLEFT, 1, -1), (DOWNRIGHT, 1, 1),
]

# Which arrival bits allow a member to look in a direction during labelling.
ARRIVAL_MASK = {
    4: {UP: 0x0D, DOWN: 0x0E, LEFT: 0x07, RIGHT: 0x0B},
    8: {UP: 0x31, DOWN: 0xC2, LEFT: 0x54, RIGHT: 0xA8,
        UPLEFT: 0x75, UPRIGHT: 0xB9, DOWNLEFT: 0xD6, DOWNRIGHT: 0xEA},
}

FILTERS = "moc" + "MN"
TYPES = "lbfegv"
TYPES32 = "lbfeg"
SET_BUCKET_CAPACITY = 2048
CANDIDATE_CAPACITY = 1024


class AdjacentRegionSet:
    """16 buckets of root keys; a bucket reaching 2048 keys ends the call."""

    def __init__(self):
        self.clear()

    def clear(self):
        self.buckets = [[] for _ in range(16)]
        self.members = [set() for _ in range(16)]

    def insert(self, key):
        b = 4 * ((key >> 8) & 3) + (key & 3)
        if key in self.members[b]:
            return 0
        self.buckets[b].append(key)
        self.members[b].add(key)
        if len(self.buckets[b]) == SET_BUCKET_CAPACITY:
            raise SieveError("Out of space for list of adjacent regions")
        return 1


class ExtremumList:
    """One array of (root, next) entries with the end-of-capacity mark."""

    def __init__(self, capacity, full_message):
        self.root = [0] * capacity
        self.next = [0] * capacity
        if capacity > 0:
            self.next[capacity - 1] = -1
        self.count = 0
        self.full_message = full_message

    def add(self, root):
        s = self.count
        if s >= len(self.next) or self.next[s] == -1:
            raise SieveError(self.full_message)
        self.root[s] = root
        self.next[s] = -1
        if s > 0:
            self.next[s - 1] = s
        self.count += 1


def prepass(img, M, N, conn, code):
    """Removes single-pixel extrema in place, in element order."""
    dirs = DIRECTIONS[:conn]
    for k in range(M * N):
        r, c = k % M, k // M
        nb = []
        for _, dr, dc in dirs:
            rr, cc = r + dr, c + dc
            if 0 <= rr < M and 0 <= cc < N:
                nb.append(img[rr + M * cc])
        if not nb:
            continue
        x = img[k]
        if code != 'c' and x > max(nb):
            img[k] = max(nb)
        elif code != 'o' and x < min(nb):
            img[k] = min(nb)


class PlanarSieve:
    def __init__(self, img, M, N, conn, p, granule_capacity, plain=False, host32=False):
        self.M, self.N, self.MN = M, N, M * N
        self.conn = conn
        self.p = p
        self.plain = plain  # extwinnow: area memory and record position 4 are areas
        # areawinnow32: lists of M*N/4 entries, records (area, change, level,
        # members), no area memory, a larger neighbour takes over the root
        self.host32 = host32
        MN = self.MN
        self.value = [0] * MN
        self.flags = [0] * MN
        self.root = [0] * MN
        self.next = [0] * MN
        self.bnd = [0] * MN
        self.last_area = [0.0] * MN
        self.step = {UP: -1, DOWN: 1, LEFT: -M, RIGHT: M,
                     UPLEFT: -M - 1, UPRIGHT: M - 1, DOWNLEFT: 1 - M, DOWNRIGHT: M + 1}
        self.bits = [d for d, _, _ in DIRECTIONS[:conn]]
        self.rset = AdjacentRegionSet()
        # slots of a list; the last one carries the end-of-capacity mark
        slots = MN // 4 + 1 if host32 else MN
        self.minima = ExtremumList(slots, "Out of space for list of minima")
        self.maxima = ExtremumList(slots, "Out of space for list of maxima")
        # what the checks want to know about a run: root takeovers, and
        # neighbours left out of a merge because a candidate set was full
        self.takeovers = 0
        self.shared_roots = 0
        self.candidates_refused = 0
        self.merged_root = None
        self.minArea = 0
        self.maxArea = 0
        # granule list
        self.granule_capacity = granule_capacity
        self.granules_active = False
        self.granules = []          # records of the current step
        self.granule_pos = 0
        self.granule_count = 0
        self.label(img)

    # --- regions -----------------------------------------------------------

    def root_of(self, n):
        return n if self.root[n] < 0 else self.root[n]

    def label(self, img):
        M, N, conn = self.M, self.N, self.conn
        mask = ARRIVAL_MASK[conn]
        dstep = {d: (dr, dc) for d, dr, dc in DIRECTIONS}
        forward = [DOWN, RIGHT] + ([UPRIGHT, DOWNRIGHT] if conn == 8 else [])
        backward = [UP, LEFT] + ([UPLEFT, DOWNLEFT] if conn == 8 else [])
        value, flags, root, nxt, bnd = self.value, self.flags, self.root, self.next, self.bnd
        for s in range(self.MN):
            if bnd[s] != 0:
                continue
            v = img[s]
            root[s] = s
            bnd[s] = 1
            value[s] = v
            tail = s
            r, c = s % M, s // M
            nf = 0
            for d in forward:
                rr, cc = r + dstep[d][0], c + dstep[d][1]
                if 0 <= rr < M and 0 <= cc < N:
                    n = rr + M * cc
                    if img[n] == v:
                        nxt[tail] = n
                        tail = n
                        flags[n] = d
                        bnd[n] = rr * 4096 + cc + 1
                    else:
                        nf |= d
            for d in backward:
                rr, cc = r + dstep[d][0], c + dstep[d][1]
                if 0 <= rr < M and 0 <= cc < N and img[rr + M * cc] != v:
                    nf |= d
            nxt[tail] = -1
            flags[s] = nf
            e = nxt[s]
            while e != -1:
                root[e] = s
                packed = bnd[e]
                r, c = packed >> 12, (packed & 4095) - 1
                arrival = flags[e]
                nf = 0
                for d, dr, dc in DIRECTIONS[:conn]:
                    if not (arrival & mask[d]):
                        continue
                    rr, cc = r + dr, c + dc
                    if not (0 <= rr < M and 0 <= cc < N):
                        continue
                    n = rr + M * cc
                    if img[n] != v:
                        nf |= d
                    elif bnd[n] == 0:
                        nxt[tail] = n
                        tail = n
                        flags[n] = d
                        bnd[n] = rr * 4096 + cc + 1
                nxt[tail] = -1
                flags[e] = nf
                e = nxt[e]

    def collect_extrema(self, skip):
        value, flags, root, nxt, bnd = self.value, self.flags, self.root, self.next, self.bnd
        for k in range(self.MN):
            if root[k] != k:
                continue
            if nxt[k] == -1 and skip == 'm':
                root[k] = -1
                bnd[k] = -1
                continue
            self.rset.clear()
            v = value[k]
            kinds = 0
            count = 0
            last_boundary = k
            e = k
            while e != -1:
                count += 1
                nf = 0
                for d in self.bits:
                    if flags[e] & d:
                        r = self.root_of(e + self.step[d])
                        if self.rset.insert(r):
                            nf |= d
                            kinds |= 2 if value[r] > v else 1
                if e != k and nf != 0:
                    bnd[last_boundary] = e
                    last_boundary = e
                flags[e] = nf
                e = nxt[e]
            root[k] = -count
            bnd[last_boundary] = -1
            if kinds == 2:
                self.minima.add(k)
                if self.minArea == 0 or count < self.minArea:
                    self.minArea = count
            elif kinds == 1:
                self.maxima.add(k)
                if self.maxArea == 0 or count < self.maxArea:
                    self.maxArea = count

    # --- merging -----------------------------------------------------------

    def merge_extremum(self, X):
        value, flags, root, nxt, bnd = self.value, self.flags, self.root, self.next, self.bnd
        v = value[X]
        self.rset.clear()
        self.rset.insert(X)
        # no value yet on either side (the sentinels one above and one below
        # every value of the type)
        hmin, higher = None, []
        lmax, lower = None, []
        last_kept = None
        e = X
        while e != -1:
            remaining = flags[e]
            for d in self.bits:
                if not (flags[e] & d):
                    continue
                r = self.root_of(e + self.step[d])
                if self.rset.insert(r) == 0:
                    remaining &= ~d
                    continue
                w = value[r]
                if w > v:
                    if hmin is None or w < hmin:
                        hmin, higher = w, [r]
                    elif w == hmin and len(higher) < CANDIDATE_CAPACITY:
                        higher.append(r)
                    elif w == hmin:
                        self.candidates_refused += 1
                else:
                    if lmax is None or w > lmax:
                        lmax, lower = w, [r]
                    elif w == lmax and len(lower) < CANDIDATE_CAPACITY:
                        lower.append(r)
                    elif w == lmax:
                        self.candidates_refused += 1
            if remaining != 0 or e == X:
                flags[e] = remaining
                last_kept = e
            else:
                bnd[last_kept] = bnd[e]
            e = bnd[e]
        if higher and lower and lmax != v:
            return 0
        if lower:
            new_value, S = lmax, lower
        elif higher:
            new_value, S = hmin, higher
        else:
            raise AssertionError("merge of a region without neighbours")
        area_x = -root[X]
        value[X] = new_value
        absorbed = sum(-root[r] for r in S)
        if self.granules_active and new_value != v:
            members = []
            m = X
            while m != -1:
                members.append(m)
                m = nxt[m]
            if self.host32:
                record = [area_x, v - new_value, v] + members
            else:
                ratio = area_x if self.plain else (100 * absorbed) // area_x
                record = [area_x, v - new_value, v, absorbed, ratio, X] + members
            if self.granule_pos + len(record) > self.granule_capacity - 4:
                raise SieveError("Out of space for list of granules")
            self.granule_count += 1
            self.granules.append(record)
            self.granule_pos += len(record)
        if self.host32:
            pass  # no area memory
        elif self.plain:
            self.last_area[X] = area_x + absorbed
        else:
            self.last_area[X] = self.p * self.last_area[X] + (1 - self.p) * area_x + absorbed
        # Y is the merged region's root; in areawinnow32 a neighbour larger
        # than the region built so far becomes the root instead.
        Y = X
        for i, r in enumerate(S):
            if self.host32 and -root[r] > -root[Y]:
                self.takeovers += 1
                root[r] += root[Y]
                m = Y
                last_member = Y
                while m != -1:
                    root[m] = r
                    last_member = m
                    m = nxt[m]
                # r, Y ... last member of Y, then r's old second member ...
                nxt[last_member] = nxt[r]
                nxt[r] = Y
                # r, Y ... last kept element, then r's old second boundary element ...
                bnd[last_kept] = bnd[r]
                bnd[r] = Y
                b = r
                while bnd[b] != -1:
                    b = bnd[b]
                last_kept = b
                Y = r
                continue
            root[Y] += root[r]
            m = r
            last_member = r
            while m != -1:
                root[m] = Y
                last_member = m
                m = nxt[m]
            nxt[last_member] = nxt[Y]
            nxt[Y] = r
            bnd[last_kept] = r
            if i < len(S) - 1:
                b = r
                while bnd[b] != -1:
                    b = bnd[b]
                last_kept = b
        self.merged_root = Y
        return -root[Y]

    def sieve_pass(self, h, f):
        walks = []  # [list, cursor, predecessor, which]
        if f != 'o' and self.minArea == h:
            self.minArea = 0
            walks.append([self.minima, None, None, 'min'])
        if f != 'c' and self.maxArea == h:
            self.maxArea = 0
            walks.append([self.maxima, None, None, 'max'])
        for w in walks:
            lst = w[0]
            if lst.root[0] < 0:
                w[1], w[2] = lst.next[0], 0
            else:
                w[1], w[2] = 0, None
        while True:
            live = [w for w in walks if w[1] != -1]
            if not live:
                break
            if len(live) == 2:
                wmin, wmax = live  # minima walk was appended first
                w = wmin if wmin[0].root[wmin[1]] <= wmax[0].root[wmax[1]] else wmax
            else:
                w = live[0]
            lst, s = w[0], w[1]
            r = lst.root[s]
            a = -self.root[r]
            remove = False
            if a > h:
                x = a
                w[2] = s
            elif a > 0:
                x = self.merge_extremum(r)
                if x > 0:
                    # the entry names the merged region's root (another
                    # one after a takeover)
                    lst.root[s] = self.merged_root
                    w[2] = s
                    if self.merged_root != r and self._names_elsewhere(self.merged_root, lst, s):
                        self.shared_roots += 1
                else:
                    remove = True
            else:
                x = a
                remove = True
            if remove:
                if w[2] is not None:
                    lst.next[w[2]] = lst.next[s]
                else:
                    lst.root[s] = -1
                    w[2] = s
            if x > 0:
                if w[3] == 'min':
                    if x < self.minArea or self.minArea == 0:
                        self.minArea = x
                else:
                    if x < self.maxArea or self.maxArea == 0:
                        self.maxArea = x
            w[1] = lst.next[s]

    def _names_elsewhere(self, root, lst, s):
        """Whether an entry of either list other than lst's entry s, still
        linked in, names root."""
        for other in (self.minima, self.maxima):
            k = other.next[0] if other.count and other.root[0] < 0 else (0 if other.count else -1)
            while k != -1:
                if other.root[k] == root and not (other is lst and k == s):
                    return True
                k = other.next[k]
        return False

    # --- outputs -----------------------------------------------------------

    def region_image(self):
        return [self.value[self.root_of(k)] for k in range(self.MN)]

    def dump(self):
        def link(f):
            return f + 1 if f >= 0 else f - 1
        row = lambda vals: np.array(vals, dtype=np.float64).reshape(1, self.MN)
        return {
            "value": row(self.value),
            "AdjacencyFlags": row(self.flags),
            "root_PicElementPtr": row([f + 1 if f >= 0 else f for f in self.root]),
            "next_PicElementPtr": row([link(f) for f in self.next]),
            "OffsetToNextBoundaryPicElementPtr": row([link(f) for f in self.bnd]),
            "last_area": row(self.last_area),
        }

    def granule_struct(self):
        K = self.granule_count
        recs = self.granules
        row = lambda pos: np.array([float(g[pos]) for g in recs], dtype=np.float64).reshape(1, K)
        if self.host32:
            return {
                "area": row(0),
                "value": row(1),
                "level": row(2),
                "pels": [np.array([m + 1 for m in g[3:]], dtype=np.int32).reshape(1, g[0])
                         for g in recs],
            }
        return {
            "Number": np.array([[float(K)]]),
            "area": row(0),
            "value": row(1),
            "level": row(2),
            "deltaArea": row(3),
            "last_area": row(4),
            "root": row(5),
            "PictureElement": [np.array([m + 1 for m in g[6:]], dtype=np.int32).reshape(1, g[0])
                               for g in recs],
        }


def flatten_granules(d, M, N, conn, outlines):
    """Flattens each same-sign connected component of d to its peak."""
    MN = M * N
    next_elem = [-1] * MN    # -1: not yet visited / end of chain
    mark = [0] * MN
    visited_tail = [False] * MN
    dirs = DIRECTIONS[:conn]
    for s in range(MN):
        if d[s] == 0 or next_elem[s] != -1 or visited_tail[s]:
            continue
        positive = d[s] > 0
        peak = d[s]
        tail = s
        e = s
        while e != -1:
            r, c = e % M, e // M
            for _, dr, dc in dirs:
                rr, cc = r + dr, c + dc
                if not (0 <= rr < M and 0 <= cc < N):
                    continue
                n = rr + M * cc
                w = d[n]
                if (w <= 0) if positive else (w >= 0):
                    mark[e] = 1
                elif next_elem[n] == -1 and not visited_tail[n] and n != tail:
                    next_elem[tail] = n
                    tail = n
                    peak = max(peak, w) if positive else min(peak, w)
            e = next_elem[e]
        e = s
        while e != -1:
            if outlines:
                d[e] = peak if mark[e] else 0
            else:
                d[e] = peak
            e = next_elem[e]
        visited_tail[tail] = True
    return d


class Chars:
    """A char array argument: its text (in element order) and its shape."""

    def __init__(self, text, shape=None):
        self.text = text
        self.shape = shape if shape is not None else (1 if text else 0, len(text))


def _is_char(a):
    return isinstance(a, (Chars, str))


def _chars(a):
    return a.text if isinstance(a, Chars) else a


def _is_double(a):
    return isinstance(a, np.ndarray) and a.dtype == np.float64


def _is_complex(a):
    return isinstance(a, np.ndarray) and np.iscomplexobj(a)


def _trunc(x):
    return int(math.trunc(x))


def areawinnow(nargout, *args):
    """Returns a dict slot -> output, or raises SieveError with the message."""
    planar = _planar_inputs(nargout, args)
    p = 0.0
    if len(args) >= 7:
        if not _is_double(args[6]):
            raise SieveError("proportionOldArea must be DOUBLE scalar")
        p = float(args[6].flatten(order='F')[0].real)
        if not (0 <= p < 1):
            raise SieveError("proportionOldArea must be in range 0=<MaxAreaVariation<1")
    return run_schedule(_image_values(args[0]), *planar, p, cls=_value_class(args[0]))


def extwinnow(nargout, *args):
    """extwinnow: the parameters [levels ratio minarea p4 p5] are checked
    (as doubles, NaN outside every range) and not used; area memory plain."""
    planar = _planar_inputs(nargout, args)
    if len(args) >= 7:
        if not _is_double(args[6]):
            raise SieveError("Extrema parameters must be DOUBLE scalar (up to 5 element vector)")
        v = [float(x) for x in args[6].flatten(order='F').real]
        if v and not (2 <= v[0] < 256):
            raise SieveError("levels must be in range 2=<levels<256")
        if len(v) >= 2 and not (v[1] >= 0):
            raise SieveError("ratio must be in range 0=<ratio")
        if len(v) >= 3 and not (v[2] >= 0):
            raise SieveError("minarea must be in range 0<minarea")
    return run_schedule(_image_values(args[0]), *planar, 0.0, plain=True, cls=_value_class(args[0]))


def areawinnow32(nargout, *args, info=None):
    """areawinnow32: at most six inputs, no type 'v'. With a dict as info,
    fills in "takeovers" (how often a larger neighbour took over the root),
    "shared_roots" (how many of them left a second linked list entry naming
    the new root: the region that took over had an entry of its own),
    "candidates_refused" (neighbours left out of a merge because a
    candidate set was full) and "granule_integers" (the granule list's
    write position) of the call, also when it ends in an error."""
    if len(args) < 2 or len(args) > 6:
        raise SieveError("Wrong number of input arguments")
    planar = _planar_inputs(nargout, args, TYPES32, "Output type must by 'l','b','f', 'e' or 'g'", wide=False)
    return run_schedule(_image_values(args[0]), *planar, 0.0, host32=True, info=info)


WIDE_CLASSES = (np.uint16, np.float32)


def _planar_inputs(nargout, args, types=TYPES,
                   type_message="Output type must by 'l','b','f', 'e', 'v' or 'g'", wide=True):
    """Checks inputs 1 to 6; gives (M, N, mesh, filt, slot, typ, conn)."""
    nin = len(args)
    if nin < 2 or nin > 7:
        raise SieveError("Wrong number of input arguments")
    for a in args[:-1]:
        if _is_complex(a):
            raise SieveError("Input arguments must be REAL")
    image = args[0]
    classes = (np.uint8, np.float64) + (WIDE_CLASSES if wide else ())
    if not (isinstance(image, np.ndarray) and image.dtype in classes):
        raise SieveError("Input image must be DOUBLE or UINT8 array")
    M = image.shape[0]
    N = int(np.prod(image.shape[1:]))
    if M > 2048 or N > 2048:
        raise SieveError("Input image exceeds maximum allowed dimensions")
    meshes = args[1]
    if not _is_double(meshes):
        raise SieveError("Meshes must be DOUBLE vector")
    mesh_values = meshes.flatten(order='F').real
    L = mesh_values.size
    if L > 256:
        raise SieveError("Meshes vector exceeds maximum allowed length")
    filt_text = None
    if nin >= 3:
        if not _is_char(args[2]):
            raise SieveError("Filter types must be CHAR vector")
        filt_text = _chars(args[2])
        if len(filt_text) != L:
            raise SieveError("Filter types length is invalid")
    slot_values = None
    if nin >= 4:
        if not _is_double(args[3]):
            raise SieveError("Output indices must be DOUBLE vector")
        slot_values = args[3].flatten(order='F').real
        if slot_values.size != L:
            raise SieveError("Output indices length is invalid")
    mesh, filt, slot = [], [], []
    for i in range(L):
        m = _trunc(mesh_values[i])
        if m < 0:
            raise SieveError("Meshes must be positive")
        f = filt_text[i] if filt_text is not None else 'm'
        if f not in FILTERS:
            raise SieveError("Filter type must be 'm','o','c','M' or 'N'")
        if slot_values is not None:
            s = _trunc(slot_values[i])
        else:
            s = 1 if i == L - 1 else 0
        if s < 0 or (s > nargout and s > 1):
            raise SieveError("Output index is invalid")
        mesh.append(m)
        filt.append(f)
        slot.append(s)
    typ = 'l'
    if nin >= 5:
        if not _is_char(args[4]) or len(_chars(args[4])) != 1:
            raise SieveError("Output type must be CHAR scalar")
        typ = _chars(args[4])
        if typ not in types:
            raise SieveError(type_message)
    conn = 4
    if nin >= 6:
        if not _is_double(args[5]):
            raise SieveError("Connectivity must be DOUBLE scalar")
        conn = _trunc(args[5].flatten(order='F')[0].real)
        if conn not in (4, 8):
            raise SieveError("Connectivity must be 4 or 8")
    return M, N, mesh, filt, slot, typ, conn


def _value_class(image):
    """The class of the values sieved: uint8 (also for doubles), uint16 or float32."""
    return image.dtype.type if image.dtype in WIDE_CLASSES else np.uint8


# The class of the differences of each value class.
DIFFERENCE_CLASS = {np.uint8: np.int16, np.uint16: np.int32, np.float32: np.float32}


def _image_values(image):
    """The image as a list of values in element order: bytes (doubles
    truncated), or the uint16 and single values themselves."""
    M = image.shape[0]
    N = int(np.prod(image.shape[1:]))
    flat = image.reshape(M, N, order='F').flatten(order='F')
    if image.dtype in (np.uint8, np.uint16):
        return [int(x) for x in flat]
    if image.dtype == np.float32:
        img = []
        for x in flat:
            if math.isnan(x):
                raise SieveError("Data must not contain NaN")
            img.append(float(x) + 0.0)  # -0 is +0
        return img
    img = []
    for x in flat.real:
        if math.isnan(x) or x <= -1 or x >= 256:
            raise SieveError("Data must be in range 0 to 255")
        img.append(_trunc(x))
    return img


def run_schedule(img, M, N, mesh, filt, slot, typ, conn, p, plain=False, host32=False, info=None, cls=np.uint8):
    MN = M * N
    L = len(mesh)
    if L == 0:
        # No step, no output: the call is accepted without building the
        # region graph, so no list limit can end it.
        if info is not None:
            info.update(takeovers=0, shared_roots=0, candidates_refused=0, granule_integers=0)
        return {}
    first_mesh = mesh[0] if L else 0
    first_slot = slot[0] if L else 0
    first_filter = filt[0] if L else None
    current = list(img) if typ in "bfe" else None
    run_prepass = not ((typ == 'g' and first_slot != 0) or first_mesh == 0)
    if run_prepass:
        codes = {'M': "oc", 'N': "co"}.get(first_filter, first_filter)
        for code in codes:
            prepass(img, M, N, conn, code)
    sieve = PlanarSieve(img, M, N, conn, p, (8 if host32 else 80) * MN, plain, host32)
    try:
        return _run_steps(sieve, img, M, N, mesh, filt, slot, typ, conn, run_prepass,
                          first_filter, current, cls)
    finally:
        if info is not None:
            info["takeovers"] = sieve.takeovers
            info["shared_roots"] = sieve.shared_roots
            info["candidates_refused"] = sieve.candidates_refused
            info["granule_integers"] = sieve.granule_pos


def _run_steps(sieve, img, M, N, mesh, filt, slot, typ, conn, run_prepass, first_filter, current, cls):
    MN = M * N
    L = len(mesh)
    outputs = {}
    sieve.collect_extrema(first_filter if run_prepass else None)
    previous = None
    for i in range(L):
        f = filt[i]
        if typ == 'g' and slot[i] != 0:
            sieve.granules_active = True
            sieve.granules = []
            sieve.granule_pos = 0
            sieve.granule_count = 0
        else:
            sieve.granules_active = False
        guard = 0
        while True:
            if f == 'o':
                h = sieve.maxArea
            elif f == 'c':
                h = sieve.minArea
            else:
                h = sieve.minArea if sieve.minArea < sieve.maxArea else sieve.maxArea
            if h <= 0 or h > mesh[i] or h >= MN:
                break
            if f == 'M':
                sieve.sieve_pass(h, 'o')
                sieve.sieve_pass(h, 'c')
            elif f == 'N':
                sieve.sieve_pass(h, 'c')
                sieve.sieve_pass(h, 'o')
            else:
                sieve.sieve_pass(h, f)
            guard += 1
            if guard > 4 * MN + 16:
                raise AssertionError("sieve step does not end")
        if current is not None:
            previous, current = current, sieve.region_image()
        if slot[i] > 0:
            outputs[slot[i]] = write_output(typ, sieve, previous, current, M, N, conn, cls)
    return outputs


def _to_matrix(vals, M, N, dtype):
    return np.array(vals, dtype=dtype).reshape(N, M).T.copy() if M * N else np.zeros((M, N), dtype)


def write_output(typ, sieve, previous, current, M, N, conn, cls=np.uint8):
    if typ == 'l':
        return _to_matrix(sieve.region_image(), M, N, cls)
    if typ in "bfe":
        if cls == np.float32:  # the difference rounded to single, as single arithmetic does
            with np.errstate(invalid="ignore"):  # Inf - Inf is NaN
                d = [float(np.float32(a) - np.float32(b)) for a, b in zip(previous, current)]
        else:
            d = [a - b for a, b in zip(previous, current)]
        if typ != 'b':
            flatten_granules(d, M, N, conn, typ == 'e')
        return _to_matrix(d, M, N, DIFFERENCE_CLASS[cls])
    if typ == 'g':
        return sieve.granule_struct()
    return sieve.dump()


# --- self-check on the documented examples --------------------------------

def _self_check():
    D = lambda *v: np.array([list(v)], dtype=np.float64)

    # 5 x 5 image of 100 with 200 at the centre: one granule record.
    img = np.full((5, 5), 100, np.uint8)
    img[2, 2] = 200
    g = areawinnow(1, img, D(1), 'o', D(1), 'g')[1]
    assert g["Number"][0, 0] == 1
    assert [g[f][0, 0] for f in ("area", "value", "level", "deltaArea", "last_area", "root")] \
        == [1, 100, 200, 24, 2400, 12], g
    assert g["PictureElement"][0].tolist() == [[13]]
    out = areawinnow(1, img, D(1), 'o', D(1), 'l')[1]
    assert (out == 100).all()
    # extwinnow: record position 4 is the area; the merged area is remembered.
    g = extwinnow(1, img, D(1), 'o', D(1), 'g', D(4), D(10, 0.5, 20, 3, 7))[1]
    assert [g[f][0, 0] for f in ("area", "deltaArea", "last_area")] == [1, 24, 1], g
    v = extwinnow(1, img, D(0, 1), 'mo', D(0, 1), 'v')[1]
    assert v["last_area"][0, 12] == 25, v
    for params, message in ((D(1), "levels"), (D(10, -1), "ratio"), (D(10, 0, -5), "minarea")):
        try:
            extwinnow(1, img, D(1), 'o', D(1), 'l', D(4), params)
            raise AssertionError("accepted %r" % params)
        except SieveError as err:
            assert str(err).startswith(message), err

    # 1 x 3 [5 9 5], no pre-pass (first mesh 0), pass at h = 1 with 'm'.
    img = np.array([[5, 9, 5]], np.uint8)
    s = PlanarSieve([5, 9, 5], 1, 3, 4, 0.0, 0)
    s.collect_extrema(None)
    assert s.minima.root[:s.minima.count] == [0, 2] and s.maxima.root[:s.maxima.count] == [1]
    assert s.minArea == 1 and s.maxArea == 1
    s.sieve_pass(1, 'm')
    assert s.region_image() == [9, 9, 9]
    assert s.minima.next[0] == 1 and s.maxima.root[0] == -1
    out = areawinnow(1, img, D(0, 1), 'mm', D(0, 1), 'l')[1]
    assert out.tolist() == [[9, 9, 9]]

    # Constant image, mesh 0, type 'v'.
    M, N = 3, 4
    v = areawinnow(1, np.full((M, N), 7.0), D(0), 'm', D(1), 'v')[1]
    assert v["root_PicElementPtr"][0, 0] == -M * N
    assert (v["root_PicElementPtr"][0, 1:] == 1).all()
    assert (v["AdjacencyFlags"] == 0).all()
    assert v["value"][0, 0] == 7 and (v["value"][0, 1:] == 0).all()
    nxt = v["next_PicElementPtr"][0]
    seen, k = [], 1
    while k > 0:
        seen.append(k)
        k = int(nxt[k - 1])
    assert sorted(seen) == list(range(1, M * N + 1)) and k == -2
    # breadth-first from the top-left pixel
    assert seen[:3] == [1, 2, 1 + M]

    # [3 7] with mesh 1 and 'm' becomes flat: through the pre-pass, and at
    # the region level (first mesh 0), where the minimum and the maximum
    # both have area 1 and the minimum, first in the walk, is raised.
    out = areawinnow(1, np.array([[3.0, 7.0]]), D(1))[1]
    assert out.tolist() == [[7, 7]]
    s = PlanarSieve([3, 7], 1, 2, 4, 0.0, 0)
    s.collect_extrema(None)
    assert (s.minArea, s.maxArea) == (1, 1)
    out = areawinnow(1, np.array([[3.0, 7.0]]), D(0, 1), 'mm', D(0, 1))[1]
    assert out.tolist() == [[7, 7]]

    # A 1 x 1 image is returned unchanged.
    assert areawinnow(1, np.array([[42.0]]), D(5))[1].tolist() == [[42]]

    # Band-pass over two steps: input - step 0, step 0 - step 1.
    img = np.array([[1, 5, 1, 2, 2, 9, 9, 9]], np.uint8)
    o = areawinnow(2, img, D(1, 2), 'mm', D(1, 2), 'b')
    l0 = areawinnow(1, img, D(1), 'm', D(1), 'l')[1].astype(int)
    l1 = areawinnow(1, img, D(1, 2), 'mm', D(0, 1), 'l')[1].astype(int)
    assert (o[1] == img.astype(int) - l0).all() and (o[2] == l0 - l1).all()

    # 'f' and 'e' on hand-made differences.
    d = flatten_granules([5, 8, 0, -3], 1, 4, 4, False)
    assert d == [8, 8, 0, -3]
    d = flatten_granules([5, 8, -3], 1, 3, 4, False)
    assert d == [8, 8, -3]
    g3 = [0] * 25
    for r in range(1, 4):
        for c in range(1, 4):
            g3[r + 5 * c] = 4
    e = flatten_granules(list(g3), 5, 5, 4, True)
    assert e[2 + 5 * 2] == 0 and sum(1 for x in e if x == 4) == 8
    e = flatten_granules([4, 4, 4, 4, 4, 4, 0, 0, 0], 3, 3, 4, True)
    assert e[0] == 0 and e[3] == 4  # element 0 touches only granule elements

    # Empty image, pixel errors.
    for t, cls in (('l', np.uint8), ('b', np.int16)):
        o = areawinnow(1, np.zeros((0, 3)), D(1), 'm', D(1), t)[1]
        assert o.shape == (0, 3) and o.dtype == cls
    for bad in (np.nan, -1.0, 256.0):
        try:
            areawinnow(1, np.array([[1.0, bad]]), D(1))
            raise AssertionError("accepted %r" % bad)
        except SieveError as err:
            assert str(err) == "Data must be in range 0 to 255"
    assert areawinnow(1, np.array([[255.5, -0.9]]), D(0))[1].tolist() == [[255, 0]]
    _self_check_host32(D)
    print("areawinnow_ref self-check passed")


def _members(s, root):
    out, m = [], root
    while m != -1:
        out.append(m)
        m = s.next[m]
    return out


def _boundary(s, root):
    out, b = [], root
    while b != -1:
        out.append(b)
        b = s.bnd[b]
    return out


def _self_check_host32(D):
    def fails(message, *args):
        try:
            areawinnow32(1, *args)
        except SieveError as err:
            assert str(err) == message, err
            return
        raise AssertionError("accepted %r" % (args,))

    img = np.full((5, 5), 100, np.uint8)
    img[2, 2] = 200
    info = {}
    g = areawinnow32(1, img, D(1), 'o', D(1), 'g', info=info)[1]
    assert list(g) == ["area", "value", "level", "pels"]
    assert [g[f].tolist() for f in ("area", "value", "level")] == [[[1]], [[100]], [[200]]], g
    assert g["pels"][0].tolist() == [[13]]
    assert info["takeovers"] == 1 and info["granule_integers"] == 4
    assert (areawinnow32(1, img, D(1), 'o', D(1), 'l')[1] == 100).all()
    fails("Wrong number of input arguments", img, D(1), 'o', D(1), 'l', D(4), D(0))
    fails("Output type must by 'l','b','f', 'e' or 'g'", img, D(1), 'o', D(1), 'v')
    # lists of M*N/4 entries: none at all below four pixels
    fails("Out of space for list of minima", np.array([[3.0, 7.0]]), D(0))
    fails("Out of space for list of maxima", np.array([[7.0, 3.0]]), D(0))
    assert areawinnow32(1, np.array([[42.0]]), D(5))[1].tolist() == [[42]]
    # without meshes nothing is built, so nothing overflows
    assert areawinnow32(0, np.array([[3.0, 7.0]]), np.zeros((1, 0))) == {}
    # 2 x 2 [10 20; 20 10]: one minimum, then the second maximum overflows
    # (connectivity 4); two regions with connectivity 8
    chess = np.array([[10, 20], [20, 10]], np.uint8)
    fails("Out of space for list of maxima", chess, D(0), 'm', D(1), 'l', D(4))
    assert areawinnow32(1, chess, D(0), 'm', D(1), 'l', D(8))[1].tolist() == chess.tolist()

    # A single-pixel maximum between a region of 1 and one of 6: the first
    # joins, the second takes over; member list 2, 1, 0, 3 ...; boundary 2, 1, 0.
    s = PlanarSieve([5, 9, 5, 5, 5, 5, 5, 5], 1, 8, 4, 0.0, 64, host32=True)
    s.collect_extrema(None)
    assert s.minima.root[:s.minima.count] == [0, 2] and s.maxima.root[:1] == [1]
    s.sieve_pass(1, 'o')
    assert s.takeovers == 1 and s.root[2] == -8 and s.root[:2] == [2, 2]
    assert _members(s, 2) == [2, 1, 0, 3, 4, 5, 6, 7] and _boundary(s, 2) == [2, 1, 0]
    assert s.maxima.root[0] == 2 and s.region_image() == [5] * 8
    # Two takeovers in one merge: areas 2 and then 6 beat 1 and then 3.
    s = PlanarSieve([5, 5, 9, 5, 5, 5, 5, 5, 5], 1, 9, 4, 0.0, 72, host32=True)
    s.collect_extrema(None)
    s.sieve_pass(1, 'o')
    assert s.takeovers == 2 and s.root[3] == -9
    assert _members(s, 3) == [3, 0, 2, 1, 4, 5, 6, 7, 8] and _boundary(s, 3) == [3, 0, 2, 1]
    assert s.maxima.root[0] == 3
    # The granule list holds 8*M*N integers, the last four its end mark: a
    # ramp into a plateau, 17 records of 3 + area integers, fills 1 x 26
    # exactly (204 = 8*26 - 4).
    ramp = np.array([list(range(17)) + [17] * 9], np.float64)
    info = {}
    g = areawinnow32(1, ramp, D(17), 'c', D(1), 'g', info=info)[1]
    assert g["area"].tolist() == [list(range(1, 18))] and info["granule_integers"] == 204
    fails("Out of space for list of granules", ramp[:, :25], D(17), 'c', D(1), 'g')


if __name__ == "__main__":
    _self_check()
