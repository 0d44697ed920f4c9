// Numeric values from outside bytes: reading any kind and count over
// arbitrary input stays inside the buffer, reads the same whether the run
// converts whole or value by value (the endianizer asked for each), and what
// was read writes back to the same bytes (except where the extended form or
// an enum changes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fundo/streams/BinDataStream.h"
#include "testing/support/PlainStreams.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/numeric/NumericData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  if (size < 4) return 0;
  // Byte 0: the kind. Byte 1: the endianizer (low two bits) and an enum of
  // up to 63 items (bit 7). Bytes 2-3: the count, big-endian.
  int16_t code = static_cast<int16_t>(data[0] % 14 + 1);
  Endianizer const *endianizers[] = {BigEndianizer(), LittleEndianizer(), NativeEndianizer(),
                                     BigEndianizer()};
  Endianizer const *e = endianizers[data[1] & 3];
  int32_t enumItems = (data[1] & 0x80) ? (data[1] >> 2) & 0x1F : -1;
  int32_t count = (data[2] << 8) | data[3];
  uint32_t streamSize = static_cast<uint32_t>(size - 4);

  std::vector<uint8_t> values(static_cast<size_t>(count) * NumericMemorySize(code) + 1, 0xA5);
  MemInputBuf in(data + 4, streamSize);
  VXDataReader r(&in, 0x19008000u, nullptr, e, kReaderOptionsNone);
  int32_t consumed = NumericReadData(code, &r, values.data(), count, nullptr, enumItems);
  if (values.back() != 0xA5) std::abort();  // wrote past the values

  std::vector<uint8_t> plainValues(values.size(), 0xA5);
  suite_testing::AskingEndianizer asking(e);
  MemInputBuf plainIn(data + 4, streamSize);
  VXDataReader plain(&plainIn, 0x19008000u, nullptr, &asking, kReaderOptionsNone);
  if (NumericReadData(code, &plain, plainValues.data(), count, nullptr, enumItems) != consumed ||
      plain.GetError() != r.GetError() || plainValues != values)
    std::abort();
  if (consumed < 0 || static_cast<uint32_t>(consumed) > streamSize) std::abort();
  if (r.GetError() != 0) {
    for (size_t i = 0; i + 1 < values.size(); ++i)
      if (values[i] != 0) std::abort();  // a failed read leaves zeros
    return 0;
  }

  HandleOutputBuf out;
  VXDataWriter w(&out, 0x19008000u, e, kVXDataWriterOptionsNone);
  int32_t err = 0;
  int32_t written = NumericWriteData(code, &w, values.data(), count, &err);
  if (err != 0 || written != consumed) std::abort();
  bool exact = enumItems < 0 && code != kNumFloatExt && code != kNumComplexExt;
  if (exact && written > 0) {
    UHandle h = out.GetHandle(0);
    if (std::memcmp(*h, data + 4, static_cast<size_t>(written)) != 0) std::abort();
  }
  return 0;
}
