# SPDX-License-Identifier: BSD-3-Clause
"""A plain, slow re-implementation of volwinnow from its documented
behaviour, for comparisons on small volumes: the single-voxel pre-pass,
the breadth-first labelling with packed coordinates, the list building
with flag pruning, the bucketed neighbour-root set (grown when a bucket
fills), the schedule, the merge step with its candidate lists of 10000
roots, and the outputs 'l', 'b' and 'f'.

volwinnow(vol, M, N, D, G, meshes, filters, slots, otype, nout) returns the
list of nout output arrays (M x N*D, float, None where nothing was written).
Arguments must already be valid (the module's checks are not repeated).
"""

import numpy as np

ROW_UP, ROW_DOWN, COL_LEFT, COL_RIGHT, SLICE_PREV, SLICE_NEXT = 1, 2, 4, 8, 16, 32
BITS = (1, 2, 4, 8, 16, 32)
CANDIDATES = 10000


class NeighbourRootSet:
    """64 buckets of slots; small mode (volume < 50) uses 16 of them."""

    def __init__(self, slots=50000):
        self.slots = slots
        self.buckets = [[] for _ in range(64)]
        self.small = True

    @staticmethod
    def bucket(k, small):
        if small:
            return (k & 3) | ((k >> 6) & 12)
        return (k & 15) | ((k >> 4) & 48)

    def reset(self, volume):
        self.small = volume < 50
        for b in range(16 if self.small else 64):
            self.buckets[b] = []

    def insert(self, k, volume):
        b = self.buckets[self.bucket(k, volume < 50)]
        if k in b:
            return 0
        b.append(k)  # a full bucket grows instead of overflowing
        return 1


class Volume:
    def __init__(self, vol, M, N, D, G):
        self.M, self.N, self.D, self.G = M, N, D, G
        self.MN = M * N
        self.total = M * N * D
        # values kept exact: integers, or the floats of a single volume (-0 as +0)
        flat = np.asarray(vol).reshape(-1, order='F')
        if flat.dtype.kind == 'f':
            self.w = [float(x) + 0.0 for x in flat]
        else:
            self.w = [int(x) for x in flat]
        T = self.total
        self.value = [0] * T
        self.flags = [0] * T
        self.root = [0] * T
        self.member = [0] * T
        self.boundary = [0] * T
        self.steps = {1: -1, 2: 1, 4: -M, 8: M, 16: -self.MN, 32: self.MN}
        self.seen = NeighbourRootSet()
        self.minima, self.maxima = [], []
        self.small_min = self.small_max = 0

    def coords(self, k):
        return k % self.M, (k // self.M) % self.N, k // self.MN

    def exists(self, k, bit):
        r, c, s = self.coords(k)
        return {1: r > 0, 2: r < self.M - 1, 4: c > 0, 8: c < self.N - 1,
                16: s > 0, 32: s < self.D - 1}[bit]

    def neighbours(self, k):
        return [(b, k + self.steps[b]) for b in BITS if self.exists(k, b)]

    # ---- pre-pass ------------------------------------------------------------
    def prepass(self, code):
        w = self.w
        for k in range(self.total):
            nb = [w[n] for _, n in self.neighbours(k)]
            if not nb:
                continue
            v = w[k]
            if code != ord('c') and all(u < v for u in nb):
                w[k] = max(nb)
                continue
            if code != ord('o') and all(u > v for u in nb):
                w[k] = min(nb)

    # ---- labelling -------------------------------------------------------------
    def packed(self, k):
        r, c, s = self.coords(k)
        return (c + 1) | (r << 12) | (s << 23)

    def label(self):
        w, G = self.w, self.G
        skip = {2: 1, 1: 2, 8: 4, 4: 8, 32: 16}
        for seed in range(self.total):
            if self.boundary[seed] != 0:
                continue
            v = w[seed]
            self.boundary[seed] = 1
            self.value[seed] = v
            count = 1
            queue = [seed]
            arrival = {seed: 0}
            fl = 0
            for bit in (2, 8, 32):
                if self.exists(seed, bit):
                    n = seed + self.steps[bit]
                    if w[n] == v:
                        queue.append(n)
                        arrival[n] = bit
                        self.boundary[n] = self.packed(n)
                        if bit == 32:
                            count += G
                    else:
                        fl |= bit
            for bit in (1, 4, 16):
                if self.exists(seed, bit) and w[seed + self.steps[bit]] != v:
                    fl |= bit
            self.flags[seed] = fl
            qi = 1
            while qi < len(queue):
                q = queue[qi]
                qi += 1
                self.root[q] = seed
                count += 1
                fl = 0
                for bit in BITS:
                    if not self.exists(q, bit):
                        continue
                    n = q + self.steps[bit]
                    if bit != 32 and skip.get(arrival[q]) == bit:
                        continue
                    if w[n] == v:
                        if self.boundary[n] == 0:
                            queue.append(n)
                            arrival[n] = bit
                            self.boundary[n] = self.packed(n)
                        if bit == 32:
                            count += G
                    else:
                        fl |= bit
                self.flags[q] = fl
            for a, b in zip(queue, queue[1:]):
                self.member[a] = b
            self.member[queue[-1]] = -1
            self.root[seed] = -count

    def root_of(self, n):
        return n if self.root[n] < 0 else self.root[n]

    # ---- list building -------------------------------------------------------
    def build_lists(self):
        self.small_min = self.small_max = 0
        for r in range(self.total):
            if self.root[r] >= 0:
                continue
            if self.member[r] == -1:
                self.root[r] = -1
                self.boundary[r] = -1
                continue
            vol = -self.root[r]
            self.seen.reset(vol)
            higher = lower = False
            blist = [r]
            x = r
            while x != -1:
                bits = self.flags[x]
                for bit in BITS:
                    if bits & bit:
                        n = self.root_of(x + self.steps[bit])
                        if self.seen.insert(n, vol):
                            if self.value[n] > self.value[r]:
                                higher = True
                            else:
                                lower = True
                        else:
                            bits &= ~bit
                self.flags[x] = bits
                if x != r and bits:
                    blist.append(x)
                x = self.member[x]
            for a, b in zip(blist, blist[1:]):
                self.boundary[a] = b
            self.boundary[blist[-1]] = -1
            if higher and not lower:
                self.minima.append([r, len(self.minima) + 1])
                if self.small_min == 0 or self.small_min > vol:
                    self.small_min = vol
            elif lower and not higher:
                self.maxima.append([r, len(self.maxima) + 1])
                if self.small_max == 0 or self.small_max > vol:
                    self.small_max = vol
        for lst in (self.minima, self.maxima):
            if lst:
                lst[-1][1] = -1

    # ---- merging ----------------------------------------------------------------
    def members(self, r):
        out, x = [], r
        while x != -1:
            out.append(x)
            x = self.member[x]
        return out

    def boundary_last(self, r):
        x = r
        while self.boundary[x] != -1:
            x = self.boundary[x]
        return x

    def merge(self, r):
        v = self.value[r]
        V0 = -self.root[r]
        self.seen.reset(V0)
        self.seen.insert(r, V0)
        best_lower, best_higher = None, None  # none met yet (one below / above every value)
        lower, higher = [], []
        x, prev, tail = r, None, r
        while x != -1:
            bits = self.flags[x]
            for bit in BITS:
                if not bits & bit:
                    continue
                n = self.root_of(x + self.steps[bit])
                if not self.seen.insert(n, V0):
                    bits &= ~bit
                    continue
                w = self.value[n]
                if w > v:
                    if best_higher is None or w < best_higher:
                        best_higher, higher = w, [n]
                    elif w == best_higher and len(higher) < CANDIDATES:
                        higher.append(n)
                else:
                    if best_lower is None or w > best_lower:
                        best_lower, lower = w, [n]
                    elif w == best_lower and len(lower) < CANDIDATES:
                        lower.append(n)
            self.flags[x] = bits
            nxt = self.boundary[x]
            if bits == 0 and x != r:
                self.boundary[prev] = nxt
            else:
                prev = x
                tail = x
            x = nxt
        if best_lower is not None and best_higher is not None and best_lower != v:
            return 0, None
        if best_lower is not None:
            targets, newv = lower, best_lower
        else:
            targets, newv = higher, best_higher
        if not targets:
            return 0, None
        self.value[r] = newv
        S = r
        for j, T in enumerate(targets):
            last = j == len(targets) - 1
            VS, VT = -self.root[S], -self.root[T]
            if VT > VS:
                sur, ab = T, S
            else:
                sur, ab = S, T
            vol = VS + VT
            if self.G != 0:
                pairs = 0
                abm = self.members(ab)
                for y in abm:
                    for bit in (16, 32):
                        if self.exists(y, bit) and self.root[y + self.steps[bit]] == sur:
                            pairs += 1
                for bit in (16, 32):
                    if self.exists(sur, bit):
                        z = sur + self.steps[bit]
                        if z == ab or self.root[z] == ab:
                            pairs += 1
                vol += self.G * pairs
            self.root[sur] = -vol
            abm = self.members(ab)
            for y in abm:
                self.root[y] = sur
            self.member[abm[-1]] = self.member[sur]
            self.member[sur] = ab
            if sur == S:
                self.boundary[tail] = T
                if not last:
                    tail = self.boundary_last(T)
            elif last:
                self.boundary[tail] = self.boundary[T]
                self.boundary[T] = S
            else:
                self.boundary[self.boundary_last(T)] = S
            S = sur
        return -self.root[S], S

    def walk_start(self, lst):
        if not lst:
            return None, -1
        if lst[0][0] == -1:
            return 0, lst[0][1]
        return None, 0

    def run_pass(self, g, F):
        walks = []
        if g != ord('o') and self.small_min == F:
            self.small_min = 0
            walks.append(['min', self.minima] + list(self.walk_start(self.minima)))
        if g != ord('c') and self.small_max == F:
            self.small_max = 0
            walks.append(['max', self.maxima] + list(self.walk_start(self.maxima)))
        while any(wk[3] != -1 for wk in walks):
            for wk in walks:
                kind, lst, prev, cur = wk
                if cur == -1:
                    continue
                e = lst[cur]
                V = -self.root[e[0]]
                keep = True
                if V > F:
                    pass
                elif V <= 0:
                    keep = False
                else:
                    nv, s = self.merge(e[0])
                    if nv > 0:
                        e[0], V = s, nv
                    else:
                        keep = False
                nxt = e[1]
                if not keep:
                    if prev is not None:
                        lst[prev][1] = e[1]
                    else:
                        e[0] = -1
                        prev = cur
                else:
                    prev = cur
                    if kind == 'min':
                        if self.small_min == 0 or self.small_min > V:
                            self.small_min = V
                    else:
                        if self.small_max == 0 or self.small_max > V:
                            self.small_max = V
                wk[2], wk[3] = prev, nxt

    def sieve_to(self, m, f):
        W = self.M * self.N * (self.D + self.G * (self.D - 1))
        while True:
            if f == ord('o'):
                F = self.small_max
            elif f == ord('c'):
                F = self.small_min
            else:
                F = min(self.small_min, self.small_max)
            if F < 1 or float(F) > m or F >= W:
                return
            if f == ord('M'):
                self.run_pass(ord('o'), F)
                self.run_pass(ord('c'), F)
            elif f == ord('N'):
                self.run_pass(ord('c'), F)
                self.run_pass(ord('o'), F)
            else:
                self.run_pass(f, F)

    def region_values(self):
        return np.array([self.value[k] if self.root[k] < 0 else self.value[self.root[k]]
                         for k in range(self.total)], dtype=np.float64)


def flatten(out, M, N, D):
    """The chain walk of the flattening, one 6-connected same-sign set at a time."""
    total = M * N * D
    d = out.reshape(-1, order='F')
    nxt = [None] * total  # coordinates of the next voxel in the chain, None: not visited
    def coord(k):
        return k % M, (k // M) % N, k // (M * N)
    def index(rcs):
        return rcs[0] + M * rcs[1] + M * N * rcs[2]
    def nbs(k):
        r, c, s = coord(k)
        cand = [(r > 0, k - 1), (r < M - 1, k + 1), (c > 0, k - M), (c < N - 1, k + M),
                (s > 0, k - M * N), (s < D - 1, k + M * N)]
        return [n for ok, n in cand if ok]
    for k in range(total):
        if d[k] == 0 or nxt[k] is not None:
            continue
        pos = d[k] > 0
        h = d[k]
        tail = centre = k
        while True:
            for n in nbs(centre):
                if (d[n] > 0 if pos else d[n] < 0) and nxt[n] is None and n != tail:
                    nxt[tail] = coord(n)
                    tail = n
                    h = max(h, d[n]) if pos else min(h, d[n])
            if nxt[centre] is None:
                break
            centre = index(nxt[centre])
        x = k
        while True:
            d[x] = h
            if x == tail:
                break
            x = index(nxt[x])
        nxt[tail] = (0, 0, 0)
    return d.reshape(out.shape, order='F')


def volwinnow(vol, M, N, D, G, meshes, filters, slots, otype, nout):
    """The outputs of a call (uint8, uint16 or single values; NaN refused)."""
    if np.asarray(vol).dtype.kind == 'f' and np.isnan(vol).any():
        raise ValueError("Data must not contain NaN")
    outs = [None] * max(nout, 1)
    if len(meshes) == 0:
        return outs
    V = Volume(vol, M, N, D, G)
    prev = np.array(V.w, dtype=np.float64)  # the input, before the pre-pass
    V.prepass(filters[0])
    V.label()
    V.build_lists()
    for i, m in enumerate(meshes):
        V.sieve_to(m, filters[i])
        k = slots[i]
        cur = V.region_values()
        if otype == 'l':
            if k > 0:
                outs[k - 1] = cur.reshape((M, N * D), order='F').astype(float)
            continue
        if k > 0:
            o = (prev - cur).reshape((M, N * D), order='F').astype(float)
            if otype == 'f':
                o = flatten(o, M, N, D)
            outs[k - 1] = o
        prev = cur
    return outs


if __name__ == "__main__":
    # Worked examples of the documentation.
    v = np.zeros((3, 3, 4), dtype=np.uint8)
    v[1, 1, 1:3] = 100
    o3 = volwinnow(v, 3, 3, 4, 2, [3], [ord('o')], [1], 'l', 1)[0]
    o4 = volwinnow(v, 3, 3, 4, 2, [4], [ord('o')], [1], 'l', 1)[0]
    assert o3.max() == 100 and o4.max() == 0
    v = np.full((4, 6, 4), 10, dtype=np.uint8)
    v[:, 3:, :] = 20
    v[1:3, 2:4, 1:3] = 200
    l = volwinnow(v, 4, 6, 4, 0, [8], [ord('o')], [1], 'l', 1)[0].reshape((4, 6, 4), order='F')
    assert sorted(set(l.ravel())) == [10, 20] and (l[:, :2, :] == 10).all() and l[1, 2, 1] == 20
    print("volwinnow_ref: self-check passed")
