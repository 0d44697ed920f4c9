// vantrix/refnum/TDAutoOMId.h - automation object ids (kind 7): an automation type
// named by up to three class identifiers (type library 1, co-class 2,
// class 4), the type library's version and a static/dynamic flag. Whether
// two automation types are one class only the host's automation manager
// knows.
#pragma once

#include <cstdint>
#include <map>

#include "vantrix/refnum/TDOMId.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

struct MGClassID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

// The shared all-zero GUID.
MGClassID const &NullAutoGUID();
// Field by field, each unsigned: 1, -1 or 0.
int32_t CmpGUIDs(MGClassID const &a, MGClassID const &b);

class IAutomationManagerForVantrix {
 public:
  // Non-zero when the two automation types are not one class.
  virtual int32_t AutoTypesDiffer(TDROMId const &a, TDROMId const &b) = 0;  // 1
  virtual ~IAutomationManagerForVantrix() = default;
};

void SetAutomationManager(IAutomationManagerForVantrix *manager);
[[gnu::visibility("hidden")]]
IAutomationManagerForVantrix *GetAutomationManager();

constexpr uint16_t kAutoOMIdKind = 7;

namespace AutoGUIDKey {
constexpr uint32_t kTypeLib = 1;
constexpr uint32_t kCoClass = 2;
constexpr uint32_t kClass = 4;
}  // namespace AutoGUIDKey

class TDAutoOMIdImp : public TDOMIdImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDAutoOMIdImp() : TDOMIdImp(kAutoOMIdKind) {}
  // A null co-class GUID is not stored; the class and type-library GUIDs always are.
  TDAutoOMIdImp(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass, MGClassID const &typeLib,
                int32_t major, int32_t minor);
  ~TDAutoOMIdImp() override;
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const override;
  int32_t IsSameAs(TDOMIdImp const &other) const override;
  TDOMIdImpPtr CloneOrCheckOut() const override;
  TDOMIdImpPtr CheckIn() const override;
  FUNDO_NODISCARD MgErr FlattenOMIdPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructOMId(TDDataReader *reader) override;
  int32_t CompareForSorting(TDOMIdImp const *other) const override;
  int32_t IsAutoOMId() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  // 0 for one class; 64 for two static types of other classes, else 2;
  // 64 when the host installed no automation manager.
  int32_t OMIdCompare(TDOMIdImp const *other, int32_t mode) const override;

  MGClassID const &GetGUID(uint32_t key) const;
  int32_t HasGUID(uint32_t key) const { return guids_.count(key) ? 1 : 0; }
  int32_t GetNumGUIDs() const { return static_cast<int32_t>(guids_.size()); }
  // 1 for a key other than 1, 2 or 4; 2 when memory runs out.
  FUNDO_NODISCARD MgErr SetGUID(uint32_t key, MGClassID const &guid);
  int32_t GetStaticFlag() const { return static_; }
  int32_t GetMajorVersion() const { return major_; }
  int32_t GetMinorVersion() const { return minor_; }
  // The saved form keeps one byte of the flag: it is kept as 0 or 1.
  void SetStaticFlag(int32_t flag);
  void SetMajorVersion(int32_t major);
  void SetMinorVersion(int32_t minor);

 private:
  int32_t static_ = 0;
  std::map<uint32_t, MGClassID> guids_;
  int32_t major_ = -1;
  int32_t minor_ = -1;
};

class TDWAutoOMId;
class TDRAutoOMId : public TDROMId {
 public:
  TDRAutoOMId() = default;
  explicit TDRAutoOMId(TDOMIdImpPtr const &imp) : TDROMId(imp && imp->IsAutoOMId() ? imp : TDOMIdImpPtr()) {}
  TDWAutoOMId CheckOut() const;
  MGClassID const &GetClassGUID() const { return GetGUID(AutoGUIDKey::kClass); }
  MGClassID const &GetCoClassGUID() const { return GetGUID(AutoGUIDKey::kCoClass); }
  MGClassID const &GetTypeLibGUID() const { return GetGUID(AutoGUIDKey::kTypeLib); }
  MGClassID const &GetGUID(uint32_t key) const;
  int32_t HasGUID(uint32_t key) const;
  int32_t GetNumGUIDs() const;
  int32_t GetMajorVersion() const;
  int32_t GetMinorVersion() const;
  int32_t IsStaticType() const;
};

class TDWAutoOMId : public TDWOMId {
 public:
  explicit TDWAutoOMId(TDOMIdImpPtr const &imp) : TDWOMId(imp && imp->IsAutoOMId() ? imp : TDOMIdImpPtr()) {}
  // A new dynamic OMId without GUIDs.
  TDWAutoOMId();
  TDRAutoOMId CheckIn() const;
  TDWAutoOMId Clone() const;
  MGClassID const &GetGUID(uint32_t key) const;
  int32_t GetMajorVersion() const;
  int32_t GetMinorVersion() const;
  int32_t IsStaticType() const;
  // 42 for a null handle, 1 for a shared OMId (reported).
  FUNDO_NODISCARD MgErr SetGUID(uint32_t key, MGClassID const &guid) const;
  FUNDO_NODISCARD MgErr SetMajorVersion(int32_t major) const;
  FUNDO_NODISCARD MgErr SetMinorVersion(int32_t minor) const;
  FUNDO_NODISCARD MgErr SetStaticAutoType(int32_t flag) const;
};

VANTRIX_API_END
