// vantrix/numeric/NumericData.cpp - numeric values to and from data streams.
#include "vantrix/numeric/NumericData.h"

#include <bit>
#include <cstring>

#include "fundo/Endianizer.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/SwapRuns.h"
#include "vantrix/record/StreamRun.h"

namespace {

using vantrix_internal::FailsWith;
using vantrix_internal::kRunWithinUnsigned;
using vantrix_internal::ReserveRun;
using vantrix_internal::RunRules;
using vantrix_internal::TakeRun;

// Numbers move as one run or not at all.
constexpr RunRules kNumericWrites{kRunWithinUnsigned, FailsWith(mFullErr), FailsWith(mFullErr)};
// Reads share the write run rules but report mgStreamShortErr wherever writes report mFullErr, so
// a short stream fails the whole run instead of yielding part of it.
constexpr RunRules kNumericReads{kRunWithinUnsigned, FailsWith(mgStreamShortErr), FailsWith(mgStreamShortErr)};

// Only these 10 bytes of a floatExt are copied to or from the caller's data, so each extended part
// in memory takes exactly 10 bytes.
constexpr int32_t kExtMemorySize = 10;

// How one element (or one part of a complex) moves between the two forms.
enum class Element { kByte, k16, k32, k64, kExt };

// A datum's memory size is the part size times `parts`; for example, complex double is 8 * 2 = 16
// bytes.
struct KindLayout {
  Element element;
  int32_t parts;  // 2 for the complexes
};

// Codes 1 to 14 map to a layout. Any other code, including 0, 15 and negatives, answers false and
// leaves *out untouched, and every public function treats that as "not numeric".
bool Layout(int16_t baseCode, KindLayout *out) {
  switch (baseCode) {
    case kNumInt8:
    case kNumUInt8: *out = {Element::kByte, 1}; return true;
    case kNumInt16:
    case kNumUInt16: *out = {Element::k16, 1}; return true;
    case kNumInt32:
    case kNumUInt32:
    case kNumFloat32: *out = {Element::k32, 1}; return true;
    case kNumInt64:
    case kNumUInt64:
    case kNumFloat64: *out = {Element::k64, 1}; return true;
    case kNumFloatExt: *out = {Element::kExt, 1}; return true;
    case kNumComplex64: *out = {Element::k32, 2}; return true;
    case kNumComplex128: *out = {Element::k64, 2}; return true;
    case kNumComplexExt: *out = {Element::kExt, 2}; return true;
    default: return false;
  }
}

int32_t MemoryPartSize(Element e) {
  switch (e) {
    case Element::kByte: return 1;
    case Element::k16: return 2;
    case Element::k32: return 4;
    case Element::k64: return 8;
    case Element::kExt: return kExtMemorySize;
  }
  // Reached only for a value outside the enum.
  return 0;
}

// Only the extended element differs between the forms. For example, a complex extended through an
// endianizer storing 16 bytes takes 32 stream bytes against 20 in memory. `endianizer` must be
// non-null for kExt.
int32_t StreamPartSize(Element e, Endianizer const *endianizer) {
  return e == Element::kExt ? endianizer->StoredExtSize() : MemoryPartSize(e);
}

// Each value at or above `items` becomes items - 1. For example, uint8_t with items 3 turns 7 into
// 2 and leaves 1 alone. memcpy reads and writes each value, so `data` needs no alignment for T.
template <class T>
void ClampToEnum(void *data, int32_t count, int32_t items) {
  // Computed in the kind's width: an enum without items clamps to all ones.
  T last = static_cast<T>(static_cast<T>(items) - 1);
  auto *values = static_cast<uint8_t *>(data);
  for (int32_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, values + i * sizeof(T), sizeof(T));
    if (static_cast<uint64_t>(v) >= static_cast<uint64_t>(static_cast<uint32_t>(items))) {
      std::memcpy(values + i * sizeof(T), &last, sizeof(T));
    }
  }
}

// The stream's order relative to memory for the endianizers whose element
// operations are plain copies or byte swaps, so whole runs convert in one
// loop instead of a call per element.
enum class Run { kCall, kCopy, kSwap };

// The endianizer is matched by pointer against the three shared ones, so any other endianizer
// falls to kCall. For example, BigEndianizer with k32 on a little-endian host gives kSwap.
Run RunFor(Endianizer const *endianizer, Element e) {
  if (e == Element::kExt) return Run::kCall;
  if (e == Element::kByte) return Run::kCopy;
  bool littleHost = std::endian::native == std::endian::little;
  if (endianizer == BigEndianizer()) return littleHost ? Run::kSwap : Run::kCopy;
  // The native endianizer differs from the little-endian one only in the
  // extended form.
  if (endianizer == LittleEndianizer() || endianizer == NativeEndianizer()) return littleHost ? Run::kCopy : Run::kSwap;
  return Run::kCall;
}

// Converts a run of parts between the two forms in either direction when
// the order allows it; false leaves it to the element calls.
bool ConvertRun(Run run, Element e, uint8_t const *from, uint8_t *to, int64_t parts) {
  // For non-extended elements the memory size equals the stream size, so parts * size bytes cover
  // both sides.
  int32_t size = MemoryPartSize(e);
  if (run == Run::kCopy) {
    std::memcpy(to, from, static_cast<size_t>(parts * size));
    return true;
  }
  if (run != Run::kSwap) return false;
  // kByte and kExt are never swapped here and fall back to the element calls.
  if (e != Element::k16 && e != Element::k32 && e != Element::k64) return false;
  vantrix_internal::SwapUnits(static_cast<size_t>(size), from, to, static_cast<size_t>(parts));
  return true;
}

}  // namespace

bool IsNumericBaseCode(int16_t baseCode) {
  KindLayout layout;
  return Layout(baseCode, &layout);
}

int32_t NumericMemorySize(int16_t baseCode) {
  KindLayout layout;
  if (!Layout(baseCode, &layout)) return 0;
  return MemoryPartSize(layout.element) * layout.parts;
}

char const *NumericKindName(int16_t baseCode) {
  static char const *const kNames[] = {
      "",       "int8",   "int16",  "int32",          "int64",          "uInt8",
      "uInt16", "uInt32", "uInt64", "single",         "double",         "float extended",
      "complex single", "complex double", "complex extended"};
  // The bounds check keeps the index within the 15 entries; entry 0 only pads the table so codes
  // index it directly.
  if (baseCode < 1 || baseCode > kNumComplexExt) return "";
  return kNames[baseCode];
}

int32_t NumericReadData(int16_t baseCode, VXDataReader *reader, void *data, int32_t count,
                        int32_t * /*pass*/, int32_t enumItems) {
  KindLayout layout;
  // A null reader, an unknown code or a non-positive count returns 0 without touching `data` or
  // the reader.
  if (!reader || !Layout(baseCode, &layout) || count <= 0) return 0;
  Endianizer const *endianizer = reader->GetEndianizer();
  InputBuf *buffer = reader->GetBuffer();
  // This is 64-bit, so count * 2 for a complex kind and the later byte products cannot overflow 32
  // bits.
  int64_t parts = static_cast<int64_t>(count) * layout.parts;
  int32_t m = MemoryPartSize(layout.element);
  int32_t s = StreamPartSize(layout.element, endianizer);
  // The answer is the change in buffer offset from here, which is the stream bytes consumed.
  uint32_t before = buffer ? buffer->GetOffset() : 0;

  uint8_t const *in = nullptr;
  if (reader->GetError() == 0 && buffer)
    in = TakeRun(reader, static_cast<uint64_t>(parts * s), kNumericReads, nullptr).bytes;
  if (reader->GetError() != 0 || !in) {
    // This clears parts * m bytes, for example 3 complex singles clear 24 bytes.
    if (data) std::memset(data, 0, static_cast<size_t>(parts * m));
    return static_cast<int32_t>((buffer ? buffer->GetOffset() : 0) - before);
  }

  // The run was already taken, so skipping still advances the offset by the full run.
  if (!data) return static_cast<int32_t>(buffer->GetOffset() - before);
  if (!ConvertRun(RunFor(endianizer, layout.element), layout.element, in, static_cast<uint8_t *>(data), parts)) {
    auto *out = static_cast<uint8_t *>(data);
    for (int64_t i = 0; i < parts; ++i) {
      uint8_t const *from = in + i * s;
      uint8_t *to = out + i * m;
      switch (layout.element) {
        case Element::kByte: *to = *from; break;
        case Element::k16: endianizer->ToNative16(from, to); break;
        case Element::k32: endianizer->ToNative32(from, to); break;
        case Element::k64: endianizer->ToNative64(from, to); break;
        // Going through a local floatExt lets the destination hold only 10 bytes per part.
        case Element::kExt: {
          floatExt value = 0;
          endianizer->ToNativeExt(from, &value);
          std::memcpy(to, &value, kExtMemorySize);
          break;
        }
      }
    }
  }
  // Only unsigned 8-, 16- and 32-bit kinds are clamped; signed kinds and uInt64 keep what was
  // read. `count` is right here because none of these kinds has two parts.
  if (enumItems >= 0) {
    switch (baseCode) {
      case kNumUInt8: ClampToEnum<uint8_t>(data, count, enumItems); break;
      case kNumUInt16: ClampToEnum<uint16_t>(data, count, enumItems); break;
      case kNumUInt32: ClampToEnum<uint32_t>(data, count, enumItems); break;
      default: break;
    }
  }
  return static_cast<int32_t>(buffer->GetOffset() - before);
}

int32_t NumericWriteData(int16_t baseCode, VXDataWriter *writer, void const *data, int32_t count,
                         int32_t *err) {
  int32_t ignored = 0;
  // Callers may pass a null `err`; results then go to a local that is thrown away.
  if (!err) err = &ignored;
  KindLayout layout;
  if (!writer || !Layout(baseCode, &layout) || count <= 0) {
    *err = writer ? writer->GetError() : 0;
    return 0;
  }
  Endianizer const *endianizer = writer->GetEndianizer();
  OutputBuf *buffer = writer->GetBuffer();
  *err = writer->GetError();
  // A pending error or a missing buffer writes nothing.
  if (*err != 0 || !buffer) return 0;
  int64_t parts = static_cast<int64_t>(count) * layout.parts;
  int32_t m = MemoryPartSize(layout.element);
  int32_t s = StreamPartSize(layout.element, endianizer);
  int64_t want = parts * s;
  uint32_t before = buffer->GetBytesWritten();
  // The whole run is reserved or none of it; a failure reports mFullErr per kNumericWrites through
  // `err`.
  uint8_t *out = ReserveRun(writer, static_cast<uint64_t>(want), kNumericWrites, err).bytes;
  if (!out) return static_cast<int32_t>(buffer->GetBytesWritten() - before);
  if (!data) {
    // A null `data` writes zeros of stream size; for example, 3 complex doubles write 48 zero
    // bytes.
    std::memset(out, 0, static_cast<size_t>(want));
  } else if (!ConvertRun(RunFor(endianizer, layout.element), layout.element, static_cast<uint8_t const *>(data), out,
                         parts)) {
    auto const *in = static_cast<uint8_t const *>(data);
    for (int64_t i = 0; i < parts; ++i) {
      uint8_t const *from = in + i * m;
      uint8_t *to = out + i * s;
      switch (layout.element) {
        case Element::kByte: *to = *from; break;
        case Element::k16: endianizer->ToStored16(from, to); break;
        case Element::k32: endianizer->ToStored32(from, to); break;
        case Element::k64: endianizer->ToStored64(from, to); break;
        case Element::kExt: {
          floatExt value = 0;
          std::memcpy(&value, from, kExtMemorySize);
          endianizer->ToStoredExt(&value, to);
          break;
        }
      }
    }
  }
  // The answer is measured by GetBytesWritten, so it matches the reserved run.
  return static_cast<int32_t>(buffer->GetBytesWritten() - before);
}

int32_t NumericFlatDataSize(int16_t baseCode, VXDataWriter *writer) {
  KindLayout layout;
  if (!Layout(baseCode, &layout)) return 0;
  // Only the extended forms depend on the endianizer; a null writer sizes them with
  // BigEndianizer's stored size.
  if (layout.element == Element::kExt) {
    Endianizer const *endianizer = writer ? writer->GetEndianizer() : BigEndianizer();
    return endianizer->StoredExtSize() * layout.parts;
  }
  return MemoryPartSize(layout.element) * layout.parts;
}

void NumericInitializeData(int16_t baseCode, void *data) {
  // Every kind's zero, the extended one included, is all zero bytes.
  if (data) std::memset(data, 0, static_cast<size_t>(NumericMemorySize(baseCode)));
}
