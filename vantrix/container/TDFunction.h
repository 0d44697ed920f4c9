// vantrix/container/TDFunction.h - the function descriptor (type code 0xF0): the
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

#include "vantrix/container/TDContainer.h"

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
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  // A function has no data: every data operation but the size and the
  // (silent) write reports at level 3 and refuses.
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *, void const *, int32_t, int32_t *) const override { return 0; }
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsFunction() const override { return 1; }
  FUNDO_NODISCARD MgErr AppendEltTD(TD const &element) override;
  FUNDO_NODISCARD MgErr InsertEltTDAt(TD const &element, uint32_t index) override;
  FUNDO_NODISCARD MgErr ReplaceEltTDAt(TD const &element, uint32_t index) override;
  FUNDO_NODISCARD MgErr RemoveEltTD(uint32_t index) override;
  FUNDO_NODISCARD MgErr RemoveAllEltTDs() override;

  uint16_t GetFunctionFlags() const { return flags_; }
  void SetFunctionFlags(uint16_t flags);
  uint16_t GetPattern() const { return pattern_; }
  void SetPattern(uint16_t pattern);
  void GetTimeStamps(uint32_t *seconds, uint32_t *milliseconds) const;
  void SetTimeStamps(uint32_t seconds, uint32_t milliseconds);

  std::vector<uint32_t> const &GetPTab() const { return ptab_; }
  uint32_t GetPTabElt(uint32_t index) const { return index < ptab_.size() ? ptab_[index] : 0; }
  FUNDO_NODISCARD MgErr AppendPTabElt(uint32_t entry);
  FUNDO_NODISCARD MgErr InsertPTabEltAt(uint32_t entry, uint32_t index);
  FUNDO_NODISCARD MgErr ReplacePTabEltAt(uint32_t entry, uint32_t index);
  FUNDO_NODISCARD MgErr RemovePTabElt(uint32_t index);
  FUNDO_NODISCARD MgErr RemoveAllPTabElts();

  using ThrallMap = std::map<uint16_t, std::vector<uint16_t>>;
  ThrallMap const &GetThrallMap() const { return thralls_; }
  FUNDO_NODISCARD MgErr AddSourceForThrall(uint16_t thrall, uint16_t source);
  void ClearAllThralls();
  void SetThrallMap(ThrallMap const &map);
  // Room for `count` table entries; 2 when memory runs out.
  FUNDO_NODISCARD MgErr ReservePTabCount(int32_t count);
  // The map as a Pascal string: each key as "%d[", its sources as "%d "
  // and "]", cut at 255 characters.
  void PrintThrallMap(unsigned char *text) const;

  // The first input terminal with the dynamic-dispatch bit, or -1. The
  // answer is computed before it is cached, and every edit of the table or
  // the elements forgets it.
  int16_t FindDynamicDispatchInputTerminal() const;

 private:
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr CheckSavable() const;
  [[gnu::visibility("hidden")]] uint32_t ThrallByteCount() const;
  void ForgetDispatch() const { dispatch_.store(0xFFFE, std::memory_order_relaxed); }

  ThrallMap thralls_;
  std::vector<uint32_t> ptab_;
  uint16_t pattern_ = 0;
  uint16_t flags_ = 0;
  uint32_t seconds_ = 0;
  uint32_t milliseconds_ = 0;
  mutable std::atomic<uint16_t> dispatch_{0xFFFE};
};

[[gnu::visibility("hidden")]]
void RegisterFunctionTypeFactory();

// The queries the read and write function handles share (F: the handle
// type; a null handle answers the fixed defaults).
template <class Base>
class TDFunctionQueries : public Base {
 public:
  using Base::Base;
  int16_t GetFlags() const { return F() ? static_cast<int16_t>(F()->GetFunctionFlags()) : 0; }
  int16_t GetPattern() const { return F() ? static_cast<int16_t>(F()->GetPattern()) : 0; }
  int32_t IsAsyncFunc() const { return Flag(TDFunctionFlag::kAsync); }
  int32_t IsNonFunctionalFunc() const { return Flag(TDFunctionFlag::kNonFunctional); }
  int32_t IsSubroutine() const { return Flag(TDFunctionFlag::kSubroutine); }
  int32_t IsSubSystem() const { return Flag(TDFunctionFlag::kSubSystem); }
  int32_t IsReentrantWithStaticAppEvent() const { return Flag(TDFunctionFlag::kReentrantWithStaticAppEvent); }
  void GetTimeStamps(uint32_t *seconds, uint32_t *milliseconds) const {
    if (F()) F()->GetTimeStamps(seconds, milliseconds);
  }
  uint32_t GetNumPTabElts() const { return F() ? static_cast<uint32_t>(F()->GetPTab().size()) : 0; }
  uint32_t GetPTabElt(uint32_t i) const { return F() ? F()->GetPTabElt(i) : 0; }
  uint32_t GetAllPTabElts(uint32_t *out, uint32_t max) const {
    if (!F()) return 0;
    auto const &t = F()->GetPTab();
    for (uint32_t i = 0; out && i < max && i < t.size(); ++i) out[i] = t[i];
    return static_cast<uint32_t>(t.size());
  }
  // Past the end of the table a parameter is an input and nothing else.
  bool IsParameterAnInput(uint32_t i) const { return F() && !(Entry(i) & TDParam::kOutput); }
  bool IsParameterAnOutput(uint32_t i) const { return Bit(i, TDParam::kOutput); }
  bool DoesParameterStomp(uint32_t i) const { return Bit(i, TDParam::kStomp); }
  bool IsParameterInplace(uint32_t i) const { return Bit(i, TDParam::kInplace); }
  bool IsParameterRecommended(uint32_t i) const { return Bit(i, TDParam::kRecommended); }
  bool IsParameterRequired(uint32_t i) const { return Bit(i, TDParam::kRequired); }
  bool IsDynamicDispatchParameter(uint32_t i) const { return Bit(i, TDParam::kDynamicDispatch); }
  bool DoesParameterResize(uint32_t i) const { return Bit(i, TDParam::kResize); }
  bool ShouldPassSlice(uint32_t i) const { return Bit(i, TDParam::kPassSlice); }
  bool IsParameterReferencing(uint32_t i) const {
    uint32_t e = Entry(i);
    return (e & TDParam::kInplaceIndexMask) != 0 && !(e & TDParam::kInplace);
  }
  uint32_t GetParameterInplaceIndex(uint32_t i) const { return Entry(i) & TDParam::kInplaceIndexMask; }
  // 0 when the entry names an index, else all ones (the index itself is
  // not answered).
  uint32_t GetParameterReferencedIndex(uint32_t i) const {
    if (!F()) return 0;
    return (Entry(i) & TDParam::kInplaceIndexMask) ? 0 : 0xFFFFFFFFu;
  }
  int16_t FindDynamicDispatchInputTerminal() const { return F() ? F()->FindDynamicDispatchInputTerminal() : -1; }
  uint32_t ThrallMapNumOutputTerms() const { return F() ? static_cast<uint32_t>(F()->GetThrallMap().size()) : 0; }
  void GetThrallTerms(uint16_t *out, uint32_t max) const {
    if (!F() || !out) return;
    uint32_t n = 0;
    for (auto const &entry : F()->GetThrallMap()) {
      if (n >= max) break;
      out[n++] = entry.first;
    }
  }
  void GetSourcesForNthOutputTerm(uint16_t term, uint16_t const **begin, uint16_t const **end) const {
    uint16_t const *b = nullptr;
    uint16_t const *e = nullptr;
    if (F()) {
      auto it = F()->GetThrallMap().find(term);
      if (it != F()->GetThrallMap().end()) {
        b = it->second.data();
        e = b + it->second.size();
      }
    }
    if (begin) *begin = b;
    if (end) *end = e;
  }
  bool IsThralledToAndOnlyThralledTo(uint32_t output, uint32_t input) const {
    if (!F() || !(F()->GetPTabElt(output) & TDParam::kOutput)) return false;
    auto it = F()->GetThrallMap().find(static_cast<uint16_t>(output));
    return it != F()->GetThrallMap().end() && it->second.size() == 1 && it->second[0] == input;
  }
  bool IsSane() const { return true; }
  // Recursive types are off in this library.
  int32_t IsRecursiveType() const { return 0; }

 protected:
  TDFunctionImp const *F() const { return static_cast<TDFunctionImp const *>(this->GetImpRaw()); }
  uint32_t Entry(uint32_t i) const { return F() ? F()->GetPTabElt(i) : 0; }
  bool Bit(uint32_t i, uint32_t bit) const { return (Entry(i) & bit) != 0; }
  int32_t Flag(uint16_t bit) const { return F() ? (F()->GetFunctionFlags() & bit) : 0; }
};

class TDRFunction : public TDFunctionQueries<TDRMultiContainer> {
 public:
  // A new empty function descriptor, checked in.
  TDRFunction();
  TDRFunction(TDImpPtr const &imp, int32_t ok)
      : TDFunctionQueries<TDRMultiContainer>(imp, ok && imp && imp->IsFunction()) {}
  // The empty string for a null handle.
  void PrintThrallMap(unsigned char *text) const;
  TDR GetRecursiveType() const { return TDR(); }
};

class TDWFunction : public TDFunctionQueries<TDWMultiContainer> {
 public:
  TDWFunction();
  TDWFunction(TDImpPtr const &imp, int32_t ok)
      : TDFunctionQueries<TDWMultiContainer>(imp, ok && imp && imp->IsFunction()) {}
  TDFunctionImp *Fn() const { return static_cast<TDFunctionImp *>(GetImpRaw()); }
  TDRFunction CheckIn() const { return TDRFunction(TDW::CheckIn().GetImp(), 1); }
  // The text is left untouched for a null handle.
  void PrintThrallMap(unsigned char *text) const {
    if (Fn()) Fn()->PrintThrallMap(text);
  }
  TDW GetRecursiveType() const { return TDW(); }
  // 53: recursive types are off.
  FUNDO_NODISCARD MgErr SetRecursiveType(TD const &) const { return IsNull() ? mgGenericErr : 53; }

  // Setters: nothing (or 42) for a null handle.
  void SetFlags(int16_t flags) const {
    if (Fn()) Fn()->SetFunctionFlags(static_cast<uint16_t>(flags));
  }
  void SetPattern(int16_t pattern) const {
    if (Fn()) Fn()->SetPattern(static_cast<uint16_t>(pattern));
  }
  void SetAsyncFunc(int32_t on) const { SetFlag(TDFunctionFlag::kAsync, on); }
  void SetNonFunctionalFunc(int32_t on) const { SetFlag(TDFunctionFlag::kNonFunctional, on); }
  void SetSubroutine(int32_t on) const { SetFlag(TDFunctionFlag::kSubroutine, on); }
  void SetSubSystem(int32_t on) const { SetFlag(TDFunctionFlag::kSubSystem, on); }
  void SetReentrantWithStaticAppEvent(int32_t on) const { SetFlag(TDFunctionFlag::kReentrantWithStaticAppEvent, on); }
  void SetTimeStamps(uint32_t seconds, uint32_t milliseconds) const {
    if (Fn()) Fn()->SetTimeStamps(seconds, milliseconds);
  }
  FUNDO_NODISCARD MgErr AppendPTabElt(uint32_t entry) const { return Fn() ? Fn()->AppendPTabElt(entry) : mgGenericErr; }
  FUNDO_NODISCARD MgErr InsertPTabEltAt(uint32_t entry, uint32_t index) const {
    return Fn() ? Fn()->InsertPTabEltAt(entry, index) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr ReplacePTabEltAt(uint32_t entry, uint32_t index) const {
    return Fn() ? Fn()->ReplacePTabEltAt(entry, index) : mgGenericErr;
  }
  FUNDO_NODISCARD MgErr RemovePTabElt(uint32_t index) const { return Fn() ? Fn()->RemovePTabElt(index) : mgGenericErr; }
  FUNDO_NODISCARD MgErr RemoveAllPTabElts() const { return Fn() ? Fn()->RemoveAllPTabElts() : mgGenericErr; }
  FUNDO_NODISCARD MgErr ReservePTabCount(int32_t count) const { return Fn() ? Fn()->ReservePTabCount(count) : mgGenericErr; }
  FUNDO_NODISCARD MgErr AddSourceForThrall(uint16_t thrall, uint16_t source) const {
    return Fn() ? Fn()->AddSourceForThrall(thrall, source) : mgGenericErr;
  }
  void ClearAllThralls() const {
    if (Fn()) Fn()->ClearAllThralls();
  }
  // A copy of from's map; a null `from` empties it.
  FUNDO_NODISCARD MgErr SetThrallMap(TDRFunction const &from) const;

 private:
  void SetFlag(uint16_t bit, int32_t on) const {
    if (!Fn()) return;
    uint16_t f = Fn()->GetFunctionFlags();
    Fn()->SetFunctionFlags(static_cast<uint16_t>(on ? (f | bit) : (f & ~bit)));
  }
};

// The shared empty function descriptor.
TDRFunction const &GetFctnTD();
// The function of a connector pane: the descriptor itself, or element 1 of
// a cluster (reported and null when it is no function); anything else is
// reported and answers a new empty function.
TDRFunction GetConnectorPaneTypeMap(TDR const &connector);

VANTRIX_API_END
