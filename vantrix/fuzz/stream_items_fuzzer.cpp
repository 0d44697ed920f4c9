// Stream items from outside bytes: every reader operation over arbitrary
// input must stay inside the buffer and end in an error code at worst.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fundo/MemoryManager.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  if (size < 1) return 0;
  // The first byte picks the stream version (old or packed Booleans) and the
  // order of operations.
  uint32_t version = (data[0] & 1) ? 0x19008000u : 0x04502003u;
  uint8_t plan = data[0];
  MemInputBuf in(data + 1, static_cast<uint32_t>(size - 1));
  VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  for (int step = 0; step < 64 && r.GetError() == 0 && in.Remaining() > 0; ++step) {
    switch ((plan + step) % 8) {
      case 0: r.ReadVariableSizeField(); break;
      case 1: r.ReadBool(); break;
      case 2: {
        unsigned char p[256];
        r.ReadPStr(p, 2);
        break;
      }
      case 3: {
        LStrHandle h = r.ReadLStr();
        if (h) DSDisposeHandle(reinterpret_cast<UHandle>(h));
        break;
      }
      case 4: {
        std::string s;
        r.ReadLStrAsNarrow(&s);
        break;
      }
      case 5: r.ReadFX(); break;
      case 6: r.Align(4); break;
      case 7: r.ReadU64(); break;
    }
  }
  return 0;
}
