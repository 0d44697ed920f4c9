// Container data from outside bytes: byte 0 picks a descriptor from a fixed
// table of container trees (0x80 to 0xDF: strings, paths and pictures, alone
// and inside containers, variants, tags, sets and maps; 0xE0 on: refnums;
// 0xF0 on: trees of fixed-point and measure data; 0xF8 on: waveforms and
// dynamic data), byte 1 the stream
// version, the rest is data.
// A value that reads writes bytes that read back to a value writing the
// same bytes; every value is released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fundo/streams/BinDataStream.h"
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/fuzz/FuzzHost.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDContainerRefnum.h"
#include "vantrix/refnum/TDIORefnum.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

constexpr int32_t V = TDDim::kVariable;

// Refnum tags travel as their text: here a tag is a number written in
// decimal; any other text is refused, as a host refuses unknown sessions.
class DecimalTags : public IReferenceManagerForVantrix {
 public:
  uint32_t FlatTagSize(void const *d) override { return static_cast<uint32_t>(Text(d).size()); }
  uint32_t FlatTagSizeUserDefined(void const *d) override { return FlatTagSize(d); }
  int32_t TagToText(void const *, void *, int32_t) override { return 0; }
  int32_t TagToTextUserDefined(void const *, void *, int32_t) override { return 0; }
  int32_t TagFromText(LStr *text, void *datum, TDR const &) override {
    if (!text || text->cnt < 1 || text->cnt > 9) return 1;
    uint32_t n = 0;
    for (int32_t i = 0; i < text->cnt; ++i) {
      if (text->str[i] < '0' || text->str[i] > '9' || (i == 0 && text->str[0] == '0' && text->cnt > 1)) return 1;
      n = n * 10 + static_cast<uint32_t>(text->str[i] - '0');
    }
    std::memcpy(datum, &n, 4);
    return 0;
  }
  int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &td) override {
    return TagFromText(text, datum, td);
  }
  int32_t WriteTag(void const *d, VXDataWriter *w) override {
    w->WriteLStrFromNarrow(Text(d));
    return 0;
  }
  int32_t WriteTagUserDefined(void const *d, VXDataWriter *w) override { return WriteTag(d, w); }
  int32_t UserDefinedFormOn() override { return 0; }

 private:
  // Without a datum (a size asked for no value) the text of 0.
  static std::string Text(void const *d) {
    uint32_t n = 0;
    if (d) std::memcpy(&n, d, 4);
    return std::to_string(n);
  }
};

// Bytes 0xEC to 0xEF pick refnum tags.
TDW PickRefnumTag(uint8_t which) {
  switch (which & 3) {
    case 0: return TDWVisaRefnum();
    case 1: return TDWUserDefinedTagRefnum();
    case 2: return TDWArray(TDWVisaRefnum(), {V});
    default: {
      TDWCluster c(nullptr);
      c << TDWUserDefinedTagRefnum() << GetuB() << TDWIVIRefnum();
      return c;
    }
  }
}

// Bytes from 0xE0 on pick refnum data: single words and arrays of them.
TDW PickRefnum(uint8_t which) {
  if (which >= 0xEC) return PickRefnumTag(which);
  switch (which % 6) {
    case 0: return TDWGenericRefnum();
    case 1: return TDWQueueRefnum(GetiL());
    case 2: return TDWArray(TDWTCPNetConnRefnum(), {V});
    case 3: return TDWArray(TDWDataValueRefnum(GetfD()), {V, V});
    case 4: {
      TDWCluster c(nullptr);
      c << TDWNotifierRefnum(GetiW()) << GetuB() << TDWVXObjRefnum();
      return c;
    }
    default: return TDWArray(TDWFIFORefnum(GetfD()), {TDDim::Fixed(2)});
  }
}

TDW Pick(uint8_t which) {
  if (which >= 0xE0) return PickRefnum(which);
  switch (which % 9) {
    case 0: return TDWArray(GetiL(), {V});
    case 1: return TDWArray(GetfD(), {V, V});
    case 2: return TDWArray(TDWArray(GetiW(), {V}), {V});
    case 3: {
      TDWCluster c(nullptr);
      c << GetuB() << TDWArray(GetiL(), {V}) << GetfD() << TDWArray(GetiW(), {TDDim::Fixed(3)});
      return c;
    }
    case 4: return TDWArray(GetiL(), {4});
    case 5: return TDWArray(GetiL(), {TDDim::Fixed(2), TDDim::Fixed(2)});
    case 6: return TDWArray(GetBoolTD(), {V, V});
    case 7: {
      TDWCluster c(nullptr);
      c << GetiW() << TDWArray(GetuB(), {V});
      return TDWArray(c, {V});
    }
    case 9: {
      // Clusters of plain numbers move as runs of fields.
      TDWCluster c(nullptr);
      c << GetiL() << GetfD() << GetuB() << GetiW() << GetcS();
      return TDWArray(c, {V});
    }
    default: {
      TDWCluster c(nullptr);
      c << TDWRepeatedBlock(3, TDWArray(GetiW(), {V}).CheckIn()) << TDWAlignmentMarker(GetfD())
        << TDWAlignedBlock(5, 4) << GetuB();
      return c;
    }
  }
}

TDW PickString(uint8_t which) {
  switch ((which - 0x80) % 15) {
    case 0: return GetStringTD().CheckOut();
    case 1: return TDWString(nullptr, 3);
    case 2: return TDWString(nullptr, TDStringLen::Fixed(4));
    case 3: return GetPathTD().CheckOut();
    case 4: return TDWPict(nullptr, 0);
    case 5: return TDWArray(GetStringTD(), {V});
    case 7: return GetVxVariantTD().CheckOut();
    case 9: return TDWTag(TDStringLen::Fixed(3), 2, nullptr);
    case 10: return TDRSetCollection(GetiL(), nullptr).CheckOut();
    case 11: return TDRSetCollection(GetStringTD(), nullptr).CheckOut();
    case 12: return TDRSetCollection(GetfD(), nullptr).CheckOut();
    case 13: return TDRMapCollection(GetStringTD(), GetiL(), nullptr).CheckOut();
    case 14: return TDRMapCollection(GetiL(), GetStringTD(), nullptr).CheckOut();
    case 8: {
      TDWCluster c(nullptr);
      c << GetStringTD() << GetVxVariantTD();
      return TDWArray(c, {V});
    }
    default: {
      TDWCluster c(nullptr);
      c << GetiW() << TDWString(nullptr, 2) << GetPathTD() << TDWArray(TDRString(nullptr, TDStringLen::Fixed(2)), {V});
      return TDWArray(c, {V});
    }
  }
}

TDW FixedPointWithStatus(int32_t isSigned, uint16_t wl, int16_t iwl) {
  TDWFixedPoint f;
  // f is not null: these setters fail on nothing else.
  static_cast<void>(f.SetSignAndLengths(isSigned, wl, iwl, 0));
  static_cast<void>(f.SetAllocateOverflowStatus(1));
  return f;
}

TDW PickFixedPoint(uint8_t which) {
  switch (which % 6) {
    case 4: return TDRTimestamp().CheckOut();
    case 5: {
      TDWCluster c(nullptr);
      c << GetAbsTimeTD() << GetuB() << TDRDigitalTable();
      return c;
    }
    case 0: return FixedPointWithStatus(1, 12, 4);
    case 1: return TDWArray(FixedPointWithStatus(0, 64, 70).CheckIn(), {V});
    case 2: {
      TDWCluster c(nullptr);
      c << GetuB() << FixedPointWithStatus(1, 33, -5).CheckIn() << TDRFixedPoint(1, 16, 8, 0) << GetiW();
      return c;
    }
    default: return TDRComplexFixedPoint(1, 24, 8, 0).CheckOut();
  }
}

TDW PickWaveform(uint8_t which) {
  switch (which % 8) {
    case 0: return TDRFloat64Waveform().CheckOut();
    case 1: return TDRInt16Waveform().CheckOut();
    case 2: return TDROldFloat64Waveform().CheckOut();
    case 3: return TDRDigitalWaveform().CheckOut();
    case 4: return TDRExpressDynamic().CheckOut();
    case 5: return TDRComplex128Waveform().CheckOut();
    case 6: return TDWArray(TDRUInt8Waveform(), {V});
    default: {
      TDWCluster c(nullptr);
      c << GetuB() << TDRFloat32Waveform() << GetiW();
      return c;
    }
  }
}

// One value of td in a block of its own.
struct Datum {
  TDImp const *imp;
  std::vector<uint8_t> block;
  explicit Datum(TDImp const *i) : imp(i), block(static_cast<size_t>(i->DataSizeCore(nullptr)) + 8, 0) {
    // A refused inflation leaves zeros, which the deflation below accepts.
    (void)imp->InflateDefData(block.data(), 0, 1, 0);
  }
  ~Datum() {
    NormalHandleAllocationInterface alloc;
    (void)imp->DeflateData(block.data(), block.data() + block.size() - 8, 1, alloc);  // releasing only
  }
};

std::vector<uint8_t> WriteOut(TDImp const *imp, Datum &d, uint32_t version) {
  HandleOutputBuf out;
  int32_t err = 0;
  {
    VXDataWriter w(&out, version, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t written = imp->WriteData(&w, d.block.data(), 1, &err);
    if (err != 0) std::abort();
    if (static_cast<uint32_t>(written) != imp->FlatDataSize(&w, d.block.data())) std::abort();
  }
  UHandle h = out.GetHandle(1);
  std::vector<uint8_t> bytes;
  if (h) {
    bytes.assign(*h, *h + DSGetHandleSize(h));
    DSDisposeHandle(h);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureFuzzHost();
  // Waveform attributes are variants whose records name their kinds.
  EnsureFuzzTypeManager();
  // Values that may hold handles, so that containers of them free what they hold.
  static FuzzPlainMDT manager(static_cast<DataShapes>(1));
  SetMDTManagerInterface(&manager);
  static DecimalTags tagTexts;
  SetReferenceManager(&tagTexts);
  if (size < 2) return 0;
  // Fixed-point data before the status byte existed is also read; older
  // streams hold no fixed point at all (their records say Float64). A
  // timestamp of a stream before 0x07004035 is a single value. Bit 1 of
  // refnum data: a stream from before refnum words were kept.
  bool fixedPoint = data[0] >= 0xF0;
  bool strings = data[0] >= 0x80 && data[0] < 0xE0;
  bool waveform = data[0] >= 0xF8;
  TDW td = waveform ? PickWaveform(data[0])
                    : fixedPoint ? PickFixedPoint(data[0]) : (strings ? PickString(data[0]) : Pick(data[0]));
  uint32_t version = (data[1] & 1) ? (fixedPoint ? 0x08508002u : 0x04502003u) : 0x19008000u;
  if (fixedPoint && !waveform && data[0] % 6 >= 4 && (data[1] & 2)) version = 0x07004034u;
  // Waveform data from before timestamps is read through the old layout;
  // it is never written in that form.
  if (waveform) version = (data[1] & 2) ? 0x07004033u : 0x19008000u;
  if (!fixedPoint && data[0] >= 0xE0 && (data[1] & 2)) version = 0x06001FFFu;
  // User-defined tags carry one more byte in streams of this range.
  bool tags = data[0] >= 0xEC && data[0] < 0xF0;
  if (tags && (data[1] & 4)) version = 0x12002220u;
  TDImp const *imp = td.GetImpRaw();
  if (!imp) return 0;

  Datum first(imp);
  MemInputBuf in(data + 2, static_cast<uint32_t>(size - 2));
  VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  int32_t consumed = imp->ReadData(&r, first.block.data(), 1, &err);
  if (consumed < 0 || static_cast<size_t>(consumed) > size - 2) std::abort();
  if (err != 0) return 0;
  if (tags) {
    // Passing over the data consumes what reading it consumes.
    MemInputBuf skip(data + 2, static_cast<uint32_t>(size - 2));
    VXDataReader rs(&skip, version, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t skipErr = 0;
    if (imp->ReadData(&rs, nullptr, 1, &skipErr) != consumed) std::abort();
  }
  if (waveform && version < 0x07004034u) return 0;

  std::vector<uint8_t> bytes = WriteOut(imp, first, version);
  Datum second(imp);
  MemInputBuf again(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r2(&again, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  err = 0;
  imp->ReadData(&r2, second.block.data(), 1, &err);
  if (err != 0) std::abort();
  if (WriteOut(imp, second, version) != bytes) std::abort();
  return 0;
}
