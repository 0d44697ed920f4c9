// The bounded deserialization: a stream of serialized strings (UTF-16,
// ASCII, ANSI and UTF-8 classes, chosen per item by the input) read until
// it runs out. Each string read must serialize back to the bytes it came
// from (UTF-16 from its UTF-8 form), and the cursor never passes the end.
#include <cstdlib>
#include <vector>

#include "qor/kelp/Exception.h"
#include "qor/kelp/NarrowString.h"
#include "qor/kelp/StringBase.h"
#include "testing/fuzz/FuzzInput.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class S>
void ReadOne(const uint8_t *&cursor, const uint8_t *end) {
  const uint8_t *start = cursor;
  S s;
  s.Deserialize(cursor, end);
  Check(cursor > start && cursor <= end);
  std::vector<uint8_t> again(s.SerializedSize() + 8, 0xA5);
  uint8_t *out = again.data();
  s.Serialize(out, again.data() + s.SerializedSize());
  Check(size_t(out - again.data()) == s.SerializedSize());
  Check(std::vector<uint8_t>(again.begin(), again.begin() + (cursor - start)) == std::vector<uint8_t>(start, cursor));
  for (size_t i = s.SerializedSize(); i < again.size(); ++i) Check(again[i] == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  uint8_t kinds = in.byte();
  std::vector<char> rest = in.rest();
  const uint8_t *cursor = reinterpret_cast<const uint8_t *>(rest.data());
  const uint8_t *end = cursor + rest.size();
  for (int item = 0; cursor < end; ++item) {
    try {
      switch ((kinds >> (2 * (item % 4))) & 3) {
        case 0:
          ReadOne<qor::kelp::StringBase>(cursor, end);
          break;
        case 1:
          ReadOne<qor::kelp::AsciiString>(cursor, end);
          break;
        case 2:
          ReadOne<qor::kelp::AnsiString>(cursor, end);
          break;
        default:
          ReadOne<qor::kelp::Utf8String>(cursor, end);
          break;
      }
    } catch (const qor::kelp::exception::Exception &) {
      break;  // refused input: the documented answer
    }
  }
  return 0;
}
