// vantrix/refnum/TDRefnum.h - refnum descriptors (type code 0x70): references to
// run-time objects by a 32-bit number. One type code serves every refnum;
// what sort of object it names is the kind of the OMId it holds, and the
// refnum kind table (40 entries) turns a kind into an implementation.
//
// A refnum record's parts are its OMId's: the 16-bit kind word, then what
// the kind adds. A refnum datum is one 32-bit word in every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/refnum/TDOMId.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kRefnum = 0x70;
}

// Stream versions at which refnum data changed.
namespace RefnumVersion {
constexpr uint32_t kRefnumData = 0x06002000u;  // below: refnum words read as zero
constexpr uint32_t kUserDefinedPadFrom = 0x12002220u;
constexpr uint32_t kUserDefinedPadTo = 0x12008004u;
}  // namespace RefnumVersion

using RefnumKind = uint16_t;
constexpr RefnumKind kNumRefnumKinds = 40;
// The answer for a missing kind (a null handle or an imp without OMId).
constexpr RefnumKind kNoRefnumKind = 37;

class TDRefnumFactory {
 public:
  virtual ~TDRefnumFactory() = default;                                                          // 1
  // A new writable refnum of the factory's kind around omid, or around a
  // fresh default OMId of the kind when omid is null.
  virtual TDImpPtr NewEmptyRefnumImp(TDOMIdImpPtr omid, VXContext const *context) const = 0;     // 2
};

// A kind of 40 or more is refused (level 3); an occupied entry is reported
// (level 3) and replaced.
void RegisterRefnumFactory(uint32_t kind, TDRefnumFactory *factory);
// The library's own kinds, entered once without reports however often it
// is called; the type manager calls it when it starts.
void RegisterRefnumFactories();
// NULL when the kind has none.
TDRefnumFactory *GetRefnumFactory(uint32_t kind);
// A writable refnum imp for omid through the kind table; null (reported)
// for a kind without a factory. omid must not be null.
TDImpPtr MakeRefnumImpForOMId(TDOMIdImpPtr const &omid);

// The type factory of code 0x70: reads the kind word and makes an empty
// refnum of that kind, whose ConstructTD reads the OMId's parts.
class TDRefnumsFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t typeCode, int32_t *error) override;
};
TDRefnumsFactory &TheRefnumsFactory();

class TDRefnumImp : public TDImp {
 public:
  // Imps come from the core allocator and fail by answering null, so a test
  // can make one allocation fail and reach the paths of a missing imp.
  static void *operator new(std::size_t size, std::nothrow_t const &) noexcept;
  static void *operator new(std::size_t size);
  static void operator delete(void *p) noexcept;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  // A new OMId is taken over, not shared and dropped.
  TDRefnumImp(TDOMIdImpPtr &&omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  ~TDRefnumImp() override;
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kRefnum; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t UnephemeralizeTD(int32_t queryOnly) override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  // 4 in every target.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t DefinedType(int32_t how) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsRefnum() const override { return 1; }
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse,
                             TDImpPtr *replacement) const override;
  VXContext const *GetContext() const override;
  void SetContext(VXContext const *context) override;
  bool HoldsContext() const override;
  // 1 (reported) for an OMId of another kind; a null one empties the imp.
  FUNDO_NODISCARD virtual MgErr SetOMId(TDOMIdImpPtr const &omid);                                   // 176
  // Difference bits between two refnums of one kind; none here.
  virtual int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const;              // 177

  TDOMIdImpPtr GetOMId() const { return omid_; }
  TDOMIdImp *GetOMIdRaw() const { return omid_.get(); }
  RefnumKind GetRefnumKind() const { return omid_ ? omid_->GetObjectType() : kNoRefnumKind; }

 private:
  TDOMIdImpPtr omid_;
};

class TDRRefnum : public TDR {
 public:
  TDRRefnum() = default;
  TDRRefnum(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsRefnum()) {}
  TDRRefnum(TDImpPtr &&imp, int32_t ok) : TDR(std::move(imp), ok && imp && imp->IsRefnum()) {}
  // A refnum of the OMId's kind, checked in; the null TD for a null OMId
  // or a kind without a factory.
  explicit TDRRefnum(TDROMId const &omid);
  TDROMId GetOMId() const;
  RefnumKind GetRefnumKind() const;
};

class TDWRefnum : public TDW {
 public:
  TDWRefnum() = default;
  TDWRefnum(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsRefnum()) {}
  explicit TDWRefnum(TDWOMId const &omid);
  // The OMId itself, not a copy.
  TDWOMId GetOMId() const;
  RefnumKind GetRefnumKind() const;
  // 42 for a null handle; else the imp's answer.
  FUNDO_NODISCARD MgErr SetOMId(TDWOMId const &omid) const;
};

VANTRIX_API_END
