// vantrix/TDFunction.h - the function descriptor (type code 0xF0): the
// parameter types as elements, one flag word per parameter (the parameter
// table), a pattern number, function flags, two time stamps and the thrall
// map (for output terminals, their source terminals).
//
// Recursive types are off in this library: setting one answers 53, and a
// record that carries one is refused with 53.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "vantrix/TDContainer.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kFunction = 0xF0;
}

namespace StreamVersion {
constexpr uint32_t kThrallCountRead = 0x08006015u;    // from here: the thrall byte count is read
constexpr uint32_t kThrallMapWritten = 0x08008006u;   // from here: thrall bytes are written
constexpr uint32_t kThrallSourcePlusOne = 0x08206010u;  // from here: a thrall byte is source + 1
constexpr uint32_t kPTab32 = 0x10004017u;             // from here: 32-bit parameter-table entries
constexpr uint32_t kPassSlice = 0x11004030u;          // from here: the pass-slice bit is kept
constexpr uint32_t kReentrantStaticEvent = 0x13002077u;  // from here: function flag 0x1000 is kept
}  // namespace StreamVersion

namespace TDFunctionFlag {
constexpr uint16_t kAsync = 0x0100;
constexpr uint16_t kNonFunctional = 0x0200;
constexpr uint16_t kSubroutine = 0x0400;
constexpr uint16_t kSubSystem = 0x0800;
constexpr uint16_t kReentrantWithStaticAppEvent = 0x1000;
constexpr uint16_t kRecursiveType = 0x8000;
}  // namespace TDFunctionFlag

namespace TDParam {
constexpr uint32_t kInplaceIndexMask = 0x1F;
constexpr uint32_t kOutput = 0x100;
constexpr uint32_t kStomp = 0x200;
constexpr uint32_t kInplace = 0x400;
constexpr uint32_t kRecommended = 0x800;
constexpr uint32_t kRequired = 0x1000;
constexpr uint32_t kDynamicDispatch = 0x8000;
constexpr uint32_t kResize = 0x10000;
constexpr uint32_t kPassSlice = 0x20000;
}  // namespace TDParam

// The entry masked to what a record of `version` keeps for its direction.
uint32_t ValidateParameterTableElement(uint32_t entry, uint32_t version);
uint32_t RemoveCompilerOnlyParameterTableFlags(uint32_t entry, bool alsoRecommended);

class TDFunctionImp : public TDMultiContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDFunctionImp();
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kFunction; }
  // 1 (nothing written) for a record that could not load back: a table
  // whose size differs from the element count, a thrall source above 254
  // or more than 65,535 thrall bytes.
  MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  MgErr ConstructTD(TDDataReader *reader) override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  // A function has no data: every data operation but the size and the
  // (silent) write reports at level 3 and refuses.
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  MgErr InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const override;
  MgErr DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *, void const *, int32_t, int32_t *) const override { return 0; }
  MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  MgErr ResetToDefaultData(void *data) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsFunction() const override { return 1; }
  MgErr AppendEltTD(TD const &element) override;
  MgErr InsertEltTDAt(TD const &element, uint32_t index) override;
  MgErr ReplaceEltTDAt(TD const &element, uint32_t index) override;
  MgErr RemoveEltTD(uint32_t index) override;
  MgErr RemoveAllEltTDs() override;

  uint16_t GetFunctionFlags() const { return flags_; }
  void SetFunctionFlags(uint16_t flags);
  uint16_t GetPattern() const { return pattern_; }
  void SetPattern(uint16_t pattern);
  void GetTimeStamps(uint32_t *seconds, uint32_t *milliseconds) const;
  void SetTimeStamps(uint32_t seconds, uint32_t milliseconds);

  std::vector<uint32_t> const &GetPTab() const { return ptab_; }
  uint32_t GetPTabElt(uint32_t index) const { return index < ptab_.size() ? ptab_[index] : 0; }
  MgErr AppendPTabElt(uint32_t entry);
  MgErr InsertPTabEltAt(uint32_t entry, uint32_t index);
  MgErr ReplacePTabEltAt(uint32_t entry, uint32_t index);
  MgErr RemovePTabElt(uint32_t index);
  MgErr RemoveAllPTabElts();

  using ThrallMap = std::map<uint16_t, std::vector<uint16_t>>;
  ThrallMap const &GetThrallMap() const { return thralls_; }
  MgErr AddSourceForThrall(uint16_t thrall, uint16_t source);
  void ClearAllThralls();

  // The first input terminal with the dynamic-dispatch bit, or -1. The
  // answer is computed before it is cached, and every edit of the table or
  // the elements forgets it.
  int16_t FindDynamicDispatchInputTerminal() const;

 private:
  MgErr CheckSavable() const;
  uint32_t ThrallByteCount() const;
  void ForgetDispatch() const { dispatch_.store(0xFFFE, std::memory_order_relaxed); }

  ThrallMap thralls_;
  std::vector<uint32_t> ptab_;
  uint16_t pattern_ = 0;
  uint16_t flags_ = 0;
  uint32_t seconds_ = 0;
  uint32_t milliseconds_ = 0;
  mutable std::atomic<uint16_t> dispatch_{0xFFFE};
};

void RegisterFunctionTypeFactory();

class TDRFunction : public TDRMultiContainer {
 public:
  TDRFunction() = default;
  TDRFunction(TDImpPtr const &imp, int32_t ok) : TDRMultiContainer(imp, ok && imp && imp->IsFunction()) {}
  // The full type a recursive function stands for; the null descriptor
  // while functions refuse recursive types (SetRecursiveType answers 53).
  TDR GetRecursiveType() const { return GNullTD(); }
};

class TDWFunction : public TDWMultiContainer {
 public:
  TDWFunction();
  TDWFunction(TDImpPtr const &imp, int32_t ok) : TDWMultiContainer(imp, ok && imp && imp->IsFunction()) {}
  TDFunctionImp *Fn() const { return static_cast<TDFunctionImp *>(GetImpRaw()); }
  // 53: recursive types are off.
  MgErr SetRecursiveType(TD const &) const { return IsNull() ? mgGenericErr : 53; }
};

VANTRIX_API_END
