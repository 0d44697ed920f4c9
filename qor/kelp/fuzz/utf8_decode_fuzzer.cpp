// UTF-8 decoding: counting, decoding into rooms of several sizes (with the
// caller's units behind the room and behind the units decoded checked to
// stay as they were), the vector paths on and off, and the library's own
// encoding of what was decoded giving the input back.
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
constexpr char16_t kGuard = 0xBEEF;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  qor_kelp_internal::EnableSsse3(in.flag());
  uint32_t roomPick = in.u16();
  std::vector<char> text = in.rest();
  const char *first = text.data(), *last = text.data() + text.size();

  bool valid = true;
  uint64_t count = 0;
  try {
    count = U2W::Count(first, last);
  } catch (const qor::kelp::exception::InvalidSequence &) {
    valid = false;
  }
  // Exact room, ample room and a room the input picks.
  const size_t rooms[] = {size_t(count), text.size() + 40, roomPick % (text.size() + 1)};
  std::u16string decoded;
  for (size_t room : rooms) {
    std::vector<char16_t> out(room + 24, kGuard);
    const char *cursor = first;
    try {
      size_t n = U2W::Decode(cursor, last, out.data(), out.data() + room);
      Check(n <= room);
      Check(cursor >= first && cursor <= last);
      if (valid) Check(n == std::min<uint64_t>(room, count));
      for (size_t i = n; i < out.size(); ++i) Check(out[i] == kGuard);
      if (room == count && valid) {
        Check(cursor == last);
        decoded.assign(out.data(), n);
      }
    } catch (const qor::kelp::exception::InvalidSequence &) {
      Check(!valid);
      Check(cursor >= first && cursor <= last);
      for (size_t i = room; i < out.size(); ++i) Check(out[i] == kGuard);
    }
  }
  if (valid) {
    // The coder's own form is lossless both ways.
    std::vector<char> again(text.size() + 16, '#');
    size_t n = W2U::EncodeAll(decoded.data(), decoded.data() + decoded.size(), again.data(),
                              again.data() + text.size());
    Check(n == text.size() && std::equal(text.begin(), text.end(), again.begin()));
  }
  return 0;
}
