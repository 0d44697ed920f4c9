// vantrix/numeric/TDOther.h - the Boolean (one byte), the 16-bit Boolean (truth in
// bit 15, the older in-memory form), void, and the null handles.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDBooleanImp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kBoolean; }
  TDImpPtr NewEmptyImp() const override;
  // One byte in memory on every target. Only the stream form depends on the version.
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 1; }
  // Reports a fixed flat size even though FlatDataSize picks 1 or 2 by stream version; either way
  // the size does not depend on the value.
  int32_t IsFlatDataFixedSize() const override { return 1; }
  // Two bytes in streams before packed Booleans.
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // Flags bit 0: write the 16-bit form.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // This is the predicate that TDRBoolean, TDWBoolean and Boolean conversion targets are checked
  // against.
  int32_t IsBool() const override { return 1; }
};

// The older form: a 16-bit word in memory. Copying yields a one-byte Boolean, and MutateBooleanTD
// with mode 0 turns the descriptor back into one.
class TDBooleanU16Imp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kBooleanU16; }
  TDImpPtr NewEmptyImp() const override;
  // Two bytes whatever the target; only alignment depends on the target, as the layout test shows.
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 2; }
  int32_t IsFlatDataFixedSize() const override { return 1; }
  // It has no stream form of its own: reported, then two raw bytes a value.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // Writes one byte: bit 15 of the source word.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // This is the predicate that TDRBooleanU16 and TDWBooleanU16 handles are checked against.
  int32_t IsBoolU16() const override { return 1; }
};

// Carries no data: size 0, DefinedType 0, and copies that touch nothing. It converts only to
// another void.
class TDVoidImp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kVoid; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  // Answers 0 for every argument, while both Boolean kinds answer 1 in the table test.
  int32_t DefinedType(int32_t) const override { return 0; }
  int32_t IsFlatDataFixedSize() const override { return 1; }
  // Every argument is ignored, including null pointers, and the copy always succeeds.
  FUNDO_NODISCARD MgErr CopyData(void const *, void *, int32_t, VXContext const *) const override { return mgNoErr; }
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsVoid() const override { return 1; }
};

// The handle family of a kind: the kind-checked constructor, the name
// constructor (the read form checks in), CheckIn/CheckOut/Clone.
#define VANTRIX_DECLARE_TD_HANDLES(Kind, Predicate)                                      \
  class TDW##Kind;                                                                       \
  class TDR##Kind : public TDR {                                                         \
   public:                                                                               \
    TDR##Kind(TDImpPtr const &imp, int32_t check)                                        \
        : TDR(imp, check && imp && imp->Predicate()) {}                                  \
    explicit TDR##Kind(unsigned char const *name = nullptr);                             \
    TDW##Kind CheckOut() const;                                                          \
  };                                                                                     \
  class TDW##Kind : public TDW {                                                         \
   public:                                                                               \
    TDW##Kind(TDImpPtr const &imp, int32_t check)                                        \
        : TDW(imp, check && imp && imp->Predicate()) {}                                  \
    explicit TDW##Kind(unsigned char const *name = nullptr);                             \
    TDR##Kind CheckIn() const;                                                           \
    TDW##Kind Clone() const;                                                             \
  };

// In each kind-checked constructor, the base gets a nonzero check only when check is set, the imp
// is non-null and the imp answers the kind's predicate.
VANTRIX_DECLARE_TD_HANDLES(Boolean, IsBool)
VANTRIX_DECLARE_TD_HANDLES(BooleanU16, IsBoolU16)
VANTRIX_DECLARE_TD_HANDLES(Void, IsVoid)

// The event-discard mark of a Boolean (flag 0x0002): 0 for a null handle.
int32_t IsEventDiscardTD(TD const &td);
// 42 for a null handle.
FUNDO_NODISCARD MgErr SetEventDiscardMask(TDWBoolean const &td, int32_t on);

// A read handle built by the base default constructor, so it holds no imp; IsEventDiscardTD gives
// 0 for it.
class TDRNull : public TDR {
 public:
  TDRNull() = default;
};

class TDWNull : public TDW {
 public:
  TDWNull() = default;
  // The copy constructor ignores its source and always yields an empty write handle.
  TDWNull(TDWNull const &) : TDW() {}
};

// The shared Boolean and void without a name.
TDR const &GetBoolTD();
TDR const &GetVoidTD();

// Reading makes a fresh Boolean imp, while unflattening hands out the shared one from GetBoolTD.
class TDBooleanFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override;
  TDImpPtr CreateUnflattenHandler(int16_t) override;
};
// Has no unflatten handler override; the test shows the inherited one returns null.
class TDBooleanU16Factory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override;
};
class TDVoidFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override;
  TDImpPtr CreateUnflattenHandler(int16_t) override;
};

// Each accessor returns the one function-local instance of its factory.
TDBooleanFactory &TheBooleanFactory();
TDBooleanU16Factory &TheBooleanU16Factory();
TDVoidFactory &TheVoidFactory();

VANTRIX_API_END
