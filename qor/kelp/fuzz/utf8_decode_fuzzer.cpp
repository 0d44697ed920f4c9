// UTF-8 decoding: counting, decoding into rooms of several sizes (with the
// caller's units behind the room and behind the units decoded checked to
// stay as they were), and the library's own encoding of what was decoded
// giving the input back. Every vector kernel the processor has runs on each
// input, and all of them must give the same counts, units, cursors, bytes
// and rejection lines.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor/kelp/Exception.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/Transcode.h"
#include "testing/fuzz/FuzzInput.h"

namespace {

namespace U2W = qor::kelp::Utf8ToWide;
namespace W2U = qor::kelp::WideToUtf8;
namespace internal = qor_kelp_internal;
constexpr char16_t kGuard = 0xBEEF;

void Check(bool ok) {
  if (!ok) std::abort();
}

// What one kernel made of the input, to be compared across the kernels.
struct Outcome {
  bool valid = true;
  uint64_t count = 0;
  uint32_t countLine = 0;
  std::vector<size_t> units, cursors;
  std::vector<uint32_t> lines;
  std::u16string decoded;
  std::string encoded;
  bool operator==(const Outcome &) const = default;
};

Outcome Run(const std::vector<char> &text, uint32_t roomPick) {
  const char *first = text.data(), *last = text.data() + text.size();
  Outcome r;
  try {
    r.count = U2W::Count(first, last);
  } catch (const qor::kelp::exception::InvalidSequence &e) {
    r.valid = false;
    r.countLine = e.Line();
  }
  // Exact room, ample room and a room the input picks.
  const size_t rooms[] = {size_t(r.count), text.size() + 40, roomPick % (text.size() + 1)};
  for (size_t room : rooms) {
    std::vector<char16_t> out(room + 24, kGuard);
    const char *cursor = first;
    try {
      size_t n = U2W::Decode(cursor, last, out.data(), out.data() + room);
      Check(n <= room);
      Check(cursor >= first && cursor <= last);
      if (r.valid) Check(n == std::min<uint64_t>(room, r.count));
      for (size_t i = n; i < out.size(); ++i) Check(out[i] == kGuard);
      if (room == r.count && r.valid) {
        Check(cursor == last);
        r.decoded.assign(out.data(), n);
      }
      r.units.push_back(n);
      r.lines.push_back(0);
    } catch (const qor::kelp::exception::InvalidSequence &e) {
      Check(!r.valid);
      Check(cursor >= first && cursor <= last);
      for (size_t i = room; i < out.size(); ++i) Check(out[i] == kGuard);
      r.units.push_back(SIZE_MAX);
      r.lines.push_back(e.Line());
    }
    r.cursors.push_back(size_t(cursor - first));
  }
  if (r.valid) {
    // The coder's own form is lossless both ways.
    std::vector<char> again(text.size() + 16, '#');
    size_t n = W2U::EncodeAll(r.decoded.data(), r.decoded.data() + r.decoded.size(), again.data(),
                              again.data() + text.size());
    Check(n == text.size() && std::equal(text.begin(), text.end(), again.begin()));
    r.encoded.assign(again.data(), n);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  (void)in.byte();  // once the choice of vector level; every kernel runs now, the corpus keeps its layout
  uint32_t roomPick = in.u16();
  std::vector<char> text = in.rest();

  const internal::Utf8Kernel before = internal::ActiveUtf8Kernel();
  Check(internal::UseUtf8Kernel(internal::Utf8Kernel::kSse2));
  const Outcome reference = Run(text, roomPick);
  for (internal::Utf8Kernel kernel : internal::kUtf8Kernels) {
    if (!internal::UseUtf8Kernel(kernel)) continue;  // not on this processor
    Check(Run(text, roomPick) == reference);
  }
  Check(internal::UseUtf8Kernel(before));
  return 0;
}
