# SPDX-License-Identifier: BSD-3-Clause
"""Compares areawinnow32 (the 32-bit host build) with areawinnow (the 64-bit
one) in Octave on the calls where the two must give the same outputs.

The builds differ in their list capacities, their granule records, the
area memory (which only the region dump shows, and areawinnow32 has no
dump) and in the merge step, where areawinnow32 lets a neighbour larger
than the region built so far take over the root and renames the list
entry of the merged extremum to that root. So two kinds of call qualify,
as the reference (areawinnow_ref.py) reports them:

  no takeover   areawinnow32 ends without error and no merge of the call
                had a takeover. Then both builds make the same merges in
                the same order: 'l', 'b', 'f' and 'e' are equal, and 'g'
                has the same rows ("pels" equal to "PictureElement").
  one list      no filter of the call is 'm', areawinnow32 ends without
                error, takeovers happen, but none leaves a second linked
                entry (in either list) naming the new root, and no merge
                left a neighbour out because its candidate set was full.
                'l', 'b', 'f' and 'e' are equal; 'g' has the same records
                in the same order, each member list the same set of pixels
                (in another order after a takeover).

Why "one list" holds: then every linked entry names the same region in
both builds (a renamed entry names the same pixels under another root),
an entry is stale in one build exactly when it is stale in the other (the
only way they part is a region that took over while it had an entry of
its own: that entry stays live in areawinnow32 and goes stale in
areawinnow, which is what the reference counts), and the merges of a
region depend on its neighbour set only, not on the order of its member
and boundary lists, as long as no candidate set is full. A pass with 'o',
'c', 'M' or 'N' walks one list at a time in list order, so both builds
merge the same regions in the same order. Filter 'm' walks both lists
together, ordered by the roots the entries name, and a renamed entry
changes that order, so 'm' does not qualify once a takeover happens;
neither do calls whose takeovers leave two entries naming one root
(areawinnow32 then also merges a region as an extremum of the other kind
from the entry that areawinnow drops, or merges it earlier in a pass).

The reference itself is held to the same expectation (its two builds on
the same calls), which checks this argument on every generated call.

Usage: /usr/bin/python3 compare_variants.py OCTAVE_MODULE_DIR [--cases N] [--seed S]
"""

import argparse
import os
import sys

import numpy as np

import areawinnow_ref as ref
from casegen import (D, ModuleFailure, as_host_image, host32_call, make_image, octave_call,
                     random_call, run_module)

IMAGE_OUTPUTS = "lbfe"


def filters_of(args):
    if len(args) < 3:
        return "m" * args[1].size
    f = args[2]
    return f.text if hasattr(f, "text") else f


def one_list_call(rng, max_side):
    """A call without filter 'm' on an image where small extrema sit next
    to larger regions (takeovers)."""
    M, N = (int(x) for x in rng.integers(3, max_side + 1, size=2))
    kind = ("levels", "fullrange", "smooth", "blocks")[rng.integers(0, 4)]
    img = as_host_image(rng, make_image(rng, kind, M, N))
    L = int(rng.integers(1, 4))
    meshes = np.sort(rng.integers(0, M * N + 2, size=L)).astype(np.float64)
    if rng.random() < 0.3:
        meshes = rng.permutation(meshes)
    nout = int(rng.integers(1, L + 1))
    slots = list(rng.integers(0, nout + 1, size=L))
    for k, i in enumerate(rng.permutation(L)[:nout]):
        slots[i] = k + 1
    typ = "lbfeg"[rng.integers(0, 5)]
    if rng.random() < 0.5:
        filters = "ocMN"[rng.integers(0, 4)] * L
    else:
        filters = "".join(rng.choice(list("ocMN"), size=L))
    args = [img, D(meshes), filters, D(slots), typ]
    if rng.random() < 0.6:
        args.append(np.array([[rng.choice([4.0, 8.0])]]))
    return args, nout


def qualify(args, nout):
    """'no takeover', 'one list' or None, from the reference's run of
    areawinnow32."""
    info = {}
    try:
        ref.areawinnow32(nout, *args, info=info)
    except ref.SieveError:
        return None
    if info["takeovers"] == 0:
        return "no takeover"
    if ('m' not in filters_of(args) and info["shared_roots"] == 0
            and info["candidates_refused"] == 0):
        return "one list"
    return None


def _field(g, name):
    """A field of a 'g' output as a plain value: from a reference dict or
    from the struct that scipy loaded."""
    if isinstance(g, dict):
        v = g[name]
        return [x.flatten().tolist() for x in v] if isinstance(v, list) else v.flatten().tolist()
    v = g[0, 0][name]
    if v.dtype == object:
        return [v[0, j].flatten().tolist() for j in range(v.shape[1])]
    return v.flatten().tolist()


def granule_rows(g, members):
    return list(zip(_field(g, "area"), _field(g, "value"), _field(g, "level"),
                    (tuple(m) for m in _field(g, members))))


def compare_pair(kind, typ, o32, o64):
    """None when the two outputs of one slot agree as `kind` requires."""
    if typ in IMAGE_OUTPUTS:
        if not (isinstance(o32, np.ndarray) and isinstance(o64, np.ndarray)
                and o32.dtype == o64.dtype and o32.shape == o64.shape and np.array_equal(o32, o64)):
            return "images differ:\n  areawinnow32 %s\n  areawinnow   %s" % (
                np.asarray(o32).tolist(), np.asarray(o64).tolist())
        return None
    r32 = granule_rows(o32, "pels")
    r64 = granule_rows(o64, "PictureElement")
    if kind == "one list":
        r32 = [(a, v, l, tuple(sorted(m))) for a, v, l, m in r32]
        r64 = [(a, v, l, tuple(sorted(m))) for a, v, l, m in r64]
    if r32 != r64:
        return "granules differ:\n  areawinnow32 %s\n  areawinnow   %s" % (r32, r64)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=800, help="qualifying calls of each kind")
    ap.add_argument("--seed", type=int, default=32)
    ap.add_argument("--max-side", type=int, default=12)
    ap.add_argument("--show", type=int, default=8)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--reference-only", action="store_true",
                    help="only hold the reference's two builds to the expectation")
    opt = ap.parse_args()
    rng = np.random.default_rng(opt.seed)
    calls, kinds = [], []
    want = {"no takeover": opt.cases, "one list": opt.cases}
    tries = 0
    while any(want.values()) and tries < 40 * opt.cases:
        tries += 1
        if tries % 2:
            args, nout = host32_call(rng, *random_call(rng, opt.max_side))
        else:
            args, nout = one_list_call(rng, opt.max_side)
        if len(args) > 6 or (len(args) >= 5 and args[4] == 'v'):
            continue
        kind = qualify(args, nout)
        if kind is None or not want[kind]:
            continue
        want[kind] -= 1
        calls.append((args, nout))
        kinds.append(kind)
    typ_of = lambda args: args[4] if len(args) >= 5 else 'l'

    bad_ref = []
    for i, ((args, nout), kind) in enumerate(zip(calls, kinds)):
        r32 = ref.areawinnow32(nout, *args)
        r64 = ref.areawinnow(nout, *args)
        for k in range(1, nout + 1):
            d = compare_pair(kind, typ_of(args), r32[k], r64[k])
            if d:
                bad_ref.append((i, k, d))
                break
    for i, k, d in bad_ref[:opt.show]:
        print("reference builds differ, case %d (%s), output %d: %s" % (
            i, kinds[i], k, octave_call(*calls[i], "areawinnow32")))
        print("  " + d)
    bad_module = []
    if not opt.reference_only:
        try:
            res32 = run_module(calls, opt.octave_dir, timeout=opt.timeout, module="areawinnow32")
            res64 = run_module(calls, opt.octave_dir, timeout=opt.timeout, module="areawinnow")
        except ModuleFailure as failure:
            index, why = failure.args
            print("%s: %s; running: %s" % (
                os.path.basename(__file__), why,
                octave_call(*calls[index]) if index >= 0 else "(unknown call)"))
            return 1
        for i, ((args, nout), kind, (m32, o32), (m64, o64)) in enumerate(zip(calls, kinds, res32, res64)):
            if m32 is not None or m64 is not None:
                bad_module.append((i, 0, "errors: areawinnow32 %r, areawinnow %r" % (m32, m64)))
                continue
            for k in range(nout):
                d = compare_pair(kind, typ_of(args), o32[k], o64[k])
                if d:
                    bad_module.append((i, k + 1, d))
                    break
        for i, k, d in bad_module[:opt.show]:
            print("case %d (%s), output %d: %s" % (i, kinds[i], k, octave_call(*calls[i], "areawinnow32")))
            print("  " + d)
    count = lambda kind: sum(1 for k in kinds if k == kind)
    print("compare_variants: %d calls (%d without takeover, %d with takeovers walking one list "
          "a pass), modules differ on %s, reference builds differ on %d" % (
              len(calls), count("no takeover"), count("one list"),
              "(not run)" if opt.reference_only else len(bad_module), len(bad_ref)))
    return 1 if bad_module or bad_ref else 0


if __name__ == "__main__":
    sys.exit(main())
