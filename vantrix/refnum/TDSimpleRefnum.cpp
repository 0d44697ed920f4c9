// The simple refnum kinds.
#include "vantrix/refnum/TDSimpleRefnum.h"

#include <new>
#include <string>

#include "vantrix/internal/DebugLines.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumHandleCopies.h"
#include "vantrix/refnum/internal/RefnumKinds.h"

// The fresh basic OMId is a temporary, so it binds to the base constructor that takes an OMId
// over. If its nothrow allocation fails, the imp holds no OMId and GetRefnumKind answers
// kNoRefnumKind (37).
TDSimpleRefnumImp::TDSimpleRefnumImp(uint16_t kind, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDBasicOMIdImp(kind)), name, typedefImp) {}

void TDSimpleRefnumImp::PrintKind(unsigned char const *prefix, char const *text) const {
  // The indented prefix is cut to fit the print's fixed buffer, never past it.
  std::string indented = vantrix_internal::BoundedPrefix(prefix) + "\t";
  // The identifier is the FNV-1a hash of the kind's text, so each kind's line keeps one identifier
  // for as long as its text is unchanged.
  vantrix_internal::DebugLine(indented + text, vantrix_internal::MessageId(text));
  // The common lines get the tab-indented prefix, so they print one level deeper than the kind
  // line above them.
  TDRefnumImp::PrintDebugStr(vantrix_internal::AsPrefix(indented));
}

// For each kind, the factory shares a given OMId and otherwise builds a fresh basic OMId of the
// kind. Every new here uses nothrow, so a failed allocation yields a null imp; the read handle's
// default constructor then leaves imp_ unset, and the write handle's base drops ok for the null
// imp.
#define VANTRIX_DEFINE_SIMPLE_REFNUM(N, K, Query, Text)                                              \
  TDImpPtr TD##N##RefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TD##N##RefnumImp); } \
  void TD##N##RefnumImp::PrintDebugStr(unsigned char const *prefix) const { PrintKind(prefix, Text); } \
  TDImpPtr TD##N##RefnumFactory::NewEmptyRefnumImp(TDOMIdImpPtr omid, VXContext const *) const {     \
    if (omid) return TDImpPtr(new (std::nothrow) TD##N##RefnumImp(omid));                            \
    return TDImpPtr(new (std::nothrow) TD##N##RefnumImp);                                            \
  }                                                                                                  \
  TDR##N##Refnum::TDR##N##Refnum() {                                                                 \
    TDImpPtr made(new (std::nothrow) TD##N##RefnumImp);                                              \
    if (made) imp_ = made->CheckIn();                                                                \
  }                                                                                                  \
  TDW##N##Refnum::TDW##N##Refnum() : TDWRefnum(TDImpPtr(new (std::nothrow) TD##N##RefnumImp), 1) {}  \
  VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(N##Refnum)

VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_DEFINE_SIMPLE_REFNUM)

namespace {
// One factory per kind, with static storage, so the kind table keeps valid addresses for the whole
// run.
#define VANTRIX_SIMPLE_REFNUM_FACTORY_OBJECT(N, K, Query, Text) TD##N##RefnumFactory g##N##Factory;
VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_SIMPLE_REFNUM_FACTORY_OBJECT)
}  // namespace

void vantrix_internal::RegisterSimpleRefnumFactories() {
// Every listed kind is below 40 (the largest is 36), so none is refused; an entry that is already
// occupied would be reported and replaced.
#define VANTRIX_REGISTER_SIMPLE_REFNUM(N, K, Query, Text) RegisterRefnumFactory(K, &g##N##Factory);
  VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_REGISTER_SIMPLE_REFNUM)
}
