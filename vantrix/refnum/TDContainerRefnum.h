// vantrix/refnum/TDContainerRefnum.h - refnums whose objects carry data of a
// declared element type: data log files, notifiers, queues, user events,
// FIFOs, data value references and VX object refnums. The element lives in
// the refnum's OMId (a container OMId, or a VX object OMId), never in the
// refnum itself; two refnums of one kind differ when their elements do.
#pragma once

#include <cstdint>
#include <utility>

#include "vantrix/refnum/TDRefnum.h"

#include "vantrix/Export.h"

// Declares type descriptors for refnums whose objects hold an element of a declared type, plus
// read and write handles for them. TDContainerRefnumImp is the common implementation: it either
// adopts an existing OMId or builds a new one from a kind and an element. Each TDR handle is
// read-only and each TDW handle is writable; CheckOut, CheckIn and Clone move between them. The
// constructors of each handle pass a validity flag to their base, and that flag stays set only
// when the imp answers the kind queries. An X-macro list generates the datalog, notifier, queue,
// user event and FIFO kinds. Data value references and VX object refnums are written out by hand
// because they add their own state and overrides.
VANTRIX_API_BEGIN

class TDRContainerRefnum;

// Base implementation for every container refnum kind in this header. A subclass picks its kind by
// the constructor it calls; the imp itself stores no element.
class TDContainerRefnumImp : public TDRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // Wraps an OMId that already exists. The rvalue overload below moves it in instead.
  TDContainerRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(omid, name, typedefImp) {}
  // A new OMId is taken over, not shared and dropped.
  [[gnu::visibility("hidden")]] TDContainerRefnumImp(TDOMIdImpPtr &&omid, TDNameImpPtr const &name,
                                                     TDTypedefImpPtr const &typedefImp)
      : TDRefnumImp(std::move(omid), name, typedefImp) {}
  // A new container OMId of the kind holding element as it is.
  TDContainerRefnumImp(uint16_t kind, TDImpPtr const &element, TDNameImpPtr const &name,
                       TDTypedefImpPtr const &typedefImp);
  // A new VX object OMId of the class (kind 8 whatever `kind` says).
  TDContainerRefnumImp(uint16_t kind, uint16_t classID, TDImpPtr const &element, TDNameImpPtr const &name,
                       TDTypedefImpPtr const &typedefImp);
  // The element's record goes before this one.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  int32_t DefinedType(int32_t how) const override;
  // Answers 1 for this class and every subclass. TDRContainerRefnum and TDWContainerRefnum test
  // this answer before they accept an imp.
  int32_t IsContainerRef() const override { return 1; }
  // Overridden again by TDVXObjRefnumImp, so VX object refnums compare by their own rule.
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;

  // The element as the OMId hands it out (shared, or a private copy).
  TDImpPtr GetSubTD() const;
  // 42 without an OMId; else the OMId's answer.
  FUNDO_NODISCARD MgErr SetSubTD(TD const &element);
  // The host's probe rendering of a datum as text; 42 (reported) when the
  // host has installed none.
  FUNDO_NODISCARD MgErr CopyDSMechToStringForProbe(VXContext const *context, void const *source, void *destination) const;
};

// Read handle for any container refnum kind. The constructor passes ok through only when ok is
// nonzero, imp is non-null, and imp answers both IsContainerRef and IsRefnum. Otherwise it passes
// 0, so a non-container imp gives a handle flagged as invalid.
class TDRContainerRefnum : public TDRRefnum {
 public:
  TDRContainerRefnum() = default;
  TDRContainerRefnum(TDImpPtr const &imp, int32_t ok)
      : TDRRefnum(imp, ok && imp && imp->IsContainerRef() && imp->IsRefnum()) {}
  TDRContainerRefnum(TDImpPtr &&imp, int32_t ok)
      : TDRRefnum(std::move(imp), ok && imp && imp->IsContainerRef() && imp->IsRefnum()) {}
  // Read view of the OMId that holds this refnum's element.
  TDRContainerOMId GetOMId() const;
  TDR GetSubTD() const;
};

// Writable counterpart of TDRContainerRefnum. It applies the same container and refnum test to its
// ok flag.
class TDWContainerRefnum : public TDWRefnum {
 public:
  TDWContainerRefnum() = default;
  TDWContainerRefnum(TDImpPtr const &imp, int32_t ok)
      : TDWRefnum(imp, ok && imp && imp->IsContainerRef() && imp->IsRefnum()) {}
  TDWContainerOMId GetOMId() const;
  // A private copy of a writable element; the null TD for a shared one.
  TDW GetSubTD() const;
  // 42 for a null handle.
  FUNDO_NODISCARD MgErr SetSubTD(TD const &element) const;
};

using CopyDSMechToStringForProbeFunc = int32_t (*)(TDRContainerRefnum const &refnum, VXContext const *context,
                                                   unsigned char const *source, unsigned char *destination);
// Installs the host callback that CopyDSMechToStringForProbe forwards to. The callback receives a
// read handle and the raw source and destination bytes.
void SetCopyDSMechToStringForProbeFunc(CopyDSMechToStringForProbeFunc func);
// Stores a context for probe conversions. GetCopyDataConvertSourceContextForProbe below hands it
// back.
void SetCopyDataConvertSourceContextForProbe(VXContext const *context);
VXContext const *GetCopyDataConvertSourceContextForProbe();

// (name, kind, kind query, print text or NULL)
#define VANTRIX_CONTAINER_REFNUM_KINDS(X)                          \
  X(DataLog, 1, IsDataLogRef, "type = datalog refnum")             \
  X(Notifier, 17, IsNotifierRef, "type = notifier refnum")         \
  X(Queue, 18, IsQueueRef, "type = queue refnum")                  \
  X(UserEvent, 25, IsUserEventRef, "type = user event refnum")     \
  X(FIFO, 33, IsFIFORef, nullptr)

// Declares the read and write handle pair for one kind N, narrowed by Query on top of the
// container check. For example, Queue gives TDRQueueRefnum and TDWQueueRefnum, and these stay
// valid only when the imp also answers IsQueueRef.
#define VANTRIX_DECLARE_CONTAINER_REFNUM_HANDLES(N, Query)                                                   \
  class TDW##N##Refnum;                                                                                      \
  class TDR##N##Refnum : public TDRContainerRefnum {                                                         \
   public:                                                                                                   \
    TDR##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDRContainerRefnum(imp, ok && imp && imp->Query()) {} \
    TDR##N##Refnum(TDImpPtr &&imp, int32_t ok)                                                               \
        : TDRContainerRefnum(std::move(imp), ok && imp && imp->Query()) {}                                   \
    /* No element, checked in. */                                                                            \
    TDR##N##Refnum();                                                                                        \
    /* An empty or null name gives no name attribute. */                                                     \
    explicit TDR##N##Refnum(TDR const &element, unsigned char const *name = nullptr);                        \
    TDW##N##Refnum CheckOut() const;                                                                         \
  };                                                                                                         \
  class TDW##N##Refnum : public TDWContainerRefnum {                                                         \
   public:                                                                                                   \
    TDW##N##Refnum(TDImpPtr const &imp, int32_t ok) : TDWContainerRefnum(imp, ok && imp && imp->Query()) {} \
    TDW##N##Refnum();                                                                                        \
    explicit TDW##N##Refnum(TD const &element, unsigned char const *name = nullptr);                         \
    TDR##N##Refnum CheckIn() const;                                                                          \
    TDW##N##Refnum Clone() const;                                                                            \
  };

// Declares the implementation class for one kind and passes K into the base constructor as the
// kind of its new container OMId. Its Query override returns 1, so only imps of this class pass
// that kind's handle check. For example, X(Queue, 18, IsQueueRef, ...) yields TDQueueRefnumImp
// with kKind 18 and IsQueueRef() returning 1. The Text argument is accepted here but not used in
// the declaration.
#define VANTRIX_DECLARE_CONTAINER_REFNUM(N, K, Query, Text)                                             \
  class TD##N##RefnumImp : public TDContainerRefnumImp {                                                \
   public:                                                                                              \
    static constexpr uint16_t kKind = K;                                                                \
    explicit TD##N##RefnumImp(TDImpPtr const &element = TDImpPtr(), TDNameImpPtr const &name = TDNameImpPtr(), \
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())                    \
        : TDContainerRefnumImp(K, element, name, typedefImp) {}                                         \
    TD##N##RefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp) \
        : TDContainerRefnumImp(omid, name, typedefImp) {}                                               \
    [[gnu::visibility("hidden")]] TD##N##RefnumImp(TDOMIdImpPtr &&omid, TDNameImpPtr const &name,      \
                                                   TDTypedefImpPtr const &typedefImp)                  \
        : TDContainerRefnumImp(std::move(omid), name, typedefImp) {}                                    \
    TDImpPtr NewEmptyImp() const override;                                                              \
    FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,        \
                              int32_t flags) const override;                                            \
    FUNDO_NODISCARD MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const override;                               \
    int32_t Accept(ITDVisitor *visitor) const override;                                                 \
    void PrintDebugStr(unsigned char const *prefix) const override;                                     \
    int32_t IsRefnumWithSubType() const override;                                                       \
    int32_t IsDataLogFileRefType() const override;                                                      \
    int32_t Query() const override { return 1; }                                                        \
  };                                                                                                    \
  VANTRIX_DECLARE_CONTAINER_REFNUM_HANDLES(N, Query)

// Expands the kind list into five imp classes and five handle pairs: DataLog 1, Notifier 17, Queue
// 18, UserEvent 25 and FIFO 33.
VANTRIX_CONTAINER_REFNUM_KINDS(VANTRIX_DECLARE_CONTAINER_REFNUM)

// ---- data value reference (kind 32) ----------------------------------------------------

namespace RefnumVersion {
// Version threshold tied to external_. Compare against this name rather than repeating the
// literal.
constexpr uint32_t kDataValueExternal = 0x11002195u;  // from here: the external byte
}

// Written out by hand, not generated, because it carries the external_ byte. It also overrides
// hashing, sameness, sorting, comparison and the save and load steps so that they can take that
// byte into account. Its kind is 32.
class TDDataValueRefnumImp : public TDContainerRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  static constexpr uint16_t kKind = 32;
  // Builds a new container OMId of kind 32 that holds the element.
  explicit TDDataValueRefnumImp(TDImpPtr const &element = TDImpPtr(), TDNameImpPtr const &name = TDNameImpPtr(),
                                TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDContainerRefnumImp(kKind, element, name, typedefImp) {}
  TDDataValueRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDContainerRefnumImp(omid, name, typedefImp) {}
  [[gnu::visibility("hidden")]] TDDataValueRefnumImp(TDOMIdImpPtr &&omid, TDNameImpPtr const &name,
                                                     TDTypedefImpPtr const &typedefImp)
      : TDContainerRefnumImp(std::move(omid), name, typedefImp) {}
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsRefnumWithSubType() const override { return 1; }
  // The query that the DataValue handle pair uses to narrow its validity check.
  int32_t IsDataValueRef() const override { return 1; }

  // Reads back a byte that only ever holds 0 or 1.
  bool IsExternal() const { return external_ != 0; }
  // Stores the flag as 0 or 1, so later checks against zero stay consistent.
  void SetIsExternal(bool external) { external_ = external ? 1 : 0; }

 private:
  // Starts at 0, so a new data value refnum is not external until it is set.
  uint8_t external_ = 0;
};

// Generates TDRDataValueRefnum and TDWDataValueRefnum with IsDataValueRef as the narrowing query.
// It uses the same macro as the list kinds, but this imp class is written by hand.
VANTRIX_DECLARE_CONTAINER_REFNUM_HANDLES(DataValue, IsDataValueRef)

// The flag of either handle: false for a null one.
bool IsExternal(TDRContainerRefnum const &refnum);
bool IsExternal(TDWContainerRefnum const &refnum);
// A null handle is left alone.
void SetIsExternal(TDWDataValueRefnum const &refnum, bool external);
// The shared reference to a Float64 named "Data Value Refnum".
TDRDataValueRefnum const &GetDataValRefTD();

// ---- VX object refnum (kind 8) -------------------------------------------------------------

class TDVXObjRefnumImp : public TDContainerRefnumImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // Both class-taking base constructors build a VX object OMId, and the base gives it kind 8
  // whatever kind argument it receives.
  static constexpr uint16_t kKind = 8;
  // Class 3, no element, no external class.
  explicit TDVXObjRefnumImp(TDNameImpPtr const &name = TDNameImpPtr(),
                            TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  // Builds a VX object OMId from a class ID, an element and an external class type and name.
  TDVXObjRefnumImp(uint16_t classID, TDImpPtr const &element, uint32_t extClassType,
                   QualifiedName const &extClassName, TDNameImpPtr const &name = TDNameImpPtr(),
                   TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDVXObjRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
      : TDContainerRefnumImp(omid, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  // Answers 1 for every VX object refnum. This is the only query that the TDRVXObjRefnum and
  // TDWVXObjRefnum constructors check; the narrower class queries below are not used for handle
  // validity.
  int32_t IsVXObjRef() const override { return 1; }
  int32_t IsVXObjAppRef() const override;
  int32_t IsVXObjVIRef() const override;
  int32_t IsVXObjStrictVIRef() const override;
  int32_t IsVXObjControlRef() const override;
  int32_t IsVXObjStrictControlRef() const override;
  int32_t IsVXObjProjectRef() const override;
  int32_t IsVXObjSceneRef() const override;
  int32_t IsRecursiveType() const override;
  int32_t CmpRefnumTD(TDImp const *other, int32_t flags) const override;
  virtual int32_t IsVXObjVXTargetRef() const;  // 178

 private:
  // The OMId viewed as a VX object OMId, for use inside this class only.
  [[gnu::visibility("hidden")]] TDVXObjOMIdImp const *VXOMId() const;
};

class TDWVXObjRefnum;
// Read handle for VX object refnums. Besides the container and refnum test inherited from
// TDRContainerRefnum, its ok flag also requires IsVXObjRef.
class TDRVXObjRefnum : public TDRContainerRefnum {
 public:
  TDRVXObjRefnum(TDImpPtr const &imp, int32_t ok) : TDRContainerRefnum(imp, ok && imp && imp->IsVXObjRef()) {}
  // Delegates to the class-ID constructor with kVXObjDefaultClass, so a default handle still names
  // a class.
  TDRVXObjRefnum() : TDRVXObjRefnum(kVXObjDefaultClass) {}
  explicit TDRVXObjRefnum(uint16_t classID);
  // A void element is no element.
  TDRVXObjRefnum(uint16_t classID, TDR const &element, unsigned char const *name);
  TDRVXObjRefnum(uint16_t classID, TDR const &element, uint32_t extClassType, QualifiedName const &extClassName,
                 unsigned char const *name);
  // Returns the writable form of this refnum.
  TDWVXObjRefnum CheckOut() const;
  // 0 for a null handle or an imp without OMId.
  int32_t GetClassID() const;
  int32_t IsVXObjBDClass() const;
  // A new class-0 OMId without element for a null handle.
  TDRVXObjOMId GetOMId() const;
};

// Writable counterpart with the same IsVXObjRef validity check. Its default constructor also
// delegates with kVXObjDefaultClass.
class TDWVXObjRefnum : public TDWContainerRefnum {
 public:
  TDWVXObjRefnum(TDImpPtr const &imp, int32_t ok) : TDWContainerRefnum(imp, ok && imp && imp->IsVXObjRef()) {}
  TDWVXObjRefnum() : TDWVXObjRefnum(kVXObjDefaultClass) {}
  explicit TDWVXObjRefnum(uint16_t classID);
  TDWVXObjRefnum(uint16_t classID, TD const &element, unsigned char const *name);
  TDWVXObjRefnum(uint16_t classID, TD const &element, uint32_t extClassType, QualifiedName const &extClassName,
                 unsigned char const *name);
  // Returns the read-only form of this refnum.
  TDRVXObjRefnum CheckIn() const;
  // Returns another writable handle for the same refnum.
  TDWVXObjRefnum Clone() const;
  int32_t GetClassID() const;
  int32_t IsVXObjBDClass() const;
  TDWVXObjOMId GetOMId() const;
};

VANTRIX_API_END
