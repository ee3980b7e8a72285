// SPDX-License-Identifier: BSD-3-Clause
// dgelss as the least-squares probes call it, in a source of its own (see LsqRoutine).
#include "winnow/probes/lapack.h"
#include "winnow/lsq/lsq.h"

namespace winnow::lsq {
namespace {

void callDgelss(const LsqCall& c) {
  dgelss_(&c.m, &c.k, &c.n, c.a, &c.lda, c.b, &c.ldb, static_cast<double*>(c.side), &c.rcond, c.rank, c.work, &c.lwork,
          c.info);
}

}  // namespace

const LsqRoutine LsqRoutine::kDgelss{"dgelss", false, &callDgelss};

}  // namespace winnow::lsq
