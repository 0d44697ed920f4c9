// vantrix/kinds/TDTraverse.cpp - the handle forms of the descriptor walk, the
// queries built on it, auto-indexing and the handle's debug print.
#include "vantrix/data/TDTraverse.h"

#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/internal/DebugLines.h"

namespace {

// Adapts the descriptor walk TraverseTD to read-only and writable handles and builds yes-or-no
// queries on it. Each query is a rule that stops the walk at the first matching descriptor, run
// with recursion always allowed, so a stopped walk means found. The handle walks carry the
// caller's callbacks in a small struct passed as the walk's data, and wrap each visited descriptor
// in a TDR or TDW. The writable walk lets a visit replace a descriptor, including the top one.
// Auto-indexing helpers add or strip an outer dimension, and the print helpers write a
// descriptor's text to the debug stream.
constexpr uint32_t kIdPrint = 0x7D4B0001u;

bool Always(TDImpPtr const &, void *) { return true; }

// Walks with the always-true predicate and answers 1 when `stop` stops it.
template <TDTraverseValue (*Rule)(TDImp const &)>
TDTraverseValue Visit(TDImpPtr const &td, void *) {
  return td ? Rule(*td) : kTraverseContinue;
}

template <TDTraverseValue (*Rule)(TDImp const &)>
int32_t Finds(TDImp const *imp) {
  if (!imp) return 0;
  return imp->TraverseTD(&Visit<Rule>, nullptr, &Always, nullptr) != kTraverseContinue ? 1 : 0;
}

TDTraverseValue BooleanRule(TDImp const &t) { return t.IsBool() ? kTraverseStop : kTraverseContinue; }
TDTraverseValue TypedefRule(TDImp const &t) { return t.GetTypedefImp() ? kTraverseStop : kTraverseContinue; }
TDTraverseValue VariantRule(TDImp const &t) {
  // A refnum gets kTraverseSkip, so what lies behind it stays out of the search.
  if (t.IsRefnum()) return kTraverseSkip;
  return t.IsVxVariant() ? kTraverseStop : kTraverseContinue;
}
TDTraverseValue VariantOrClassRule(TDImp const &t) {
  if (t.IsRefnum()) return kTraverseSkip;
  return t.IsVxVariant() || t.IsUDClassInst() ? kTraverseStop : kTraverseContinue;
}
// Stops at a typedef without a VI path; TypedefsPathized turns this find around.
TDTraverseValue UnpathizedRule(TDImp const &t) {
  return t.GetTypedefImp() && !t.GetTypedefImp()->GetVIPath() ? kTraverseStop : kTraverseContinue;
}
TDTraverseValue ContextRule(TDImp const &t) { return t.HoldsContext() ? kTraverseStop : kTraverseContinue; }

struct ContextProbe {
  VXContext const *context;
};
// Stops at any descriptor holding a context other than the probe's.
TDTraverseValue OtherContext(TDImpPtr const &td, void *data) {
  auto const *probe = static_cast<ContextProbe const *>(data);
  return td && td->HoldsContext() && td->GetContext() != probe->context ? kTraverseStop : kTraverseContinue;
}
// Sets the context on every descriptor visited.
TDTraverseValue SetContext(TDImpPtr const &td, void *data) {
  if (td) td->SetContext(static_cast<ContextProbe const *>(data)->context);
  return kTraverseContinue;
}

// The caller's functions and data of a handle walk.
struct RWalk {
  TDR::Visit visit;
  void *data;
  TDR::ShouldRecurse shouldRecurse;
};
// Only read-only descriptors become handles; any other descriptor reaches the caller as an empty
// TDR.
TDR AsTDR(TDImpPtr const &td) { return td && td->IsReadOnlyTD() ? TDR(td, 1) : TDR(); }
TDTraverseValue RVisit(TDImpPtr const &td, void *data) {
  auto *w = static_cast<RWalk *>(data);
  return w->visit ? w->visit(AsTDR(td), w->data) : kTraverseContinue;
}
bool RRecurse(TDImpPtr const &td, void *data) {
  auto *w = static_cast<RWalk *>(data);
  // No predicate means recurse everywhere.
  return !w->shouldRecurse || w->shouldRecurse(AsTDR(td));
}

struct WWalk {
  TDW::Visit visit;
  void *data;
  TDW::ShouldRecurse shouldRecurse;
};
TDTraverseValue WVisit(TDImpPtr const &td, void *data) {
  TDImpPtr *replacement = TDTraverseReplacementSlot();
  auto *w = static_cast<WWalk *>(data);
  if (!w->visit) return kTraverseContinue;
  TDW part(td, 1);
  bool replaced = false;
  TDTraverseValue r = w->visit(part, w->data, &replaced);
  // A replacement is recorded only when the visit reports one and the handle now holds a different
  // descriptor.
  if (replaced && replacement && part.GetImp() != td) *replacement = part.GetImp();
  return r;
}
bool WRecurse(TDImpPtr const &td, void *data) {
  auto *w = static_cast<WWalk *>(data);
  if (!w->shouldRecurse) return true;
  TDW part(td, 1);
  return w->shouldRecurse(part);
}

}  // namespace

bool ContainsVariantOrClassInstance(TDImp const *imp) { return Finds<VariantOrClassRule>(imp) != 0; }

int32_t TD::ContainsBooleanTD() const { return Finds<BooleanRule>(imp_.get()); }
int32_t TD::ContainsTypedef() const { return Finds<TypedefRule>(imp_.get()); }
int32_t TD::ContainsVariantAsData() const { return Finds<VariantRule>(imp_.get()); }
// 1 when no typedef lacks a path, and 0 for a null handle.
int32_t TD::TypedefsPathized() const { return imp_ ? 1 - Finds<UnpathizedRule>(imp_.get()) : 0; }

bool TD::ContextMatchesRecursive(VXContext const *context) const {
  if (!imp_) return true;
  ContextProbe probe{context};
  // True for a null handle, or when every context found equals context.
  return imp_->TraverseTD(&OtherContext, &probe, &Always, nullptr) == kTraverseContinue;
}

bool TDR::HoldsContextRecursive() const { return Finds<ContextRule>(imp_.get()) != 0; }

void TDW::SetContextRecursive(VXContext const *context) const {
  if (!imp_) return;
  ContextProbe probe{context};
  imp_->TraverseTD(&SetContext, &probe, &Always, nullptr);
}

TDTraverseValue TDR::TraverseTDR(Visit visit, void *data, ShouldRecurse shouldRecurse) const {
  if (!imp_) return kTraverseContinue;
  RWalk w{visit, data, shouldRecurse};
  return imp_->TraverseTD(&RVisit, &w, &RRecurse, nullptr);
}

TDTraverseValue TDW::TraverseTDW(Visit visit, void *data, ShouldRecurse shouldRecurse) {
  if (!imp_) return kTraverseContinue;
  WWalk w{visit, data, shouldRecurse};
  TDImpPtr top;
  TDTraverseValue r = imp_->TraverseTD(&WVisit, &w, &WRecurse, &top);
  // When the top descriptor was replaced, the replacement comes back in top and becomes this
  // handle's.
  if (top) imp_ = top;
  return r;
}

bool TDRShouldRecurse_Always(TDR const &) { return true; }
bool TDWShouldRecurse_Always(TDW &) { return true; }

// ---- auto-indexing ----

int32_t TDR::IsAutoIndexable() const { return imp_ && (imp_->IsArray() || imp_->IsMDT()) ? 1 : 0; }

// An array gets a new variable outer dimension on a copy. Any other type is wrapped by TDRArray
// with 1 and itself.
TDR TDR::AutoIndexAddDim() const {
  if (!imp_) return TDR();
  if (imp_->IsArray()) {
    TDImpPtr copy = imp_->CloneOrCheckOut();
    if (!copy) return TDR();
    // The new outer dimension is variable: an auto-indexed array holds as
    // many elements as its loop produces.
    if (static_cast<TDArrayBaseImp *>(copy.get())->AddDim(TDDim::kVariable, -1) != mgNoErr) return TDR();
    return TDR(copy->CheckIn(), 1);
  }
  return TDRArray(1, *this, nullptr);
}

// Element of one auto-indexing step. For an MDT it is the element of the array in element 2 of its
// cluster. For a one-dimensional array it is the element, and for a deeper array it is a copy
// without its first dimension and typedef.
TDR TDR::AutoIndexEltTDR() const {
  if (!imp_) return TDR();
  if (imp_->IsMDT()) {
    // The data part: element 2 of the element cluster, when an array.
    TDImp const *cluster = imp_->IsSingleContainer()
                               ? static_cast<TDSingleContainerImp const *>(imp_.get())->GetEltTDNoCopy().get()
                               : imp_.get();
    if (!cluster || !cluster->IsMultiContainer()) return TDR();
    TDImp const *data = static_cast<TDMultiContainerImp const *>(cluster)->GetEltTDNoCopy(2).get();
    if (!data || !data->IsArray()) return TDR();
    return TDR(static_cast<TDArrayBaseImp const *>(data)->GetEltTDNoCopy(), 1);
  }
  if (!imp_->IsArray()) return TDR();
  auto const *array = static_cast<TDArrayBaseImp const *>(imp_.get());
  if (array->GetNumDims() <= 1) return TDR(array->GetEltTDNoCopy(), 1);
  TDImpPtr copy = imp_->CloneOrCheckOut();
  if (!copy) return TDR();
  // The copy drops its typedef before its first dimension is removed.
  copy->SetTypedefImp(TDTypedefImpPtr());
  // The array has more than one dimension: removing the first cannot fail.
  static_cast<void>(static_cast<TDArrayBaseImp *>(copy.get())->RemoveDim(0));
  return TDR(copy->CheckIn(), 1);
}

// ---- debug print ----

int32_t TD::PrintDebugStr(unsigned char const *prefix) const {
  // The prefix is bounded before use, and every line is sent under kIdPrint.
  std::string p = vantrix_internal::BoundedPrefix(prefix);
  vantrix_internal::DebugLine(p + "TypeDescriptor {", kIdPrint);
  if (!imp_) {
    vantrix_internal::DebugLine(p + "\tNULL", kIdPrint);
  } else {
    imp_->PrintDebugStr(vantrix_internal::AsPrefix(p + "\t"));
  }
  vantrix_internal::DebugLine(p + "\t}", kIdPrint);
  return 0;
}

void ToDebugStream(DebugStream &stream, TD const &td) {
  stream.Append("[TD \"");
  unsigned char const *name = td.IsNull() ? nullptr : td.GetNamePStr();
  // The name is length-prefixed: byte 0 holds the count and the text follows. A null handle or
  // name prints empty quotes.
  std::string text = name ? std::string(reinterpret_cast<char const *>(name + 1), name[0]) : std::string();
  stream.Append(text.c_str());
  stream.Append("\"]");
}

bool TDRShouldRecurse_Never(TDR const &) { return false; }
