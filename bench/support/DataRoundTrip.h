// One datum written and read back the way a writer that knows its value does:
// into a buffer sized by the datum's flattened size, then read into a second
// datum of the same type.
#pragma once

#include <cstdint>

#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/Endianizer.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"

namespace bench_support {

// The flat size, or -1 when writing or reading failed.
inline int64_t WriteRead(TDR const &type, void *source, void *target) {
  HandleOutputBuf buf(type.GetImpRaw()->FlatDataSize(nullptr, source));
  int32_t err = 0;
  {
    VXDataWriter w(&buf, kTypeLibraryVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    type.GetImpRaw()->WriteData(&w, source, 1, &err);
  }
  UHandle h = buf.GetHandle(0);
  uint32_t size = DSGetHandleSize(h);
  MemInputBuf in(*h, size);
  VXDataReader r(&in, kTypeLibraryVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  type.GetImpRaw()->ReadData(&r, target, 1, &err);
  return err ? -1 : size;
}

}  // namespace bench_support
