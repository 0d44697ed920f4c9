// vantrix/refnum/TDSimpleRefnum.h - the refnum kinds whose descriptor is the kind
// alone: their OMId is a basic OMId, their record parts the kind word.
#pragma once

#include <cstdint>

#include "vantrix/refnum/TDRefnum.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDSimpleRefnumImp : public TDRefnumImp {
 public:
  // Each listed kind's class overrides this again.
  int32_t Accept(ITDVisitor *visitor) const override;
  // Keeps the given OMId as it is. The refnum's kind is then whatever that OMId's object type
  // says, with no check against the listed kinds.
  TDSimpleRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(omid, name, typedefImp) {}
  // A new basic OMId of the kind.
  TDSimpleRefnumImp(uint16_t kind, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);

 protected:
  // The kind's line after the prefix and a tab, then the common print with
  // that indented prefix.
  void PrintKind(unsigned char const *prefix, char const *text) const;
};

// (name, kind, kind query, print text)
#define VANTRIX_SIMPLE_REFNUM_KINDS(X)                                                  \
  X(Generic, 0, IsGenericRef, "type = generic refnum")                                  \
  X(ByteStream, 2, IsByteStreamRef, "type = byte stream refnum")                        \
  X(Device, 3, IsDeviceRef, "type = device refnum")                                     \
  X(Occurrence, 4, IsOccurrenceRef, "type = occurrence refnum")                         \
  X(TCPNetConn, 5, IsTCPNetConnRef, "type = TCP network connection refnum")             \
  X(Menu, 9, IsMenuRef, "type = menu refnum")                                           \
  X(Relaywire, 13, IsRelaywireRef, "type = relaywire refnum")                           \
  X(UDPNetConn, 16, IsUDPNetConnRef, "type = UDP network connection refnum")            \
  X(IrdaNetConn, 19, IsIrdaNetConnRef, "type = Irda network connection refnum")         \
  X(BlueTooth, 31, IsBlueToothRef, "type = BlueTooth network connection refnum")        \
  X(KelmsFile, 34, IsKelmsFileRefType, "type = kelms file refnum")                      \
  X(PythonSession, 35, IsPythonSessionRefType, "type = python sesion refnum")           \
  X(TLSNetworkConfig, 36, IsTLSNetworkConfigRef, "type = TLS configuration refnum")

// Each row yields an imp class, its factory, and a read and a write handle. kKind repeats the
// row's kind as a compile-time constant. The row's kind query (for example IsMenuRef for Menu) is
// overridden to answer 1. The handles' (imp, ok) constructors keep ok only when the imp answers
// both that query and IsRefnum, so a TDRMenuRefnum built from a TDMenuRefnumImp stays valid. The
// write handle is declared ahead because the read handle's CheckOut returns it.
#define VANTRIX_DECLARE_SIMPLE_REFNUM(N, K, Query, Text)                                           \
  class TD##N##RefnumImp : public TDSimpleRefnumImp {                                              \
   public:                                                                                         \
    static constexpr uint16_t kKind = K;                                                           \
    explicit TD##N##RefnumImp(TDNameImpPtr const &name = TDNameImpPtr(),                           \
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())               \
        : TDSimpleRefnumImp(K, name, typedefImp) {}                                                \
    explicit TD##N##RefnumImp(TDOMIdImpPtr const &omid)                                            \
        : TDSimpleRefnumImp(omid, TDNameImpPtr(), TDTypedefImpPtr()) {}                            \
    TDImpPtr NewEmptyImp() const override;                                                         \
    int32_t Accept(ITDVisitor *visitor) const override;                                            \
    void PrintDebugStr(unsigned char const *prefix) const override;                                \
    int32_t Query() const override { return 1; }                                                   \
  };                                                                                               \
  class TD##N##RefnumFactory : public TDRefnumFactory {                                            \
   public:                                                                                         \
    TDImpPtr NewEmptyRefnumImp(TDOMIdImpPtr omid, VXContext const *context) const override;        \
  };                                                                                               \
  class TDW##N##Refnum;                                                                            \
  class TDR##N##Refnum : public TDRRefnum {                                                        \
   public:                                                                                         \
    TDR##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDRRefnum(imp, ok && imp && imp->Query()) {} \
    /* The shared refnum of the kind. */                                                           \
    TDR##N##Refnum();                                                                              \
    TDW##N##Refnum CheckOut() const;                                                               \
  };                                                                                               \
  class TDW##N##Refnum : public TDWRefnum {                                                        \
   public:                                                                                         \
    TDW##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDWRefnum(imp, ok && imp && imp->Query()) {} \
    /* A new private refnum of the kind. */                                                        \
    TDW##N##Refnum();                                                                              \
    TDR##N##Refnum CheckIn() const;                                                                \
    TDW##N##Refnum Clone() const;                                                                  \
  };

// Expands the declarations for all 13 rows: kinds 0, 2, 3, 4, 5, 9, 13, 16, 19, 31, 34, 35 and 36,
// none of them the missing-kind answer 37. The same list drives the definitions, the factory
// objects and the registration in the source file. A new kind therefore needs only a new row here,
// with a kind below 40 that no other row uses.
VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_DECLARE_SIMPLE_REFNUM)

VANTRIX_API_END
