// bench/support/Check.h - a step of a benchmark that fails would leave the
// figures measuring something else: it stops the program instead.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "fundo/FundoTypes.h"

namespace bench_support {

inline void Check(MgErr err) {
  if (err == mgNoErr) return;
  std::fprintf(stderr, "benchmark step failed with %d\n", static_cast<int>(err));
  std::abort();
}

}  // namespace bench_support
