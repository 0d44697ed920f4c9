// Fixed-point operations beside the nearest equivalent work on int64_t and
// double, in one run so the ratios compare like with like.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vantrix/fxp/FXP.h"

using vantrix::FXP;

namespace {

constexpr size_t kCount = 1024;  // inputs cycle through a small table

// Holds the same 1024 operand pairs in each form the benchmarks compare: FXP values, their raw
// 32-bit words as int64_t, the doubles those words stand for, and decimal and integer text.
struct Inputs {
  std::vector<FXP> fa, fb;
  std::vector<int64_t> ia, ib;
  std::vector<double> da, db;
  std::vector<std::string> decimalText, integerText;

  Inputs() {
    // A fixed seed means every run draws the same operands.
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < kCount; ++i) {
      // Q16.16-style operands: 32-bit words with 16 fraction bits.
      int64_t a = int64_t(rng() % (uint64_t(1) << 31)) - (int64_t(1) << 30);
      // rng() % 2^31 lies in [0, 2^31); subtracting 2^30 gives words in [-2^30, 2^30), which are
      // values in [-16384, 16384) at 16 fraction bits.
      int64_t b = int64_t(rng() % (uint64_t(1) << 31)) - (int64_t(1) << 30);
      fa.emplace_back(a, 32, 16);
      fb.emplace_back(b, 32, 16);
      ia.push_back(a);
      ib.push_back(b);
      // ldexp by -16 divides by 65536 exactly, so the double equals the fixed-point value: word
      // 98304 gives 1.5.
      da.push_back(std::ldexp(double(a), -16));
      db.push_back(std::ldexp(double(b), -16));
      char buf[64];
      // Six decimals are used for the parse inputs; the integer text is the raw word, since
      // strtoll parses only integers.
      std::snprintf(buf, sizeof buf, "%.6f", da.back());
      decimalText.push_back(buf);
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a));
      integerText.push_back(buf);
    }
  }
};

// Built on the first call, which comes before each timed loop, and shared read-only by every
// benchmark.
const Inputs& in() {
  static const Inputs inputs;
  return inputs;
}

// ---- add ------------------------------------------------------------------

void BM_Add_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  bool lost;
  for (auto _ : state) {
    FXP r = x.fa[i].add(x.fb[i], FXP::kConvergentRound, &lost);
    benchmark::DoNotOptimize(r);
    // i runs from 0 to 1023 and wraps, so each benchmark goes through the same table in the same
    // order.
    i = (i + 1) % kCount;
  }
}
void BM_Add_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    int64_t r = x.ia[i] + x.ib[i];
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_Add_Double(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    double r = x.da[i] + x.db[i];
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}

// ---- multiply (the exact product in its smallest type) --------------------

void BM_Mul_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  bool lost;
  for (auto _ : state) {
    FXP p = x.fa[i].mul(x.fb[i], FXP::kConvergentRound, &lost);
    benchmark::DoNotOptimize(p);
    i = (i + 1) % kCount;
  }
}
void BM_Mul_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    // Both words are at most 2^30 in magnitude, so the product is at most 2^60 and cannot overflow
    // int64_t.
    int64_t p = x.ia[i] * x.ib[i];
    benchmark::DoNotOptimize(p);
    i = (i + 1) % kCount;
  }
}

// ---- multiply with rounding ----------------------------------------------

void BM_MulRound_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  bool lost;
  for (auto _ : state) {
    FXP p = x.fa[i].mul(x.fb[i], FXP::kConvergentRound, &lost);
    // Back to the operands' type: the rounding step of a fixed-point multiply.
    FXP r(p, 32, 16, true, FXP::kSaturate, FXP::kConvergentRound);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_MulRound_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    // Q16.16 product, rounded to nearest (ties away) and shifted back.
    int64_t p = x.ia[i] * x.ib[i];
    // Adding 2^15 before the 16-bit shift rounds at the half: p = 0x18000 gives (0x18000 + 0x8000)
    // >> 16 = 2.
    int64_t r = (p + (int64_t(1) << 15)) >> 16;
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_MulRound_Double(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    double r = x.da[i] * x.db[i];
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}

// ---- conversion between two fixed-point types ------------------------------

void BM_Convert_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  bool ovf;
  for (auto _ : state) {
    // The same Q16.16 to Q8.8 narrowing that the int64_t and double cases below do by hand.
    FXP r(x.fa[i], 16, 8, true, FXP::kSaturate, FXP::kConvergentRound, nullptr, nullptr, &ovf);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_Convert_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    // Q16.16 -> Q8.8: drop 8 bits with ties to even, then saturate to 16 bits.
    int64_t v = x.ia[i];
    // The shift floors, and the mask gives a remainder from 0 to 255 even for negative v, so the
    // rounding test is the same for both signs.
    int64_t q = v >> 8;
    int64_t rem = v & 0xFF;
    // Ties go to even: v = 0x1280 keeps q = 0x12, while v = 0x1380 rounds 0x13 up to 0x14; any rem
    // above 0x80 rounds up.
    q += (rem > 0x80 || (rem == 0x80 && (q & 1))) ? 1 : 0;
    // Clamps to the int16_t range, the 16-bit word of the target type.
    q = q > 32767 ? 32767 : (q < -32768 ? -32768 : q);
    benchmark::DoNotOptimize(q);
    i = (i + 1) % kCount;
  }
}
void BM_Convert_Double(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    // Scaling by 256 moves to 8 fraction bits; nearbyint in the default rounding mode breaks ties
    // to even, as the int64_t case does.
    double q = std::nearbyint(x.da[i] * 256.0);
    q = q > 32767.0 ? 32767.0 : (q < -32768.0 ? -32768.0 : q);
    // Divides back so the result is a value, not a word.
    double r = q / 256.0;
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}

// ---- parse ----------------------------------------------------------------

void BM_Parse_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  const char* end;
  for (auto _ : state) {
    const std::string& s = x.decimalText[i];
    FXP r = FXP::fromDecimalString(int(s.size()), s.data(), &end, -1);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_Parse_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    // c_str supplies the terminating null that strtoll and strtod need.
    long long r = std::strtoll(x.integerText[i].c_str(), nullptr, 10);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}
void BM_Parse_Double(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  for (auto _ : state) {
    double r = std::strtod(x.decimalText[i].c_str(), nullptr);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % kCount;
  }
}

// ---- format ---------------------------------------------------------------

void BM_Format_FXP(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    x.fa[i].toDecimalString(int(sizeof buf), buf, -1, FXP::kFixed, '.');
    benchmark::DoNotOptimize(buf);
    i = (i + 1) % kCount;
  }
}
void BM_Format_Int64(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x.ia[i]));
    benchmark::DoNotOptimize(buf);
    i = (i + 1) % kCount;
  }
}
void BM_Format_Double(benchmark::State& state) {
  const Inputs& x = in();
  size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    // %.17g gives enough digits for any double to read back as the same value.
    std::snprintf(buf, sizeof buf, "%.17g", x.da[i]);
    benchmark::DoNotOptimize(buf);
    i = (i + 1) % kCount;
  }
}

}  // namespace

// Registered in groups of FXP, int64_t and double for each operation, so each group's lines sit
// together in the report.
BENCHMARK(BM_Add_FXP);
BENCHMARK(BM_Add_Int64);
BENCHMARK(BM_Add_Double);
BENCHMARK(BM_Mul_FXP);
BENCHMARK(BM_Mul_Int64);
BENCHMARK(BM_MulRound_FXP);
BENCHMARK(BM_MulRound_Int64);
BENCHMARK(BM_MulRound_Double);
BENCHMARK(BM_Convert_FXP);
BENCHMARK(BM_Convert_Int64);
BENCHMARK(BM_Convert_Double);
BENCHMARK(BM_Parse_FXP);
BENCHMARK(BM_Parse_Int64);
BENCHMARK(BM_Parse_Double);
BENCHMARK(BM_Format_FXP);
BENCHMARK(BM_Format_Int64);
BENCHMARK(BM_Format_Double);

BENCHMARK_MAIN();
