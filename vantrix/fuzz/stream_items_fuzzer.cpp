// Stream items from outside bytes: every reader operation over arbitrary
// input must stay inside the buffer and end in an error code at worst. The
// same plan is read twice, once through the buffer's window with the byte
// order done inline, once the plain way (no window, the endianizer asked for
// each value; counted strings read into one string over and over on the
// first, each into a new one on the second): both must give the same
// values, errors and positions. The
// input is also written as items through a handle buffer's two ways of
// holding its bytes and through a plain buffer: the bytes must agree, also
// for a stream large enough that its block becomes the handle's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fundo/MemoryManager.h"
#include "testing/support/PlainStreams.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/fuzz/FuzzHost.h"

namespace {

// What each step read, as text, then the error and the position. reuse:
// counted strings are read into one string again and again (overwritten in
// place while it holds enough), else each into a new one.
std::string ReadPlan(InputBuf *in, uint32_t version, uint8_t plan, Endianizer const *endianizer, bool reuse) {
  VXDataReader r(in, version, nullptr, endianizer, kReaderOptionsNone);
  std::string seen;
  std::string held(64, '#');
  for (int step = 0; step < 64 && r.GetError() == 0 && in->Remaining() > 0; ++step) {
    switch ((plan + step) % 8) {
      case 0: seen += std::to_string(r.ReadVariableSizeField()); break;
      case 1: seen += std::to_string(r.ReadBool()); break;
      case 2: {
        unsigned char p[256];
        r.ReadPStr(p, 2);
        seen.append(reinterpret_cast<char const *>(p), 1u + p[0]);
        break;
      }
      case 3: {
        LStrHandle h = r.ReadLStr();
        if (h) {
          seen.append(reinterpret_cast<char const *>((*h)->str), static_cast<size_t>((*h)->cnt));
          (void)DSDisposeHandle(reinterpret_cast<UHandle>(h));  // made just above: a real handle
        }
        break;
      }
      case 4: {
        std::string fresh;
        std::string &s = reuse ? held : fresh;
        r.ReadLStrAsNarrow(&s);
        seen += s;
        break;
      }
      case 5: {
        floatExt x = r.ReadFX();
        seen.append(reinterpret_cast<char const *>(&x), 10);
        break;
      }
      case 6: r.Align(4); break;
      case 7: seen += std::to_string(r.ReadU64()); break;
    }
    seen += '|';
  }
  return seen + "error " + std::to_string(r.GetError()) + " at " + std::to_string(in->GetOffset());
}

// Writes items taken from the input: each step's byte picks the item, the
// bytes after it give the value (counted strings and runs of bytes take a
// length from it too).
void WritePlan(OutputBuf *out, uint8_t const *data, size_t size, Endianizer const *endianizer) {
  BinDataWriter w(out, endianizer);
  size_t at = 0;
  auto take = [&](size_t n) {
    size_t from = at;
    at = at + n < size ? at + n : size;
    return std::string(reinterpret_cast<char const *>(data + from), at - from);
  };
  auto word = [&](size_t n) {
    uint64_t v = 0;
    std::string b = take(n);
    for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  };
  while (at < size) {
    uint8_t step = data[at++];
    switch (step % 8) {
      case 0: w.WriteU8(static_cast<uint8_t>(word(1))); break;
      case 1: w.WriteU16(static_cast<uint16_t>(word(2))); break;
      case 2: w.WriteU32(static_cast<uint32_t>(word(4))); break;
      case 3: w.WriteU64(word(8)); break;
      case 4: w.WriteLStrFromNarrow(take(step / 8)); break;
      case 5: {
        std::string b = take(step / 4);
        w.WriteBytes(b.data(), static_cast<uint32_t>(b.size()));
        break;
      }
      case 6: w.Align(step / 8); break;
      case 7: w.WritePStrFromNarrow(take(step / 8), step & 16 ? 2 : 1); break;
    }
  }
}

// The bytes of a handle, disposing it.
std::string HandleBytes(UHandle h) {
  if (!h) return "no handle";
  std::string bytes(reinterpret_cast<char const *>(*h), DSGetHandleSize(h));
  (void)DSDisposeHandle(h);  // detached just before: ours, and a real handle
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  if (size < 1) return 0;
  // The first byte picks the stream version (old or packed Booleans) and the
  // order of operations.
  uint32_t version = (data[0] & 1) ? 0x19008000u : 0x04502003u;
  uint8_t plan = data[0];
  MemInputBuf windowed(data + 1, static_cast<uint32_t>(size - 1));
  suite_testing::PlainInputBuf plain(std::vector<uint8_t>(data + 1, data + size));
  suite_testing::AskingEndianizer asking(BigEndianizer());
  if (ReadPlan(&windowed, version, plan, BigEndianizer(), true) != ReadPlan(&plain, version, plan, &asking, false))
    std::abort();

  // The same input as items to write: a handle buffer (its bytes in a plain
  // block, the handle made at the end), one whose handle was asked for first
  // (growing all along), and a buffer without a window with the endianizer
  // asked for each value must all give the same bytes.
  HandleOutputBuf atEnd, grown;
  (void)grown.GetHandle(0);  // kept by the buffer; only its growth matters here
  suite_testing::PlainOutputBuf asked;
  WritePlan(&atEnd, data, size, BigEndianizer());
  WritePlan(&grown, data, size, BigEndianizer());
  WritePlan(&asked, data, size, &asking);
  std::string expected(asked.bytes.begin(), asked.bytes.end());
  if (HandleBytes(atEnd.GetHandle(1)) != expected || HandleBytes(grown.GetHandle(1)) != expected) std::abort();

  // Behind a run of zeros long enough that the handle buffer hands its block
  // to the handle instead of copying it, ending on every offset the layout
  // places large data by.
  HandleOutputBuf large;
  suite_testing::PlainOutputBuf largeAsked;
  uint32_t zeros = 16384 + (plan & 15);
  BinDataWriter(&large, BigEndianizer()).WriteBytes(nullptr, zeros);
  BinDataWriter(&largeAsked, &asking).WriteBytes(nullptr, zeros);
  WritePlan(&large, data, size, BigEndianizer());
  WritePlan(&largeAsked, data, size, &asking);
  std::string largeExpected(largeAsked.bytes.begin(), largeAsked.bytes.end());
  if (HandleBytes(large.GetHandle(1)) != largeExpected) std::abort();

  // That handle's block, disposed just now, is where the thread's next
  // stream goes: written again there, the same items give the same bytes.
  HandleOutputBuf again;
  BinDataWriter(&again, BigEndianizer()).WriteBytes(nullptr, zeros);
  WritePlan(&again, data, size, BigEndianizer());
  if (HandleBytes(again.GetHandle(1)) != largeExpected) std::abort();
  return 0;
}
