// Stand-ins for what the host supplies to refnums and object ids: a VX
// object manager over a small class table, an object manager answering
// convertibility from a table of class pairs, and the stream helpers the
// refnum tests share.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "fundo/BinDataStream.h"
#include "vantrix/refnum/HostManagers.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/tests/StreamBytes.h"

namespace vantrix_test {

// A class tree: each class has a parent (0: none), the first version that
// knows it, and whether it is a control, control-like or has a data type.
class VXClassTable : public IVXObjectManagerForVantrix {
 public:
  struct Class {
    uint16_t parent;
    uint32_t since;
    bool hasDataType;
    bool controlLike;
    bool control;
  };
  VXClassTable() {
    classes_ = {
        {1, {0, 0, false, false, false}},       // application
        {2, {0, 0, true, false, false}},        // VI
        {3, {0, 0, false, false, false}},       // generic object
        {5, {3, 0, true, true, true}},          // control
        {6, {5, 0, true, true, true}},          // a kind of control
        {7, {3, 0, true, true, false}},         // control-like, not a control
        {9, {3, 0, true, false, false}},        // has a data type, neither VI nor control
        {73, {3, 0, false, false, false}},      // project item
        {91, {3, 0, false, false, false}},      // target
        {104, {3, 0, false, false, false}},     // scene object
        {122, {3, 0x08206014u, false, false, false}},
        {150, {3, 0x09000000u, false, false, false}},  // unknown before version 9
        {0x4000, {3, 0, false, false, false}},  // a block-diagram class
    };
  }
  int32_t ClassExistsInVersion(uint32_t version, uint16_t id) override {
    auto it = classes_.find(id);
    return it != classes_.end() && version >= it->second.since ? 1 : 0;
  }
  int32_t ClassHasDataType(uint16_t id) override { return Get(id).hasDataType ? 1 : 0; }
  int32_t ClassIsA(uint16_t id, uint16_t base) override {
    for (int guard = 0; id != 0 && guard < 16; ++guard) {
      if (id == base) return 1;
      id = Get(id).parent;
    }
    return 0;
  }
  int32_t ClassIsControlLike(uint16_t id) override { return Get(id).controlLike ? 1 : 0; }
  int32_t ClassIsControl(uint16_t id) override { return Get(id).control ? 1 : 0; }

 private:
  Class Get(uint16_t id) const {
    auto it = classes_.find(id);
    return it == classes_.end() ? Class{0, 0, false, false, false} : it->second;
  }
  std::map<uint16_t, Class> classes_;
};

// Convertibility by class ids of VX object OMIds.
class ClassPairs : public IObjectManagerForVantrix {
 public:
  std::set<std::pair<uint16_t, uint16_t>> convertible;  // by VX class ids (0 for other OMIds)
  int32_t asked = 0;
  int32_t flavor = 0;
  int32_t related = 1;

  int32_t TagFlattenData(TDR const &, void const *, int32_t, void *, VXDataWriter *, int32_t, int32_t) override {
    return 0;
  }
  bool WriteTag(TDR const &, void const *, void *, VXDataWriter *, int32_t) override { return false; }
  int32_t RefnumFromInteger(int32_t, int32_t const *, void *, TDR const &, int32_t, int32_t) override { return 0; }
  int32_t RefnumToInteger(void const *, int32_t *, int32_t *) override { return 0; }
  int32_t HasClassHierarchy(TDROMId const &) override { return 1; }
  int32_t IsConvertible(TDROMId const &from, TDROMId const &to) override {
    ++asked;
    return convertible.count({TDRVXObjOMId(from.OMIdGetImpForInternalUseOnly()).GetClassID(),
                              TDRVXObjOMId(to.OMIdGetImpForInternalUseOnly()).GetClassID()})
               ? 1
               : 0;
  }
  int32_t GetClassFlavor(TDROMId const &) override { return flavor; }
  int32_t AreClassesRelated(TDROMId const &, TDROMId const &) override { return related; }
  int32_t GetClassOMId(TDROMId const &omid, TDROMId *out) override {
    if (out) *out = omid;
    return 0;
  }
  int32_t IsIVICompatible(TDR const &, TDR const &) override { return 0; }
  int32_t IsUserDefinedClassDistinct(TDROMId const &) override { return 0; }
  int32_t ReadTagFlattenData(TDR const &, void *, VXDataReader *) override { return 0; }
};

// Installs the two managers for a scope and takes them out again.
class HostManagersScope {
 public:
  HostManagersScope() {
    SetVXObjectManager(&classes);
    SetObjectManager(&objects);
  }
  ~HostManagersScope() {
    SetVXObjectManager(nullptr);
    SetObjectManager(nullptr);
  }
  VXClassTable classes;
  ClassPairs objects;
};

// The records of td saved for version v into a fresh writer; *records
// receives how many were written (the save table's count).
inline Bytes SaveRecords(TD const &td, uint32_t v, MgErr *error = nullptr, int32_t *records = nullptr) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, v, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    MgErr err = FlattenTDForSaving(td, &w, &index);
    if (error) *error = err;
    if (records) *records = w.SaveTableCount();
  }
  return TakeBytes(buf);
}

// What GetFlatSizeForSaving counts for td (and the records it needs first).
inline int32_t CountedSize(TD const &td, uint32_t v, MgErr *error = nullptr) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, v, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t size = 0;
  MgErr err = GetFlatSizeForSaving(td, &size, &w);
  if (error) *error = err;
  return size;
}

}  // namespace vantrix_test
