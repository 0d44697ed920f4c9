// The numeric kinds' records: their flat size and parts on save, and the
// factories the record reader builds them with.
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"

MgErr TDBasicNumericImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // A descriptor that is already in the writer's save table adds no part bytes here. With no
  // writer, the parts are counted at the current app version.
  if (size && (!writer || writer->FindInSaveTable(this) < 0))
    *size += NumericPartsFlatSize(writer ? writer->GetVersion() : CurrentAppVersion());
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDBasicNumericImp::FlattenTDPartsForSaving(TDDataWriter *writer) const { return FlattenNumericParts(writer); }

namespace {

class TDNumericFactory : public TDTypeFactory {
 public:
  explicit TDNumericFactory(TDR const &(*shared)()) : shared_(shared) {}
  // Builds an empty kind from the base code, then reads the parts with the full code, whose
  // attribute bit decides whether an enum or units part comes before the flags byte. A code with
  // no basic kind yields a null pointer and reads nothing.
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t typeCode, int32_t *) override {
    TDImpPtr imp = NewBasicNumericImp(NumericBaseCode(typeCode));
    if (imp) static_cast<TDBasicNumericImp *>(imp.get())->ReadNumericParts(reader, typeCode);
    return imp;
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return shared_().GetImp(); }

 private:
  TDR const &(*shared_)();
};

// Ordered by base code, so entry i serves base code i + 1.
TDNumericFactory gNumericFactories[14] = {
    TDNumericFactory(GetiB), TDNumericFactory(GetiW), TDNumericFactory(GetiL), TDNumericFactory(GetiQ),
    TDNumericFactory(GetuB), TDNumericFactory(GetuW), TDNumericFactory(GetuL), TDNumericFactory(GetuQ),
    TDNumericFactory(GetfS), TDNumericFactory(GetfD), TDNumericFactory(GetfX), TDNumericFactory(GetcS),
    TDNumericFactory(GetcD), TDNumericFactory(GetcX),
};

}  // namespace

void RegisterNumericTypeFactories() {
  for (uint16_t code = 0x01; code <= 0x0E; ++code) RegisterTypeFactory(code, &gNumericFactories[code - 1]);
  // Attribute codes reuse their base kind's factory: 0x16 maps to entry 5 (UInt16) and 0x1A to
  // entry 9 (Float64).
  for (uint16_t code = 0x15; code <= 0x17; ++code) RegisterTypeFactory(code, &gNumericFactories[code - 0x11]);
  for (uint16_t code = 0x19; code <= 0x1E; ++code) RegisterTypeFactory(code, &gNumericFactories[code - 0x11]);
}
