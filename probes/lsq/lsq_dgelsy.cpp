// SPDX-License-Identifier: BSD-3-Clause
// dgelsy as the least-squares probes call it, in a source of its own (see LsqRoutine).
#include "lapack.h"
#include "lsq_core.h"

namespace winnow::bench {
namespace {

void callDgelsy(const LsqCall& c) {
  dgelsy_(&c.m, &c.k, &c.n, c.a, &c.lda, c.b, &c.ldb, static_cast<std::int32_t*>(c.side), &c.rcond, c.rank, c.work, &c.lwork,
          c.info);
}

}  // namespace

const LsqRoutine LsqRoutine::Dgelsy{"dgelsy", true, &callDgelsy};

}  // namespace winnow::bench
