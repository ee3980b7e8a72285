// SPDX-License-Identifier: BSD-3-Clause
// dgelsy as the least-squares probes call it, in a source of its own (see LsqRoutine).
#include "winnow/probes/lapack.h"
#include "winnow/lsq/lsq.h"

namespace winnow::lsq {
namespace {

void callDgelsy(const LsqCall& c) {
  dgelsy_(&c.m, &c.k, &c.n, c.a, &c.lda, c.b, &c.ldb, static_cast<std::int32_t*>(c.side), &c.rcond, c.rank, c.work,
          &c.lwork, c.info);
}

}  // namespace

const LsqRoutine LsqRoutine::kDgelsy{"dgelsy", true, &callDgelsy};

}  // namespace winnow::lsq
