// vantrix/tag/TDTagBase.h - tag descriptors (type code 0x37): string-based
// descriptors whose datum is a string handle (the string rules), carrying a
// tag type that sorts tags into classes, an optional user-data variant, the
// context they were made for and, for the user-defined tag type (5), the
// name of its class.
#pragma once

#include <cstdint>

#include "vantrix/string/TDStringBase.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class VxVariant;

using TagType = int32_t;
constexpr TagType kUserDefinedTagType = 5;

namespace StreamVersion {
constexpr uint32_t kTagUserDataFrom = 0x08208003u;
constexpr uint32_t kTagUserDataUntil = 0x08212000u;
constexpr uint32_t kTagUserDataAgain = 0x08502031u;
constexpr uint32_t kTagClass = 0x08102000u;
}  // namespace StreamVersion

// Whether tag records of a stream version carry the user-data variant.
[[gnu::visibility("hidden")]]
bool TagRecordHasUserData(uint32_t version);

class TDTagBaseImp : public TDStringBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTagBaseImp(TagType tagType, int32_t stringLen, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  ~TDTagBaseImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  // The string length and tag type are read by the factory.
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  TDTypeCode GetTypeCode() const override { return TDCode::kTag; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsTag() const override { return 1; }
  VXContext const *GetContext() const override { return context_; }
  void SetContext(VXContext const *context) override;
  bool HoldsContext() const override { return true; }

  TagType GetTagType() const { return tagType_; }
  // Refused (level 2) across the user-defined type.
  void SetTagType(TagType tagType);
  VxVariant const *GetUserData() const { return userData_; }
  // Stores a copy; the copy's error keeps the old user data.
  FUNDO_NODISCARD MgErr SetUserData(VxVariant const *userData);

 protected:
  // The comparison up to the user data (steps 1-3).
  int32_t CmpTDTagAndLength(TDImp const *other, int32_t flags) const;
  int32_t CmpUserData(TDImp const *other, int32_t flags, int32_t soFar) const;
  void CopyTagMembers(TDImpPtr &target) const;

 private:
  TagType tagType_;
  VXContext const *context_ = nullptr;
  VxVariant *userData_ = nullptr;
};

class TDTagImp : public TDTagBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDTagImp(TagType tagType = 0, int32_t stringLen = TDStringLen::kVariable,
                    TDNameImpPtr const &name = TDNameImpPtr(), TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDTagBaseImp(tagType, stringLen, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
};

class TDUserDefinedTagImp : public TDTagBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDUserDefinedTagImp(unsigned char const *tagClass = nullptr, int32_t stringLen = TDStringLen::kVariable,
                               TDNameImpPtr const &name = TDNameImpPtr(),
                               TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  ~TDUserDefinedTagImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsUserDefinedTag() const override { return 1; }

  // A Pascal string, or null.
  unsigned char const *GetTagClass() const { return tagClass_; }
  int32_t HasTagClass() const { return tagClass_ && tagClass_[0] ? 1 : 0; }
  // A Pascal string (null: none); 2 when no block could be made.
  FUNDO_NODISCARD MgErr SetTagClass(unsigned char const *pascalString);

 private:
  unsigned char *tagClass_ = nullptr;
};

// The host's decision on two tags whose user data differ.
class TDRTagBase;
using TagComparisonProc = int32_t (*)(TDRTagBase const &tag, VxVariant *userData1, VxVariant *userData2,
                                      VXContext *context1, VXContext *context2, int *status);
int32_t TDCallTagBaseComparisonFunc(TDRTagBase const &tag, VxVariant *userData1, VxVariant *userData2,
                                    VXContext *context1, VXContext *context2, int *status);

class TDWTagBase;
class TDRTagBase : public TDRStringBase {
 public:
  TDRTagBase() = default;
  TDRTagBase(TDImpPtr const &imp, int32_t check) : TDRStringBase(imp, check && imp && imp->IsTag()) {}
  TDWTagBase CheckOut() const;
  TagType GetTagType() const;
  VxVariant const *GetUserData() const;
  // Replaces the procedure (reported when one was installed).
  static void SetComparisonFunc(TagComparisonProc proc);
};

class TDWTagBase : public TDWStringBase {
 public:
  TDWTagBase() = default;
  TDWTagBase(TDImpPtr const &imp, int32_t check) : TDWStringBase(imp, check && imp && imp->IsTag()) {}
  TDRTagBase CheckIn() const;
  TagType GetTagType() const;
  void SetTagType(TagType tagType) const;
  VxVariant const *GetUserData() const;
  FUNDO_NODISCARD MgErr SetUserData(VxVariant const *userData) const;
};

class TDRTag : public TDRTagBase {
 public:
  TDRTag(TDImpPtr const &imp, int32_t check) : TDRTagBase(imp, check) {}
  TDRTag(int32_t stringLen, TagType tagType, unsigned char const *name);
  explicit TDRTag(TagType tagType = 0, unsigned char const *name = nullptr);
};

class TDWTag : public TDWTagBase {
 public:
  TDWTag(TDImpPtr const &imp, int32_t check) : TDWTagBase(imp, check) {}
  TDWTag(int32_t stringLen, TagType tagType, unsigned char const *name);
  explicit TDWTag(TagType tagType = 0, unsigned char const *name = nullptr);
};

class TDWUserDefinedTag;
class TDRUserDefinedTag : public TDRTagBase {
 public:
  TDRUserDefinedTag(TDImpPtr const &imp, int32_t check)
      : TDRTagBase(imp, check && imp && imp->IsUserDefinedTag()) {}
  explicit TDRUserDefinedTag(unsigned char const *tagClass = nullptr);
  TDWUserDefinedTag CheckOut() const;
  unsigned char const *GetTagClass() const;
  int32_t HasTagClass() const;
};

class TDWUserDefinedTag : public TDWTagBase {
 public:
  TDWUserDefinedTag(TDImpPtr const &imp, int32_t check)
      : TDWTagBase(imp, check && imp && imp->IsUserDefinedTag()) {}
  explicit TDWUserDefinedTag(unsigned char const *tagClass = nullptr);
  TDRUserDefinedTag CheckIn() const;
  TDWUserDefinedTag Clone() const;
  unsigned char const *GetTagClass() const;
  int32_t HasTagClass() const;
  FUNDO_NODISCARD MgErr SetTagClass(unsigned char const *pascalString) const;
  FUNDO_NODISCARD MgErr SetTagClassCStr(unsigned char const *cString) const;
};

// A read handle of the imp checked in (no kind check); null stays null.
TDR TDRFromImpCheckIn(TDImpPtr const &imp);

// The shared tag descriptor: type 0, no name.
TDR const &GetTagTD();

// Registers the factory of 0x37.
[[gnu::visibility("hidden")]]
void RegisterTagTypeFactory();

VANTRIX_API_END
