// UTF-8 <-> UTF-16 conversion of 64 MiB texts: the library's coder, glibc
// iconv and ICU on the same input in the same run, each into a buffer that
// is allocated once. The count-then-convert cases do what a string of
// unknown length does: count, take a buffer of exactly that size from the
// library allocator, convert, and give the buffer back. The C heap is told
// to keep such blocks instead of mapping fresh pages for each: otherwise
// these cases would mostly time the kernel clearing 64-128 MiB of new
// pages, which the other cases, writing into their one buffer, never pay.
//
// The in-cache cases convert 256 KiB of input (UTF-8 bytes, or UTF-16
// bytes the other way) that stays in the second-level cache, once with each
// of the coder's vector kernels forced and once with ICU, so the kernels are
// compared with each other and with ICU in one run.
//
// Inputs:
//   ascii  - English prose, ASCII only.
//   mixed  - Latin, Greek and CJK phrases; for UTF-16 -> UTF-8 also emoji.
// The library's coder works on single 16-bit units and rejects four-byte
// UTF-8 by design, so UTF-8 -> UTF-16 uses mixed text without emoji (the
// same bytes for all three). The emoji variant is measured too: the
// library decodes its own form of that text (surrogates as three-byte
// sequences), the others the standard four-byte form.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <malloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "qor/kelp/Memory.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/Transcode.h"

namespace {

constexpr size_t kTarget = 64u << 20;

std::string Repeat(const std::string &piece) {
  std::string text;
  text.reserve(kTarget + piece.size());
  while (text.size() < kTarget) text += piece;
  return text;
}

std::u16string Widen(const std::string &utf8) {
  std::u16string wide(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar *>(wide.data()), int32_t(wide.size()), &length, utf8.data(),
                int32_t(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("bad benchmark input");
  wide.resize(size_t(length));
  return wide;
}

struct Inputs {
  std::string asciiUtf8;
  std::u16string asciiUtf16;
  std::string mixedUtf8;  // BMP only: Latin, Greek, CJK
  std::u16string mixedUtf16;
  std::u16string emojiUtf16;  // Latin, Greek, CJK and emoji
  std::string emojiUtf8;      // standard four-byte form
  std::string emojiOwnUtf8;   // the library's form: each surrogate on its own
  std::vector<char16_t> wideOut;
  std::vector<char> narrowOut;
};

const Inputs &Data() {
  static const Inputs inputs = [] {
    Inputs in;
    in.asciiUtf8 = Repeat("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.\n");
    in.asciiUtf16 = Widen(in.asciiUtf8);
    in.mixedUtf8 = Repeat(
        "Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 "
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xB1 "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 "
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC plain words here.\n");
    in.mixedUtf16 = Widen(in.mixedUtf8);
    in.emojiUtf8 = Repeat(
        "Caf\xC3\xA9 na\xC3\xAFve "
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 "
        "\xE4\xB8\xAD\xE6\x96\x87 done.\n");
    in.emojiUtf16 = Widen(in.emojiUtf8);
    in.emojiOwnUtf8.resize(in.emojiUtf16.size() * 3);
    const char16_t *first = in.emojiUtf16.data();
    size_t n = qor::kelp::WideToUtf8::EncodeAll(first, first + in.emojiUtf16.size(), in.emojiOwnUtf8.data(),
                                                in.emojiOwnUtf8.data() + in.emojiOwnUtf8.size());
    in.emojiOwnUtf8.resize(n);
    size_t wideRoom = std::max({in.asciiUtf8.size(), in.mixedUtf8.size(), in.emojiOwnUtf8.size()});
    size_t narrowRoom = std::max({in.asciiUtf16.size(), in.mixedUtf16.size(), in.emojiUtf16.size()}) * 3;
    in.wideOut.assign(wideRoom, u'\0');
    in.narrowOut.assign(narrowRoom, '\0');
    return in;
  }();
  return inputs;
}

std::vector<char16_t> &WideOut() { return const_cast<Inputs &>(Data()).wideOut; }
std::vector<char> &NarrowOut() { return const_cast<Inputs &>(Data()).narrowOut; }

enum Text { kAscii, kMixed, kEmoji };

const std::string &Utf8Input(Text text, bool own) {
  const Inputs &in = Data();
  if (text == kAscii) return in.asciiUtf8;
  if (text == kMixed) return in.mixedUtf8;
  return own ? in.emojiOwnUtf8 : in.emojiUtf8;
}

const std::u16string &Utf16Input(Text text) {
  const Inputs &in = Data();
  return text == kAscii ? in.asciiUtf16 : text == kMixed ? in.mixedUtf16 : in.emojiUtf16;
}

// ---- UTF-8 -> UTF-16 ----

void Utf8ToUtf16_Kelp(benchmark::State &state) {
  const std::string &src = Utf8Input(Text(state.range(0)), true);
  auto &out = WideOut();
  for (auto _ : state) {
    size_t n = qor::kelp::Utf8ToWide::DecodeAll(src.data(), src.data() + src.size(), out.data(),
                                                out.data() + out.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void Utf8ToUtf16_KelpCountAndDecode(benchmark::State &state) {
  const std::string &src = Utf8Input(Text(state.range(0)), true);
  for (auto _ : state) {
    uint64_t count = qor::kelp::Utf8ToWide::Count(src.data(), src.data() + src.size());
    auto *out = static_cast<char16_t *>(qor::kelp::AllocateMemory((count + 1) * sizeof(char16_t)));
    size_t n = qor::kelp::Utf8ToWide::DecodeAll(src.data(), src.data() + src.size(), out, out + count);
    out[n] = 0;
    benchmark::DoNotOptimize(out);
    qor::kelp::FreeMemory(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void Utf8ToUtf16_Iconv(benchmark::State &state) {
  const std::string &src = Utf8Input(Text(state.range(0)), false);
  auto &out = WideOut();
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(src.data());
    size_t inLeft = src.size();
    char *o = reinterpret_cast<char *>(out.data());
    size_t outLeft = out.size() * sizeof(char16_t);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void Utf8ToUtf16_Icu(benchmark::State &state) {
  const std::string &src = Utf8Input(Text(state.range(0)), false);
  auto &out = WideOut();
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, src.data(),
                  int32_t(src.size()), &status);
    if (U_FAILURE(status)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

// ---- UTF-16 -> UTF-8 ----

void Utf16ToUtf8_Kelp(benchmark::State &state) {
  const std::u16string &src = Utf16Input(Text(state.range(0)));
  auto &out = NarrowOut();
  for (auto _ : state) {
    size_t n = qor::kelp::WideToUtf8::EncodeAll(src.data(), src.data() + src.size(), out.data(),
                                                out.data() + out.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

void Utf16ToUtf8_KelpCountAndEncode(benchmark::State &state) {
  const std::u16string &src = Utf16Input(Text(state.range(0)));
  for (auto _ : state) {
    uint64_t count = qor::kelp::WideToUtf8::Count(src.data(), src.data() + src.size());
    auto *out = static_cast<char *>(qor::kelp::AllocateMemory(count + 1));
    size_t n = qor::kelp::WideToUtf8::EncodeAll(src.data(), src.data() + src.size(), out, out + count);
    out[n] = 0;
    benchmark::DoNotOptimize(out);
    qor::kelp::FreeMemory(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

void Utf16ToUtf8_Iconv(benchmark::State &state) {
  const std::u16string &src = Utf16Input(Text(state.range(0)));
  auto &out = NarrowOut();
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(src.data()));
    size_t inLeft = src.size() * sizeof(char16_t);
    char *o = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

void Utf16ToUtf8_Icu(benchmark::State &state) {
  const std::u16string &src = Utf16Input(Text(state.range(0)));
  auto &out = NarrowOut();
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar *>(src.data()),
                int32_t(src.size()), &status);
    if (U_FAILURE(status)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

// ---- 256 KiB in cache, per kernel ----

constexpr size_t kInCache = 256u << 10;

struct InCacheInputs {
  std::string utf8[2];      // ascii, mixed (BMP)
  std::u16string utf16[2];  // ascii, mixed (BMP)
};

// Whole pieces of the large texts up to 256 KiB, so no sequence is cut.
const InCacheInputs &InCache() {
  static const InCacheInputs inputs = [] {
    InCacheInputs in;
    const Inputs &big = Data();
    const std::string *texts[] = {&big.asciiUtf8, &big.mixedUtf8};
    for (int t = 0; t < 2; ++t) {
      size_t cut = kInCache;
      while ((static_cast<unsigned char>((*texts[t])[cut]) & 0xC0u) == 0x80u) --cut;
      in.utf8[t] = texts[t]->substr(0, cut);
      std::u16string wide = Widen(*texts[t]);
      in.utf16[t] = wide.substr(0, kInCache / sizeof(char16_t));
    }
    return in;
  }();
  return inputs;
}

// Forces the kernel for the benchmark's run; false (and the run marked)
// where the processor lacks it.
bool ForceKernel(benchmark::State &state, int64_t kernel) {
  auto chosen = qor_kelp_internal::kUtf8Kernels[kernel];
  if (!qor_kelp_internal::UseUtf8Kernel(chosen)) {
    state.SkipWithError("kernel not on this processor");
    return false;
  }
  state.SetLabel(qor_kelp_internal::Utf8KernelName(chosen));
  return true;
}

void RestoreKernel() {
  // The best kernel is always supported, so the answer is always true.
  (void)qor_kelp_internal::UseUtf8Kernel(qor_kelp_internal::BestUtf8Kernel());
}

void Utf8ToUtf16_InCache_Kelp(benchmark::State &state) {
  const std::string &src = InCache().utf8[state.range(1)];
  auto &out = WideOut();
  if (!ForceKernel(state, state.range(0))) return;
  for (auto _ : state) {
    size_t n = qor::kelp::Utf8ToWide::DecodeAll(src.data(), src.data() + src.size(), out.data(),
                                                out.data() + out.size());
    benchmark::DoNotOptimize(n);
  }
  RestoreKernel();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void Utf8ToUtf16_InCache_Icu(benchmark::State &state) {
  const std::string &src = InCache().utf8[state.range(0)];
  auto &out = WideOut();
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, src.data(),
                  int32_t(src.size()), &status);
    if (U_FAILURE(status)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void Utf16ToUtf8_InCache_Kelp(benchmark::State &state) {
  const std::u16string &src = InCache().utf16[state.range(1)];
  auto &out = NarrowOut();
  if (!ForceKernel(state, state.range(0))) return;
  for (auto _ : state) {
    size_t n = qor::kelp::WideToUtf8::EncodeAll(src.data(), src.data() + src.size(), out.data(),
                                                out.data() + out.size());
    benchmark::DoNotOptimize(n);
  }
  RestoreKernel();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

void Utf16ToUtf8_InCache_Icu(benchmark::State &state) {
  const std::u16string &src = InCache().utf16[state.range(0)];
  auto &out = NarrowOut();
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar *>(src.data()),
                int32_t(src.size()), &status);
    if (U_FAILURE(status)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(char16_t)));
}

// Arguments: kernel 0 SSE2, 1 SSSE3, 2 AVX2, 3 AVX-512; text 0 ascii, 1 mixed (BMP).
#define KELP_IN_CACHE(fn) \
  BENCHMARK(fn)->ArgNames({"kernel", "text"})->ArgsProduct({{0, 1, 2, 3}, {kAscii, kMixed}})->MinTime(0.2)->Unit(benchmark::kMicrosecond)
#define PEER_IN_CACHE(fn) BENCHMARK(fn)->ArgName("text")->Arg(kAscii)->Arg(kMixed)->MinTime(0.2)->Unit(benchmark::kMicrosecond)

KELP_IN_CACHE(Utf8ToUtf16_InCache_Kelp);
PEER_IN_CACHE(Utf8ToUtf16_InCache_Icu);
KELP_IN_CACHE(Utf16ToUtf8_InCache_Kelp);
PEER_IN_CACHE(Utf16ToUtf8_InCache_Icu);

// Arguments: 0 ascii, 1 mixed (BMP), 2 mixed with emoji.
#define KELP_CONVERSION(fn) BENCHMARK(fn)->ArgName("text")->Arg(kAscii)->Arg(kMixed)->Arg(kEmoji)->MinTime(0.3)->Unit(benchmark::kMillisecond)

KELP_CONVERSION(Utf8ToUtf16_Kelp);
KELP_CONVERSION(Utf8ToUtf16_KelpCountAndDecode);
KELP_CONVERSION(Utf8ToUtf16_Iconv);
KELP_CONVERSION(Utf8ToUtf16_Icu);
KELP_CONVERSION(Utf16ToUtf8_Kelp);
KELP_CONVERSION(Utf16ToUtf8_KelpCountAndEncode);
KELP_CONVERSION(Utf16ToUtf8_Iconv);
KELP_CONVERSION(Utf16ToUtf8_Icu);

}  // namespace

int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
