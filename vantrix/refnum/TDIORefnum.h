// vantrix/refnum/TDIORefnum.h - the RC refnums of I/O sessions (image acquisition
// 11, VISA 14, IVI 15) and of host-defined classes (user-defined 20, its tag
// 21 and tag-flatten 29 forms, and the data-acquisition refnum, which is a
// user-defined tag of type "QORDAQ" and reads back as one).
//
// Refnum tags travel in data streams as their text, one long string each,
// which the host's reference manager writes and parses; user-defined tags
// add one zero byte at 0x12002220 <= V < 0x12008004. With the host's
// user-defined form on, a user-defined refnum datum is two 32-bit words.
#pragma once

#include <cstdint>

#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDRCRefnum.h"

#include "vantrix/Export.h"

// Declares type descriptors for I/O-session refnums and user-defined refnums, and the read (R) and
// write (W) handles that wrap them. Two intermediate bases, TDIORefnumImp and TDUDRefnumImp, carry
// the stream read and write, the visitor hook and the refnum comparison. The leaf classes mostly
// add kind queries that return 1. Each handle constructor tests its impl with one of these
// queries, so a handle built on an impl of the wrong kind, or on a null impl, is still constructed
// but its base gets a false ok flag. The macro near the end stamps out an R/W pair per leaf kind,
// linked by CheckOut, CheckIn and Clone.
VANTRIX_API_BEGIN

class TDIORefnumImp : public TDRCRefnumImp {
 public:
  // The OMId constructors of the three I/O leaves below reach this with a null context.
  TDIORefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                VXContext const *context);
  // Glimr, Visa and IVI do not override ReadData or WriteData again, so this pair is the stream
  // form for all three I/O kinds.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  // Inherited by all three I/O leaves, so a Glimr, Visa or IVI impl passes the check in
  // TDRIORefnum and TDWIORefnum as well as its own kind check.
  int32_t IsIORefnum() const override { return 1; }
  // Glimr and Visa use this comparison; IVI replaces it with its own.
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
};

// Shared base of the four user-defined kinds; none of them overrides ReadData, WriteData or
// CopyData, so the datum handling here serves them all.
class TDUDRefnumImp : public TDRCRefnumImp {
 public:
  TDUDRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                VXContext const *context);
  // 8 with the user-defined form on; else as every RC refnum.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // The error code must be checked by callers, as FUNDO_NODISCARD marks it.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  // Every leaf deriving from this class answers 1 here; this is the query TDRUDRefnum and
  // TDWUDRefnum test.
  int32_t IsAnyUserDefinedRefKind() const override { return 1; }
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;

 protected:
  uint32_t DatumWidth() const override;
};

class TDGlimrRefnumImp : public TDIORefnumImp {
 public:
  // All parameters default, so the class can be built with no arguments; the OMId form below needs
  // all three.
  explicit TDGlimrRefnumImp(unsigned char const *className = nullptr, TDNameImpPtr const &name = TDNameImpPtr(),
                            TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDGlimrRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDIORefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsGlimrRef() const override { return 1; }
};

class TDVisaRefnumImp : public TDIORefnumImp {
 public:
  explicit TDVisaRefnumImp(unsigned char const *className = nullptr, TDNameImpPtr const &name = TDNameImpPtr(),
                           TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDVisaRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDIORefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  // Each leaf in this header that answers 1 to IsRefnumTag also overrides DataShapeCore; Glimr and
  // UserDefined, which are not tags, keep the inherited shape.
  DataShapes DataShapeCore(int32_t inMemory) const override;
  int32_t IsRefnumTag() const override { return 1; }
  int32_t IsVisaRef() const override { return 1; }
};

class TDIVIRefnumImp : public TDIORefnumImp {
 public:
  explicit TDIVIRefnumImp(unsigned char const *className = nullptr, TDNameImpPtr const &name = TDNameImpPtr(),
                          TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDIVIRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDIORefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  int32_t IsRefnumTag() const override { return 1; }
  int32_t IsIVIRef() const override { return 1; }
  // The only I/O leaf with its own comparison, layered over TDIORefnumImp's.
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
};

// The one user-defined kind that is not a tag: it overrides no data shape, but adds a
// destination-side copy conversion and an FPGA interface query.
class TDUserDefinedRefnumImp : public TDUDRefnumImp {
 public:
  // The context is not used: every refnum starts without one.
  explicit TDUserDefinedRefnumImp(unsigned char const *typeName = nullptr, unsigned char const *className = nullptr,
                                  TDNameImpPtr const &name = TDNameImpPtr(),
                                  TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr(),
                                  VXContext const *context = nullptr);
  TDUserDefinedRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDUDRefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  // Returns a bool and reports through error; what true means is left to the caller in the copy
  // path.
  bool CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source, void *destination, int32_t flags,
                                   int32_t *error) const override;
  int32_t IsUserDefinedRef() const override { return 1; }
  // Unlike the other kind queries here, this one is not inline and need not return 1.
  int32_t IsFPGAInterfaceType() const override;
};

class TDUserDefinedTagRefnumImp : public TDUDRefnumImp {
 public:
  // Takes both a type name and a class name; every argument defaults, so it is also the default
  // constructor.
  explicit TDUserDefinedTagRefnumImp(unsigned char const *typeName = nullptr,
                                     unsigned char const *className = nullptr,
                                     TDNameImpPtr const &name = TDNameImpPtr(),
                                     TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDUserDefinedTagRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDUDRefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  int32_t IsRefnumTag() const override { return 1; }
  int32_t IsUserDefinedTagRef() const override { return 1; }
};

class TDUserDefinedTagFlattenRefnumImp : public TDUDRefnumImp {
 public:
  explicit TDUserDefinedTagFlattenRefnumImp(unsigned char const *typeName = nullptr,
                                            unsigned char const *className = nullptr,
                                            TDNameImpPtr const &name = TDNameImpPtr(),
                                            TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDUserDefinedTagFlattenRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name,
                                   TDTypedefImpPtr const &typedefImp)
      : TDUDRefnumImp(omid, name, typedefImp, nullptr) {}
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  int32_t IsRefnumTag() const override { return 1; }
  int32_t IsUserDefinedTagFlattenRef() const override { return 1; }
};

// No kind of its own: saved as a user-defined tag of type "QORDAQ", it
// reads back as one, and check-in does not tell the two apart.
class TDBrevikRefnumImp : public TDUDRefnumImp {
 public:
  // Takes only a class name, unlike the user-defined tag constructor, and has no OMId constructor
  // of its own.
  explicit TDBrevikRefnumImp(unsigned char const *className = nullptr, TDNameImpPtr const &name = TDNameImpPtr(),
                             TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  int32_t IsRefnumTag() const override { return 1; }
  // Answers 1 here as well as to IsBrevikRef, so a Brevik impl also passes the UserDefinedTag
  // handle checks; the reverse does not hold.
  int32_t IsUserDefinedTagRef() const override { return 1; }
  int32_t IsBrevikRef() const override { return 1; }
};

// ---- handles ---------------------------------------------------------------------------------

class TDRIORefnum : public TDRRCRefnum {
 public:
  TDRIORefnum() = default;
  // The null test comes before the call, so a null imp never reaches IsIORefnum and the base gets
  // false. Example: ok 1 with a Visa impl gives true; ok 0 gives false whatever the impl.
  TDRIORefnum(TDImpPtr const &imp, int32_t ok) : TDRRCRefnum(imp, ok && imp && imp->IsIORefnum()) {}
};
class TDWIORefnum : public TDWRCRefnum {
 public:
  TDWIORefnum() = default;
  TDWIORefnum(TDImpPtr const &imp, int32_t ok) : TDWRCRefnum(imp, ok && imp && imp->IsIORefnum()) {}
};
class TDRUDRefnum : public TDRRCRefnum {
 public:
  TDRUDRefnum() = default;
  // Same pattern as the I/O handles, with the user-defined query; it also accepts Brevik and every
  // other TDUDRefnumImp leaf.
  TDRUDRefnum(TDImpPtr const &imp, int32_t ok) : TDRRCRefnum(imp, ok && imp && imp->IsAnyUserDefinedRefKind()) {}
  // Available on every user-defined handle, including those made by the macro below, since they
  // derive from this class.
  TDRUserDefinedOMId GetUserDefinedOMId() const;
};
class TDWUDRefnum : public TDWRCRefnum {
 public:
  TDWUDRefnum() = default;
  TDWUDRefnum(TDImpPtr const &imp, int32_t ok) : TDWRCRefnum(imp, ok && imp && imp->IsAnyUserDefinedRefKind()) {}
  TDWUserDefinedOMId GetUserDefinedOMId() const;
};

// N is the leaf name, Base picks the IO or UD handle pair, and Query is the kind method tested.
// The W class is declared first because the R class's CheckOut names it. Both default constructors
// are declared, not defaulted. The extra-member macros are pasted by name, so each N needs both
// VANTRIX_IO_UD_EXTRA_R_N and _W_N defined, even when empty.
#define VANTRIX_DECLARE_IO_UD_HANDLES(N, Base, Query)                                          \
  class TDW##N##Refnum;                                                                       \
  class TDR##N##Refnum : public TDR##Base##Refnum {                                           \
   public:                                                                                    \
    TDR##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDR##Base##Refnum(imp, ok && imp && imp->Query()) {} \
    TDW##N##Refnum CheckOut() const;                                                          \
    TDR##N##Refnum();                                                                          \
    VANTRIX_IO_UD_EXTRA_R_##N                                                                  \
  };                                                                                          \
  class TDW##N##Refnum : public TDW##Base##Refnum {                                           \
   public:                                                                                    \
    TDW##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDW##Base##Refnum(imp, ok && imp && imp->Query()) {} \
    TDR##N##Refnum CheckIn() const;                                                           \
    TDW##N##Refnum Clone() const;                                                             \
    TDW##N##Refnum();                                                                          \
    VANTRIX_IO_UD_EXTRA_W_##N                                                                  \
  };

// What single members add: constructors from names, the IVI OMId.
#define VANTRIX_IO_UD_EXTRA_R_Glimr
#define VANTRIX_IO_UD_EXTRA_W_Glimr
// Visa handles can be built from a class name alone.
#define VANTRIX_IO_UD_EXTRA_R_Visa explicit TDRVisaRefnum(unsigned char const *className);
#define VANTRIX_IO_UD_EXTRA_W_Visa explicit TDWVisaRefnum(unsigned char const *className);
// Only the IVI handles expose an OMId accessor of their own, typed to the IVI OMId handle.
#define VANTRIX_IO_UD_EXTRA_R_IVI \
  explicit TDRIVIRefnum(unsigned char const *className); \
  TDRIVIOMId GetOMId() const;
#define VANTRIX_IO_UD_EXTRA_W_IVI \
  explicit TDWIVIRefnum(unsigned char const *className); \
  TDWIVIOMId GetOMId() const;
#define VANTRIX_IO_UD_EXTRA_R_UserDefined
#define VANTRIX_IO_UD_EXTRA_W_UserDefined
// Not explicit, since it takes two arguments; typeName comes first, as in the impl constructor.
#define VANTRIX_IO_UD_EXTRA_R_UserDefinedTag \
  TDRUserDefinedTagRefnum(unsigned char const *typeName, unsigned char const *className);
#define VANTRIX_IO_UD_EXTRA_W_UserDefinedTag \
  TDWUserDefinedTagRefnum(unsigned char const *typeName, unsigned char const *className);
#define VANTRIX_IO_UD_EXTRA_R_UserDefinedTagFlatten
#define VANTRIX_IO_UD_EXTRA_W_UserDefinedTagFlatten
// Brevik handles take a class name, matching the impl constructor.
#define VANTRIX_IO_UD_EXTRA_R_Brevik explicit TDRBrevikRefnum(unsigned char const *className);
#define VANTRIX_IO_UD_EXTRA_W_Brevik explicit TDWBrevikRefnum(unsigned char const *className);

// The first three pairs derive from the IO handles and test kinds inherited from TDIORefnumImp;
// the last four derive from the UD handles. Every macro is undefined right after, so none of them
// leaks past this header.
VANTRIX_DECLARE_IO_UD_HANDLES(Glimr, IO, IsGlimrRef)
VANTRIX_DECLARE_IO_UD_HANDLES(Visa, IO, IsVisaRef)
VANTRIX_DECLARE_IO_UD_HANDLES(IVI, IO, IsIVIRef)
VANTRIX_DECLARE_IO_UD_HANDLES(UserDefined, UD, IsUserDefinedRef)
VANTRIX_DECLARE_IO_UD_HANDLES(UserDefinedTag, UD, IsUserDefinedTagRef)
VANTRIX_DECLARE_IO_UD_HANDLES(UserDefinedTagFlatten, UD, IsUserDefinedTagFlattenRef)
VANTRIX_DECLARE_IO_UD_HANDLES(Brevik, UD, IsBrevikRef)

#undef VANTRIX_DECLARE_IO_UD_HANDLES
#undef VANTRIX_IO_UD_EXTRA_R_Glimr
#undef VANTRIX_IO_UD_EXTRA_W_Glimr
#undef VANTRIX_IO_UD_EXTRA_R_Visa
#undef VANTRIX_IO_UD_EXTRA_W_Visa
#undef VANTRIX_IO_UD_EXTRA_R_IVI
#undef VANTRIX_IO_UD_EXTRA_W_IVI
#undef VANTRIX_IO_UD_EXTRA_R_UserDefined
#undef VANTRIX_IO_UD_EXTRA_W_UserDefined
#undef VANTRIX_IO_UD_EXTRA_R_UserDefinedTag
#undef VANTRIX_IO_UD_EXTRA_W_UserDefinedTag
#undef VANTRIX_IO_UD_EXTRA_R_UserDefinedTagFlatten
#undef VANTRIX_IO_UD_EXTRA_W_UserDefinedTagFlatten
#undef VANTRIX_IO_UD_EXTRA_R_Brevik
#undef VANTRIX_IO_UD_EXTRA_W_Brevik

VANTRIX_API_END
