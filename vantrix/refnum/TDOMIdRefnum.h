// vantrix/refnum/TDOMIdRefnum.h - the refnums whose OMId is of a kind of their own
// and that hold neither context nor user data: callback (27, an I/O OMId of
// class "Event Callback"), event registration (23) and automation (7).
#pragma once

#include <cstdint>

#include "vantrix/refnum/TDAutoOMId.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/refnum/TDRefnum.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDCallbackRefnumImp : public TDRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDCallbackRefnumImp(TDNameImpPtr const &name = TDNameImpPtr(),
                               TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDCallbackRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(omid, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
  // A tag descriptor the OMId holds is saved ahead of this record, which
  // names it by its index.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsCallbackRef() const override { return 1; }
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
};

class TDEventRegRefnumImp : public TDRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDEventRegRefnumImp(TDNameImpPtr const &name = TDNameImpPtr(),
                               TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDEventRegRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(omid, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
  // The descriptors of the registered events are saved ahead of this record.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsEventRegRef() const override { return 1; }
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
};

class TDAutoRefnumImp : public TDRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDAutoRefnumImp(TDNameImpPtr const &name = TDNameImpPtr(),
                           TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDAutoRefnumImp(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass, MGClassID const &typeLib,
                  int32_t major, int32_t minor, TDNameImpPtr const &name = TDNameImpPtr(),
                  TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDAutoRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(omid, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsAutoRef() const override { return 1; }
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
};

#define VANTRIX_DECLARE_OMID_REFNUM_HANDLES(N, Query)                                                 \
  class TDW##N##Refnum;                                                                               \
  class TDR##N##Refnum : public TDRRefnum {                                                           \
   public:                                                                                            \
    TDR##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDRRefnum(imp, ok && imp && imp->Query()) {}    \
    TDW##N##Refnum CheckOut() const;

#define VANTRIX_DECLARE_OMID_REFNUM_WRITE(N, Query)                                                   \
  class TDW##N##Refnum : public TDWRefnum {                                                           \
   public:                                                                                            \
    TDW##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDWRefnum(imp, ok && imp && imp->Query()) {}    \
    TDR##N##Refnum CheckIn() const;                                                                   \
    TDW##N##Refnum Clone() const;

VANTRIX_DECLARE_OMID_REFNUM_HANDLES(Callback, IsCallbackRef)
  // A new callback refnum, checked in.
  TDRCallbackRefnum();
  // A new I/O OMId of kind 0 without class name for a null handle.
  TDRIOOMId GetOMId() const;
};
VANTRIX_DECLARE_OMID_REFNUM_WRITE(Callback, IsCallbackRef)
  TDWCallbackRefnum();
  TDWIOOMId GetOMId() const;
};

VANTRIX_DECLARE_OMID_REFNUM_HANDLES(EventReg, IsEventRegRef)
  // A null or empty name gives no name attribute.
  explicit TDREventRegRefnum(unsigned char const *name = nullptr);
  TDREventRegOMId GetOMId() const;
};
VANTRIX_DECLARE_OMID_REFNUM_WRITE(EventReg, IsEventRegRef)
  // An empty name gives an empty name attribute.
  explicit TDWEventRegRefnum(unsigned char const *name = nullptr);
  TDWEventRegOMId GetOMId() const;
};

VANTRIX_DECLARE_OMID_REFNUM_HANDLES(Auto, IsAutoRef)
  TDRAutoRefnum();
  // A non-null name (an empty one too) becomes the name attribute.
  TDRAutoRefnum(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass, MGClassID const &typeLib,
                int32_t major, int32_t minor, unsigned char const *name);
  TDRAutoOMId GetOMId() const;
  int32_t IsStaticType() const;
};
VANTRIX_DECLARE_OMID_REFNUM_WRITE(Auto, IsAutoRef)
  TDWAutoRefnum();
  TDWAutoRefnum(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass, MGClassID const &typeLib,
                int32_t major, int32_t minor, unsigned char const *name);
  TDWAutoOMId GetOMId() const;
  int32_t IsStaticType() const;
};

#undef VANTRIX_DECLARE_OMID_REFNUM_HANDLES
#undef VANTRIX_DECLARE_OMID_REFNUM_WRITE

VANTRIX_API_END
