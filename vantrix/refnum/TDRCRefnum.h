// vantrix/refnum/TDRCRefnum.h - refnums that carry the context they were read or
// made in and optional user data (a variant the host attaches), beside an
// I/O-base OMId. When the OMId holds a tag descriptor the user data lives
// in the tag and the refnum keeps none of its own.
//
// User data is saved only by the stream versions of UserDataInStream. The
// host installs the procedures that know what user data means: comparison,
// embedded data type (get, has, set), widening and the user-data error text.
#pragma once

#include <cstdint>

#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/refnum/TDRefnum.h"
#include "vantrix/tag/TDTagBase.h"

#include "vantrix/Export.h"

struct LStr;

VANTRIX_API_BEGIN

class VxVariant;

namespace RefnumVersion {
constexpr uint32_t kRCUserDataFrom = 0x08508003u;
constexpr uint32_t kRCUserDataGapFrom = 0x08512000u;  // none from here...
constexpr uint32_t kRCUserDataGapTo = 0x08602021u;    // ...up to here
constexpr uint32_t kRCUserDataNone = 0x09002000u;
}  // namespace RefnumVersion

// Whether RC refnum records of a stream version carry the user data.
bool RCUserDataInStream(uint32_t version);

using TDRCRefnumComparisonFunc = int32_t (*)(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                             VXContext const *context1, VXContext const *context2, int *status);
using TDRCRefnumWidenFunc = int32_t (*)(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                        VXContext const *context1, VXContext const *context2, VxVariant *widened,
                                        int *status);
using TDRCRefnumGetUserDataErrorFunc = int32_t (*)(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                                   VXContext const *context1, VXContext const *context2,
                                                   LStr ***errorText);
using TDGetEmbeddedDataTypeProc = int32_t (*)(TDROMId const &omid, VxVariant const *userData,
                                              VXContext const *context, TDR *type);
using TDHasEmbeddedDataTypeProc = int32_t (*)(TDROMId const &omid, VxVariant const *userData,
                                              VXContext const *context, int32_t *has);
// The procedure may replace *userData by a variant of its own making; the
// library destroys the one it replaced, so the procedure must not free it.
using TDSetEmbeddedDataTypeProc = int32_t (*)(TDROMId const &omid, VxVariant **userData, VXContext const *context,
                                              TDW type);

class TDRCRefnumImp : public TDRefnumImp {
 public:
  TDRCRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  ~TDRCRefnumImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  // The OMId's tag descriptor is saved ahead of this record.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  // The target's pointer size for layout queries; 4, the datum's width,
  // without a target.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  // Streams carry no value: zero words out, words skipped and zeroed in.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // Refnums differing only in user data or context sort by their addresses:
  // stable while they live, never the same between runs.
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsRCRefnum() const override { return 1; }
  VXContext const *GetContext() const override { return context_; }
  void SetContext(VXContext const *context) override;
  bool HoldsContext() const override { return true; }
  FUNDO_NODISCARD MgErr SetOMId(TDOMIdImpPtr const &omid) override;

  // The tag's user data when the OMId holds a shared tag; null (reported)
  // for a writable tag; else the refnum's own.
  VxVariant *GetUserData() const;
  // Keeps a copy (in the tag when the OMId holds one).
  FUNDO_NODISCARD MgErr SetUserData(VxVariant const *userData);
  // The OMId's tag as it hands it out; null without OMId or tag.
  TDImpPtr GetTagTD() const;
  // 42 without OMId; else the OMId's answer. Local user data moves into
  // the tag unless the tag has its own.
  FUNDO_NODISCARD MgErr SetTagTD(TDImpPtr const &tag);

  // Through the host's procedures: 42 (reported) when get or set is not
  // installed; has answers 0 and leaves *has alone.
  FUNDO_NODISCARD MgErr GetEmbeddedDataType(TDImpPtr &out) const;
  FUNDO_NODISCARD MgErr HasEmbeddedDataType(int32_t *has) const;
  FUNDO_NODISCARD MgErr SetEmbeddedDataType(TDW type);

 protected:
  // The bytes of one datum in memory, whatever the target.
  virtual uint32_t DatumWidth() const { return 4; }
  // The user data as saved and compared: the tag's, else the local one.
  VxVariant const *EffectiveUserData() const;
  VxVariant *LocalUserData() const { return userData_; }

 private:
  // The I/O-base OMId, made private first when it is shared; null without one.
  [[gnu::visibility("hidden")]] TDIOBaseOMIdImp *WritableIOBase();
  [[gnu::visibility("hidden")]] void DropLocalUserDataIntoTag();
  [[gnu::visibility("hidden")]] int32_t CmpUserData(TDImp const *other, int32_t r, int32_t flags) const;
  VXContext const *context_ = nullptr;
  VxVariant *userData_ = nullptr;
};

class TDWRCRefnum;
class TDRRCRefnum : public TDRRefnum {
 public:
  TDRRCRefnum() = default;
  TDRRCRefnum(TDImpPtr const &imp, int32_t ok) : TDRRefnum(imp, ok && imp && imp->IsRCRefnum()) {}
  TDWRCRefnum CheckOut() const;
  TDRIOBaseOMId GetOMId() const;
  VxVariant const *GetUserData() const;
  // Null handle: *out = null, 1. Else a copy of the user data (null on error).
  FUNDO_NODISCARD MgErr GetUserDataCopy(VxVariant **out) const;
  // The tag, checked in; the null handle without one.
  TDRTagBase GetTagTD() const;
  // Null handle: *out empty, 1. On success *out holds the procedure's TD.
  FUNDO_NODISCARD MgErr GetEmbeddedDataType(TDR *out) const;
  // Null handle: *has = 0, 1. On an error *has = 0.
  FUNDO_NODISCARD MgErr HasEmbeddedDataType(int32_t *has) const;

  static void SetComparisonFunc(TDRCRefnumComparisonFunc f);
  static void SetWidenFunc(TDRCRefnumWidenFunc f);
  static void SetGetUserDataErrorFunc(TDRCRefnumGetUserDataErrorFunc f);
};

class TDWRCRefnum : public TDWRefnum {
 public:
  TDWRCRefnum() = default;
  TDWRCRefnum(TDImpPtr const &imp, int32_t ok) : TDWRefnum(imp, ok && imp && imp->IsRCRefnum()) {}
  TDRRCRefnum CheckIn() const;
  TDWRCRefnum Clone() const;
  TDWIOBaseOMId GetOMId() const;
  // Null handle: *out = null, 1, as the read form.
  FUNDO_NODISCARD MgErr GetUserDataCopy(VxVariant **out) const;
  // 1 for a null handle.
  FUNDO_NODISCARD MgErr SetUserData(VxVariant const *userData) const;
  // The tag as held, not checked in.
  TDWTagBase GetTagTD() const;
  // 42 for a null handle or a refnum that is not a refnum tag.
  FUNDO_NODISCARD MgErr SetTagTD(TDWTagBase tag) const;
  void RemoveTagTD() const;
  // On success *out is a private writable copy of the procedure's TD; an
  // empty answer gives the null TD.
  FUNDO_NODISCARD MgErr GetEmbeddedDataType(TDW *out) const;
  FUNDO_NODISCARD MgErr HasEmbeddedDataType(int32_t *has) const;
  // 1 for a null handle.
  FUNDO_NODISCARD MgErr SetEmbeddedDataType(TDW const &type) const;

  // The procedure given to SetSetEmbeddedDataTypeFunc must not destroy a
  // variant it replaces in *userData: the library does.
  static void SetGetEmbeddedDataTypeFunc(TDGetEmbeddedDataTypeProc f);
  static void SetHasEmbeddedDataTypeFunc(TDHasEmbeddedDataTypeProc f);
  static void SetSetEmbeddedDataTypeFunc(TDSetEmbeddedDataTypeProc f);
};

// 1 (reported) for a null status; 1 with *status = 0 without a function;
// else the host function's answer.
int32_t TDCallRCRefnumWidenFunc(TDROMId omid, VxVariant *userData1, VxVariant *userData2, VXContext const *context1,
                                VXContext const *context2, VxVariant *widened, int *status);
// 1 (reported) for a null errorText; 1 with *errorText = null without a function.
int32_t TDCallRCRefnumGetUserDataErrorFunc(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                           VXContext const *context1, VXContext const *context2, LStr ***errorText);

VANTRIX_API_END
