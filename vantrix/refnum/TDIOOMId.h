// vantrix/refnum/TDIOOMId.h - object ids that name their object class by a class
// name and may carry a tag descriptor: the I/O base, the I/O OMId of image
// acquisition (11), VISA (14) and callback (27) refnums, and the
// user-defined OMId (20, 21, 29), which adds a type name. The tag part
// entered the saved form at 8.2; which streams carry it is the tag gate.
#pragma once

#include <cstdint>
#include <string>

#include "vantrix/refnum/TDOMId.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace OMIdVersion {
constexpr uint32_t kIOTagFrom = 0x08208004u;
constexpr uint32_t kIOTagGapFrom = 0x08212000u;  // no tag part from here...
constexpr uint32_t kIOTagGapTo = 0x08502032u;    // ...up to here
constexpr uint32_t kIOTagAnyKind = 0x08604014u;  // before: only user-defined tags of user-defined OMIds
}  // namespace OMIdVersion

// The saved form holds a class name as a Pascal string.
constexpr size_t kMaxOMIdClassName = 255;

class TDIOBaseOMIdImp : public TDOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // A name over 255 bytes is refused: the OMId holds none.
  TDIOBaseOMIdImp(uint16_t kind, unsigned char const *className);
  ~TDIOBaseOMIdImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  int32_t UnephemeralizeTD(int32_t queryOnly) override;
  FUNDO_NODISCARD MgErr FlattenOMIdForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t DefinedType(int32_t how) const override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsIOBaseOMId() const override { return 1; }
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;

  // NULL without a class name.
  unsigned char const *GetOMIdClassName() const { return hasName_ ? Name() : nullptr; }
  int32_t HasOMIdClassName() const { return hasName_ ? 1 : 0; }
  // 1 for a name over 255 bytes (nothing changed); a null name removes it.
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr SetOMIdClassName(unsigned char const *name);
  // Null without one; the shared tag itself; a private copy of a writable one.
  [[gnu::visibility("hidden")]] TDImpPtr GetTagTD() const;
  TDImpPtr const &GetTagTDNoCopy() const { return tag_; }
  // 1 for a null tag, 2 when no copy could be made.
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr SetTagTD(TDImpPtr const &tag);
  [[gnu::visibility("hidden")]] void RemoveTagTD();
  bool HasTagTD() const { return static_cast<bool>(tag_); }

 protected:
  void MemberCheckIn(TDIOBaseOMIdImp &target) const;
  void MemberCloneOrCheckOut(TDIOBaseOMIdImp &target) const;
  // Whether a stream of this version has the tag part, and whether the tag
  // held is saved in it.
  static bool TagGate(uint32_t version);
  bool TagSaved(uint32_t version) const;
  // The class name compared ignoring case; an absent one as "".
  int32_t CompareClassNamesNoCase(TDIOBaseOMIdImp const &other) const;

 private:
  unsigned char const *Name() const { return reinterpret_cast<unsigned char const *>(name_.c_str()); }
  bool hasName_ = false;
  std::string name_;
  TDImpPtr tag_;
};

class TDIOOMIdImp : public TDIOBaseOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDIOOMIdImp(uint16_t kind, unsigned char const *className) : TDIOBaseOMIdImp(kind, className) {}
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  int32_t IsIOOMId() const override { return 1; }
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;
};

// User-defined refnums (kinds 20, 21, 29): an I/O-base OMId with a type
// name; the host's object manager knows how their classes relate.
class TDUserDefinedOMIdImp : public TDIOBaseOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // Names over 255 bytes are refused: the OMId holds none.
  TDUserDefinedOMIdImp(uint16_t kind, unsigned char const *typeName, unsigned char const *className);
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsUserDefinedOMId() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;

  unsigned char const *GetOMIdTypeName() const {
    return hasType_ ? reinterpret_cast<unsigned char const *>(type_.c_str()) : nullptr;
  }
  int32_t HasOMIdTypeName() const { return hasType_ ? 1 : 0; }
  // 1 for a name over 255 bytes (nothing changed); a null name removes it.
  FUNDO_NODISCARD MgErr SetOMIdTypeName(unsigned char const *name);

 private:
  bool hasType_ = false;
  std::string type_;
};

class TDRIOBaseOMId : public TDROMId {
 public:
  TDRIOBaseOMId() = default;
  explicit TDRIOBaseOMId(TDOMIdImpPtr const &imp) : TDROMId(imp && imp->IsIOBaseOMId() ? imp : TDOMIdImpPtr()) {}
  unsigned char const *GetOMIdClassName() const;
  int32_t HasOMIdClassName() const;
  // The tag, checked in; the null TD without one.
  TDR GetTagTD() const;
};

class TDWIOBaseOMId : public TDWOMId {
 public:
  TDWIOBaseOMId() = default;
  explicit TDWIOBaseOMId(TDOMIdImpPtr const &imp) : TDWOMId(imp && imp->IsIOBaseOMId() ? imp : TDOMIdImpPtr()) {}
  unsigned char const *GetOMIdClassName() const;
  int32_t HasOMIdClassName() const;
  TDR GetTagTD() const;
  // 42 for a null handle; 1 for a shared OMId (reported); else the imp's answer.
  FUNDO_NODISCARD MgErr SetOMIdClassName(unsigned char const *name) const;
  FUNDO_NODISCARD MgErr SetTagTD(TD const &tag) const;
  void RemoveTagTD() const;
};

class TDWIOOMId;
class TDRIOOMId : public TDRIOBaseOMId {
 public:
  TDRIOOMId() = default;
  explicit TDRIOOMId(TDOMIdImpPtr const &imp) : TDRIOBaseOMId(imp && imp->IsIOOMId() ? imp : TDOMIdImpPtr()) {}
  // Checked in; the kind is not tested. A name over 255 bytes gives the null OMId.
  TDRIOOMId(uint16_t kind, unsigned char const *className);
  TDWIOOMId CheckOut() const;
};

class TDWIOOMId : public TDWIOBaseOMId {
 public:
  TDWIOOMId() = default;
  explicit TDWIOOMId(TDOMIdImpPtr const &imp) : TDWIOBaseOMId(imp && imp->IsIOOMId() ? imp : TDOMIdImpPtr()) {}
  TDWIOOMId(uint16_t kind, unsigned char const *className);
  TDRIOOMId CheckIn() const;
  TDWIOOMId Clone() const;
};

class TDWUserDefinedOMId;
class TDRUserDefinedOMId : public TDRIOBaseOMId {
 public:
  TDRUserDefinedOMId() = default;
  explicit TDRUserDefinedOMId(TDOMIdImpPtr const &imp)
      : TDRIOBaseOMId(imp && imp->IsUserDefinedOMId() ? imp : TDOMIdImpPtr()) {}
  // Checked in; the kind is not tested. A name over 255 bytes gives the null OMId.
  TDRUserDefinedOMId(uint16_t kind, unsigned char const *typeName, unsigned char const *className);
  TDWUserDefinedOMId CheckOut() const;
  unsigned char const *GetOMIdTypeName() const;
  int32_t HasOMIdTypeName() const;
};

class TDWUserDefinedOMId : public TDWIOBaseOMId {
 public:
  TDWUserDefinedOMId() = default;
  explicit TDWUserDefinedOMId(TDOMIdImpPtr const &imp)
      : TDWIOBaseOMId(imp && imp->IsUserDefinedOMId() ? imp : TDOMIdImpPtr()) {}
  TDWUserDefinedOMId(uint16_t kind, unsigned char const *typeName, unsigned char const *className);
  TDRUserDefinedOMId CheckIn() const;
  TDWUserDefinedOMId Clone() const;
  unsigned char const *GetOMIdTypeName() const;
  int32_t HasOMIdTypeName() const;
  // 42 for a null handle; 1 for a shared OMId (reported) or a name over 255 bytes.
  FUNDO_NODISCARD MgErr SetOMIdTypeName(unsigned char const *name) const;
};

VANTRIX_API_END
