// Flattened variants from outside bytes: byte 0 chooses the reader's version
// (bits 0-1) and byte order (bit 2); the rest is read as one variant. A
// variant that reads writes a record that reads back to the same variant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// Records name their kinds by type code (the type manager's factories), and
// measure data inside a variant needs the host's manager.
void EnsureTypeManager() {
  static bool ready = [] {
    EnsureFuzzTypeManager();
    static FuzzPlainMDT manager(kDataShapeNone);
    SetMDTManagerInterface(&manager);
    return true;
  }();
  (void)ready;
}

constexpr uint32_t kVersions[4] = {0x19008000u, 0x08002184u, 0x0C008000u, 0x07000000u};

std::vector<uint8_t> Write(VxVariant const *v, uint32_t version, Endianizer const *e) {
  HandleOutputBuf out;
  {
    VXDataWriter w(&out, version, e, kVXDataWriterOptionsNone);
    VxVariantFlatten(v, &w);
    if (w.GetError() != 0) std::abort();
  }
  std::vector<uint8_t> bytes;
  if (UHandle h = out.GetHandle(1)) {
    bytes.assign(*h, *h + DSGetHandleSize(h));
    DSDisposeHandle(h);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  EnsureTypeManager();
  if (size < 1) return 0;
  uint32_t version = kVersions[data[0] & 3];
  Endianizer const *e = (data[0] & 4) ? LittleEndianizer() : BigEndianizer();
  MemInputBuf in(data + 1, static_cast<uint32_t>(size - 1));
  VXDataReader r(&in, version, nullptr, e, kReaderOptionsNone);
  VxVariant *first = nullptr;
  MgErr err = VxVariantUnFlatten(&r, &first, 0);
  if (in.GetOffset() > size - 1) std::abort();
  // Records with a length word read attribute values in a newer form than
  // their writer gives them: only the version-word form must read back.
  if (err == 0 && version >= 0x08002184u) {
    // A record names the version its body was written in, which may be newer
    // than the stream's; a writer of the stream's version may refuse what
    // only the newer one can save, so it is written back as the newer one.
    uint32_t word = size >= 5 ? (data[0] & 4) ? uint32_t{data[1]} | uint32_t{data[2]} << 8 |
                                                    uint32_t{data[3]} << 16 | uint32_t{data[4]} << 24
                                              : uint32_t{data[1]} << 24 | uint32_t{data[2]} << 16 |
                                                    uint32_t{data[3]} << 8 | uint32_t{data[4]}
                              : 0;
    if (StreamVersion::IsVariantVersionWord(word) && word > version) version = word;
    std::vector<uint8_t> bytes = Write(first, version, e);
    MemInputBuf again(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r2(&again, version, nullptr, e, kReaderOptionsNone);
    VxVariant *second = nullptr;
    if (VxVariantUnFlatten(&r2, &second, 0) != 0) std::abort();
    if (again.GetOffset() != bytes.size()) std::abort();
    // NaNs order unequal to themselves: the bytes decide then.
    if (!VxVariantIsSameAs(first, second) && Write(second, version, e) != bytes) std::abort();
    VxVariantDestroy(second);
  }
  VxVariantDestroy(first);
  return 0;
}
