// SPDX-License-Identifier: BSD-3-Clause
// dgelss as the least-squares probes call it, in a source of its own (see LsqRoutine).
#include "lapack.h"
#include "lsq_core.h"

namespace winnow::bench {
namespace {

void callDgelss(const LsqCall& c) {
  dgelss_(&c.m, &c.k, &c.n, c.a, &c.lda, c.b, &c.ldb, static_cast<double*>(c.side), &c.rcond, c.rank, c.work, &c.lwork,
          c.info);
}

}  // namespace

const LsqRoutine LsqRoutine::Dgelss{"dgelss", false, &callDgelss};

}  // namespace winnow::bench
