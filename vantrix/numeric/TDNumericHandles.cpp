// vantrix/numeric/TDNumericHandles.cpp - the members of the numeric handles: kind
// checks and null answers, then the numeric imp's operation.
#include "vantrix/numeric/TDNumericHandles.h"

#include "fundo/NumericConvert.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/fxp/FXP.h"

namespace {

// Error returned by SetUnits, RemoveUnits, SetEnum and RemoveEnum when their handle is null or of
// the wrong kind.
constexpr MgErr kNullHandle = 42;
// Message ids for the two reports that GetRepresentationEnumValue can issue.
constexpr uint32_t kIdRepOutput = 0x564E0201u;
constexpr uint32_t kIdRepInvalid = 0x564E0202u;

// Null for a null handle or a non-numeric imp, so each member can fall back to its default after
// one test.
TDNumericImp *Numeric(TD const &td) {
  TDImp *imp = td.GetImpRaw();
  return imp && imp->IsNumeric() ? static_cast<TDNumericImp *>(imp) : nullptr;
}

// Stricter than Numeric: a numeric that is not basic also gives null.
TDBasicNumericImp *Basic(TD const &td) {
  TDImp *imp = td.GetImpRaw();
  return imp && imp->IsBasicNumeric() ? static_cast<TDBasicNumericImp *>(imp) : nullptr;
}

// The queries both numeric handles answer alike.
uint32_t WordLengthOf(TD const &td) { return Numeric(td) ? Numeric(td)->WordLength() : 0; }
uint32_t RealPartWordLengthOf(TD const &td) { return Numeric(td) ? Numeric(td)->RealPartWordLength() : 0; }
int16_t IntegerWordLengthOf(TD const &td) { return Numeric(td) ? Numeric(td)->IntegerWordLength() : 0; }
int32_t IsSignedOf(TD const &td) { return Numeric(td) ? Numeric(td)->IsSigned() : 0; }
int32_t IsFractionalOf(TD const &td) { return Numeric(td) ? Numeric(td)->IsFractional() : 0; }
int16_t MinBitPosOf(TD const &td) { return Numeric(td) ? Numeric(td)->MinBitPos() : 0; }
int16_t MaxBitPosOf(TD const &td) { return Numeric(td) ? Numeric(td)->MaxBitPos() : 0; }
// Needs a basic numeric; any other numeric answers 0.
int32_t IsIntPtrTOf(TD const &td) { return Basic(td) ? Basic(td)->IsIntPtrT() : 0; }

// Sends a serious debug report tagged TDNumeric, with the line number the caller passes as
// __LINE__.
void Report(int32_t line, uint32_t id, char const *text) {
  DebugReportAt("TDNumeric", line, "", kDebugSerious, id, text);
}

}  // namespace

// ---- TDRNumeric ---------------------------------------------------------------

uint32_t TDRNumeric::WordLength() const { return WordLengthOf(*this); }
uint32_t TDRNumeric::RealPartWordLength() const { return RealPartWordLengthOf(*this); }
int16_t TDRNumeric::IntegerWordLength() const { return IntegerWordLengthOf(*this); }
int32_t TDRNumeric::IsSigned() const { return IsSignedOf(*this); }
int32_t TDRNumeric::IsFractional() const { return IsFractionalOf(*this); }
int16_t TDRNumeric::MinBitPos() const { return MinBitPosOf(*this); }
int16_t TDRNumeric::MaxBitPos() const { return MaxBitPosOf(*this); }
int32_t TDRNumeric::IsIntPtrT() const { return IsIntPtrTOf(*this); }

// Either pointer may be null and is then skipped; a null handle writes 0.0 to each pointer it is
// given.
void TDRNumeric::RangeF64(double *min, double *max) const {
  TDNumericImp const *n = Numeric(*this);
  if (min) *min = n ? n->RangeMinF64() : 0.0;
  if (max) *max = n ? n->RangeMaxF64() : 0.0;
}

// A null handle gives the FXP zero rather than an empty value.
vantrix::FXP TDRNumeric::RangeMin() const { return Numeric(*this) ? Numeric(*this)->RangeMin() : vantrix::FXPZero_(); }
vantrix::FXP TDRNumeric::RangeMax() const { return Numeric(*this) ? Numeric(*this)->RangeMax() : vantrix::FXPZero_(); }
vantrix::FXP TDRNumeric::Delta() const { return Numeric(*this) ? Numeric(*this)->Delta() : vantrix::FXPZero_(); }
int32_t TDRNumeric::SupportsUnits() const { return Numeric(*this) ? Numeric(*this)->SupportsUnits() : 0; }

// Gives an empty units handle when this handle is null or has no units attached.
TDRUnits TDRNumeric::GetUnits() const {
  TDNumericImp const *n = Numeric(*this);
  return n && n->GetUnits() ? TDRUnits(n->GetUnits()) : TDRUnits(TDUnitsImpPtr());
}

// Does nothing for a null handle and leaves data untouched.
void TDRNumeric::InitializeData(void *data) const {
  if (TDNumericImp const *n = Numeric(*this)) n->InitializeData(data);
}

// A null handle reports the two data as equal.
int32_t TDRNumeric::CompareData(void const *a, void const *b) const {
  return Numeric(*this) ? Numeric(*this)->CompareData(a, b) : 0;
}

// 0 means nothing was converted: a null handle or null destination type stops here, and the imp
// itself may also return 0.
int32_t TDRNumeric::ConvertToNumeric(void const *src, TDRNumeric const &dstType, void *dst, int32_t flags) const {
  if (!Numeric(*this) || dstType.IsNull()) return 0;
  return Numeric(*this)->ConvertToNumeric(src, dstType.GetImpRaw(), dst, flags);
}

// Same as ConvertToNumeric with the roles swapped: this handle is the destination type.
int32_t TDRNumeric::ConvertFromNumeric(TDRNumeric const &srcType, void const *src, void *dst, int32_t flags) const {
  if (!Numeric(*this) || srcType.IsNull()) return 0;
  return Numeric(*this)->ConvertFromNumeric(srcType.GetImpRaw(), src, dst, flags);
}

int32_t TDRNumeric::MSDecimalDigitPos(void const *data) const {
  return Numeric(*this) ? Numeric(*this)->MSDecimalDigitPos(data) : 0;
}

int32_t TDRNumeric::DecimalDigitsForAutoPrecision() const {
  return Numeric(*this) ? Numeric(*this)->DecimalDigitsForAutoPrecision() : 0;
}

// Forwards to the free function with this handle as its TD, which answers -1 when the handle is
// null.
int32_t TDRNumeric::GetNumericRepEnumIndex() const { return ::GetNumericRepEnumIndex(*this); }

// Stays silent on a null handle. A non-numeric outType, or a kind outside the representation list,
// is reported and leaves out untouched. Otherwise the index is written as an Int32: an Int32
// handle writes 3.
void TDRNumeric::GetRepresentationEnumValue(TDR const &outType, void *out) const {
  if (IsNull()) return;
  if (!outType.IsNumeric()) {
    Report(__LINE__, kIdRepOutput, "Output of numeric representation must be a numeric");
    return;
  }
  int32_t index = GetNumericRepEnumIndex();
  if (index < 0) {
    Report(__LINE__, kIdRepInvalid, "Invalid numeric representation");
    return;
  }
  // This entry answers nothing: an output numeric the conversion refuses keeps its value.
  if (out) static_cast<void>(ConvertNum(TDCode::kInt32, &index, outType.GetTypeCode(), out));
}

// The built enum is a UInt32 numeric, so the kind-checked constructor keeps it; a failed build
// gives a null handle.
TDRNumeric TDRNumeric::BuildRepresentationEnum() {
  TDR built = BuildNumericRepresentationEnum();
  return TDRNumeric(built.GetImp(), 1);
}

int32_t TDRNumeric::GetTCForNumericRepEnumIndex(int32_t index) { return ::GetTCForNumericRepEnumIndex(index); }

// Returns a writable copy through CloneOrCheckOut; a null handle gives a null write handle.
TDWNumeric TDRNumeric::CheckOut() const { return TDWNumeric(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// ---- TDWNumeric ---------------------------------------------------------------

uint32_t TDWNumeric::WordLength() const { return WordLengthOf(*this); }
uint32_t TDWNumeric::RealPartWordLength() const { return RealPartWordLengthOf(*this); }
int16_t TDWNumeric::IntegerWordLength() const { return IntegerWordLengthOf(*this); }
int32_t TDWNumeric::IsSigned() const { return IsSignedOf(*this); }
int32_t TDWNumeric::IsFractional() const { return IsFractionalOf(*this); }
int16_t TDWNumeric::MinBitPos() const { return MinBitPosOf(*this); }
int16_t TDWNumeric::MaxBitPos() const { return MaxBitPosOf(*this); }
int32_t TDWNumeric::IsIntPtrT() const { return IsIntPtrTOf(*this); }

// Acts only on basic numerics; other handles, null ones included, are left unchanged.
void TDWNumeric::SetIntPtrT() const {
  if (TDBasicNumericImp *b = Basic(*this)) b->SetIntPtrT();
}

void TDWNumeric::ClearIntPtrT() const {
  if (TDBasicNumericImp *b = Basic(*this)) b->ClearIntPtrT();
}

// A null handle yields a units handle that wraps a null pointer.
TDWUnits TDWNumeric::GetUnits() const {
  TDNumericImp const *n = Numeric(*this);
  return TDWUnits(n ? n->GetUnits() : TDUnitsImpPtr());
}

// Returns kNullHandle for a null or non-numeric handle; otherwise returns the imp's own result.
MgErr TDWNumeric::SetUnits(TDWUnits const &units) const {
  TDNumericImp *n = Numeric(*this);
  return n ? n->SetUnits(units.GetImp()) : kNullHandle;
}

MgErr TDWNumeric::RemoveUnits() const {
  TDNumericImp *n = Numeric(*this);
  return n ? n->RemoveUnits() : kNullHandle;
}

// Returns 0 for a null handle or a null source; otherwise returns the imp's result.
int32_t TDWNumeric::CopyAttributes(TDR const &src, uint32_t flags) const {
  TDNumericImp *n = Numeric(*this);
  if (!n || src.IsNull()) return 0;
  return n->CopyAttributes(src.GetImpRaw(), flags);
}

// data is tested first, so NULL data answers 1 even when the handle or src is null.
int32_t TDWNumeric::SetNumericAttributesFromData(ICompilerTargetInfo const *target, TD const &src,
                                                 void const *data) const {
  if (!data) return 1;
  TDNumericImp *n = Numeric(*this);
  if (!n || src.IsNull()) return 0;
  return n->SetNumericAttributesFromData(target, src.GetImpRaw(), data);
}

// Both methods wrap their result with the kind check, so a null imp yields a null handle.
TDRNumeric TDWNumeric::CheckIn() const { return TDRNumeric(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWNumeric TDWNumeric::Clone() const { return TDWNumeric(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

// ---- basic numerics -------------------------------------------------------------

namespace {
// Accepts only a code whose low byte lies in 1-30 and a non-null source. Anything else returns a
// null pointer, which the constructors turn into a null handle.
TDImpPtr Retyped(TD const &src, int16_t typeCode) {
  int32_t low = typeCode & 0xFF;
  if (low < 1 || low > 30 || src.IsNull()) return TDImpPtr();
  return MakeBasicNumericImp(src.GetImp(), typeCode);
}
}  // namespace

// Builds the retyped imp, checks it in and assigns the resulting read handle to this.
TDRBasicNumeric::TDRBasicNumeric(TDRBasicNumeric const &src, int16_t typeCode) {
  TDImpPtr made = Retyped(src, typeCode);
  *this = TDRBasicNumeric(made ? made->CheckIn() : TDImpPtr(), 1);
}

// Returns an empty enum handle when this handle is null or has no enum attached.
TDREnum TDRBasicNumeric::GetEnum() const {
  TDBasicNumericImp const *b = Basic(*this);
  return b && b->GetEnum() ? TDREnum(b->GetEnum()) : TDREnum();
}

// Unlike the read form, the retyped imp stays writable and is not checked in.
TDWBasicNumeric::TDWBasicNumeric(TDWBasicNumeric const &src, int16_t typeCode) {
  *this = TDWBasicNumeric(Retyped(src, typeCode), 1);
}

// A null handle gives an enum handle that wraps a null pointer.
TDWEnum TDWBasicNumeric::GetEnum() const {
  TDBasicNumericImp const *b = Basic(*this);
  return TDWEnum(b ? b->GetEnum() : TDEnumImpPtr());
}

// Returns kNullHandle for a null or non-basic handle; any other result comes from the imp.
MgErr TDWBasicNumeric::SetEnum(TDWEnum const &enumHandle) const {
  TDBasicNumericImp *b = Basic(*this);
  return b ? b->SetEnum(enumHandle.GetImp()) : kNullHandle;
}

// Gives the same null-handle answer as SetEnum.
MgErr TDWBasicNumeric::RemoveEnum() const {
  TDBasicNumericImp *b = Basic(*this);
  return b ? b->RemoveEnum() : kNullHandle;
}
