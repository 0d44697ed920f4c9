// Stream items from outside bytes: every reader operation over arbitrary
// input must stay inside the buffer and end in an error code at worst. The
// same plan is read twice, once through the buffer's window with the byte
// order done inline, once the plain way (no window, the endianizer asked for
// each value): both must give the same values, errors and positions.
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

// What each step read, as text, then the error and the position.
std::string ReadPlan(InputBuf *in, uint32_t version, uint8_t plan, Endianizer const *endianizer) {
  VXDataReader r(in, version, nullptr, endianizer, kReaderOptionsNone);
  std::string seen;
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
        std::string s;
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
  if (ReadPlan(&windowed, version, plan, BigEndianizer()) != ReadPlan(&plain, version, plan, &asking)) std::abort();
  return 0;
}
