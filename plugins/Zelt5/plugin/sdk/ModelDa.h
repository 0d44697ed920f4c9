// plugins/Zelt5/plugin/sdk/ModelDa.h - the host's model interfaces and the instance interface.
//
// The host's model lives in the host; the plug-in reaches it through these
// interfaces and hands instances to the host through IPluginInstanceDa. The
// virtual operations are declared in the order of the host's virtual
// tables: a slot the plug-in never calls keeps its place as a Reserved
// operation, so every named operation sits at its slot. Names pass as
// qor::kelp::StringBase; the host reports a refusal by throwing a
// DataCache::cErrCodeDa.
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"

namespace DataCache {

// These forward declarations let each interface name the others in its signatures before they are
// defined. For example, IModelDa::GetEntity returns IEntityDa* ahead of IEntityDa's definition.
class IEntityDa;
class IAttributeDa;
class IEnumerationDa;
class IModelDa;

// A 16-byte interface identifier.
struct InterfaceIdDa {
  // The fields lie at offsets 0, 4, 6 and 8, each aligned for its type, so the struct has no
  // padding and fills exactly 16 bytes. kIContextId in ContextDa.h gives its values in this field
  // order.
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  // The last eight bytes are kept in the order written. In kIUnknownId they are 0xC0, six zeros
  // and 0x46.
  uint8_t data4[8];
};

// The host calls each operation by its position in the table, so inserting, removing or reordering
// any declaration here moves every later operation onto another host function.
class IModelDa {
 public:
  // The first three slots follow the COM IUnknown layout that kIUnknownId names. The status comes
  // back as int32 and the interface through out.
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;               // 0
  virtual uint32_t AddRef() = 0;                                                            // 1
  virtual uint32_t Release() = 0;                                                           // 2
  // This empty body fills slot 3 so that GetEntity lands on slot 5. The plug-in never calls it.
  virtual void Reserved3() {}                                                               // 3
  virtual void Reserved4() {}                                                               // 4
  // GetEntity and FindEntity are both lookups by name at adjacent slots 5 and 6. Swapping their
  // declarations would route each call to the other's host function.
  virtual IEntityDa *GetEntity(const qor::kelp::StringBase &name) = 0;                      // 5
  virtual IEntityDa *FindEntity(const qor::kelp::StringBase &name) = 0;                     // 6
  // The base entity is named by text here and passed as a pointer in CreateEntity at slot 8. In
  // both, flags reach the host as given.
  virtual IEntityDa *CreateEntityByBaseName(const qor::kelp::StringBase &name,
                                            const qor::kelp::StringBase &baseEntityName,
                                            int32_t flags) = 0;                             // 7
  virtual IEntityDa *CreateEntity(const qor::kelp::StringBase &name, IEntityDa *baseEntity,
                                  int32_t flags) = 0;                                       // 8
  virtual void RemoveEntity(const qor::kelp::StringBase &name) = 0;                         // 9
  // Enumerations are walked as a count at slot 10 and an index at slot 11.
  virtual int32_t GetEnumerationCount() = 0;                                                // 10
  virtual IEnumerationDa *GetEnumerationAt(int32_t index) = 0;                              // 11
  virtual void Reserved12() {}                                                              // 12
  virtual IEnumerationDa *CreateEnumeration(const qor::kelp::StringBase &name) = 0;         // 13
  virtual void Reserved14() {}                                                              // 14
  // SetBaseModel takes two texts, a kind and a version, and answers nothing; a refusal arrives
  // only as a throw.
  virtual void SetBaseModel(const qor::kelp::StringBase &kind, const qor::kelp::StringBase &version) = 0;  // 15

 protected:
  // The destructor is protected and not virtual, so plug-in code cannot delete the model through
  // this pointer. Its lifetime is managed through AddRef and Release.
  ~IModelDa() = default;
};

// The entity table runs from slot 0 to slot 39. Its Reserved runs keep GetKind at 28, Name at 35,
// ResolveAttribute at 37 and GetAttributeIndex at 39.
class IEntityDa {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;                   // 0
  virtual uint32_t AddRef() = 0;                                                                // 1
  virtual uint32_t Release() = 0;                                                               // 2
  // GetName answers a copy of the name. Name at slot 35 answers a const reference held by the
  // entity.
  virtual qor::kelp::StringBase GetName() = 0;                                                  // 3
  // The count at slot 4 and GetAttribute at slot 5 pair up for a walk. GetAttributeIndex at slot
  // 39 is the matching lookup from name to index.
  virtual int32_t GetAttributeCount() = 0;                                                      // 4
  virtual IAttributeDa *GetAttribute(int32_t index) = 0;                                        // 5
  // These four lookups take either a name or a base name, which matches IAttributeDa::BaseName.
  // They occupy slots 6 to 9 in this order.
  virtual IAttributeDa *LookupAttribute(const qor::kelp::StringBase &name) = 0;                 // 6
  virtual IAttributeDa *LookupBaseAttribute(const qor::kelp::StringBase &baseName) = 0;         // 7
  virtual IAttributeDa *FindAttribute(const qor::kelp::StringBase &name) = 0;                   // 8
  virtual IAttributeDa *FindAttributeByBaseName(const qor::kelp::StringBase &baseName) = 0;     // 9
  // CreateDerivedRelation gives its target as a pointer, and CreateDerivedRelationByName at slot
  // 13 gives it as text. The empty slot 11 between them keeps that spacing.
  virtual IAttributeDa *CreateDerivedAttribute(const qor::kelp::StringBase &name,
                                               const qor::kelp::StringBase &baseName) = 0;      // 10
  virtual void Reserved11() {}                                                                  // 11
  virtual IAttributeDa *CreateDerivedRelation(const qor::kelp::StringBase &name,
                                              const qor::kelp::StringBase &baseRelationName,
                                              IEntityDa *target) = 0;                           // 12
  virtual IAttributeDa *CreateDerivedRelationByName(const qor::kelp::StringBase &name,
                                                    const qor::kelp::StringBase &baseRelationName,
                                                    const qor::kelp::StringBase &targetName) = 0;  // 13
  // minimum and maximum are 64-bit and kind is 32-bit. CreateRelation at slot 15 takes the same
  // values with the target as a pointer.
  virtual IAttributeDa *CreateRelationByName(const qor::kelp::StringBase &name,
                                             const qor::kelp::StringBase &targetName, int64_t minimum,
                                             int64_t maximum, int32_t kind) = 0;                // 14
  virtual IAttributeDa *CreateRelation(const qor::kelp::StringBase &name, IEntityDa *target,
                                       int64_t minimum, int64_t maximum, int32_t kind) = 0;     // 15
  virtual IAttributeDa *CreateEnumAttribute(const qor::kelp::StringBase &name, IEnumerationDa *enumeration,
                                            int32_t flags, int32_t count) = 0;                  // 16
  // valueType uses the host's value type numbers, the same ones GetValueType reports, where 9
  // marks a reference.
  virtual IAttributeDa *CreateAttribute(const qor::kelp::StringBase &name, int32_t valueType,
                                        int32_t flags, int32_t count) = 0;                      // 17
  virtual void Reserved18() {}                                                                  // 18
  // Subtypes are walked as a count and an index. ToAttributePath's rule that an attribute found
  // only on a subtype makes that subtype the step's entity goes through this pair.
  virtual int32_t GetSubtypeCount() = 0;                                                        // 19
  virtual IEntityDa *GetSubtype(int32_t index) = 0;                                             // 20
  virtual IEntityDa *GetSupertype() = 0;                                                        // 21
  virtual IEntityDa *GetBaseEntity() = 0;                                                       // 22
  // GetModel lets code that holds only an entity reach the whole model, for example to call
  // GetEntity for another name.
  virtual IModelDa *GetModel() = 0;                                                             // 23
  // Slots 24 to 27 are kept empty so that GetKind sits at 28.
  virtual void Reserved24() {}                                                                  // 24
  virtual void Reserved25() {}                                                                  // 25
  virtual void Reserved26() {}                                                                  // 26
  virtual void Reserved27() {}                                                                  // 27
  virtual int32_t GetKind() = 0;                                                                // 28
  // Slots 29 to 34 are kept empty so that Name sits at 35.
  virtual void Reserved29() {}                                                                  // 29
  virtual void Reserved30() {}                                                                  // 30
  virtual void Reserved31() {}                                                                  // 31
  virtual void Reserved32() {}                                                                  // 32
  virtual void Reserved33() {}                                                                  // 33
  virtual void Reserved34() {}                                                                  // 34
  virtual const qor::kelp::StringBase &Name() = 0;                                              // 35
  virtual void Reserved36() {}                                                                  // 36
  virtual IAttributeDa *ResolveAttribute(const qor::kelp::StringBase &name) = 0;                // 37
  virtual void Reserved38() {}                                                                  // 38
  // 1-based index of the attribute of that name, 0 when absent.
  virtual int32_t GetAttributeIndex(const qor::kelp::StringBase &name) = 0;                     // 39

 protected:
  // As with IModelDa, a protected non-virtual destructor forbids delete through this pointer.
  ~IEntityDa() = default;
};

// Unlike the other interfaces here, the first three slots have bodies, so a class derived from
// IAttributeDa need not override them.
class IAttributeDa {
 public:
  // The default refuses every identifier with -1 and never writes out.
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) { return -1; }           // 0
  // The defaults answer 1 without counting, so an object that keeps them is never freed through
  // Release.
  virtual uint32_t AddRef() { return 1; }                                                        // 1
  virtual uint32_t Release() { return 1; }                                                       // 2
  // GetName and GetBaseName answer copies. Name and BaseName at slots 22 and 23 answer references
  // held by the attribute.
  virtual qor::kelp::StringBase GetName() = 0;                                                   // 3
  virtual qor::kelp::StringBase GetBaseName() = 0;                                               // 4
  // Host value type (DataCache::cValTypDa); 9 marks a reference.
  virtual int32_t GetValueType() = 0;                                                            // 5
  virtual void Reserved6() {}                                                                    // 6
  virtual void Reserved7() {}                                                                    // 7
  virtual int32_t IsScalar() = 0;                                                                // 8
  // GetBaseAttribute answers an attribute object, while GetBaseName at slot 4 answers only text.
  virtual IAttributeDa *GetBaseAttribute() = 0;                                                  // 9
  virtual IEnumerationDa *GetEnumeration() = 0;                                                  // 10
  // The referenced entity; value is set to 0 before the call and not used.
  virtual IEntityDa *GetTargetEntity(int32_t &value) = 0;                                        // 11
  virtual IAttributeDa *GetInverse() = 0;                                                        // 12
  // SetInverse names both the target entity and the inverse by text, while GetInverse at slot 12
  // answers an attribute object.
  virtual void SetInverse(const qor::kelp::StringBase &targetEntityName,
                          const qor::kelp::StringBase &inverseName) = 0;                         // 13
  virtual void Reserved14() {}                                                                   // 14
  virtual IEntityDa *GetOwnerEntity() = 0;                                                       // 15
  // Slots 16 to 21 are kept empty so that Name and BaseName sit at 22 and 23.
  virtual void Reserved16() {}                                                                   // 16
  virtual void Reserved17() {}                                                                   // 17
  virtual void Reserved18() {}                                                                   // 18
  virtual void Reserved19() {}                                                                   // 19
  virtual void Reserved20() {}                                                                   // 20
  virtual void Reserved21() {}                                                                   // 21
  virtual const qor::kelp::StringBase &Name() = 0;                                               // 22
  virtual const qor::kelp::StringBase &BaseName() = 0;                                           // 23

 protected:
  ~IAttributeDa() = default;
};

// As in IAttributeDa, the first three slots default to -1 and 1 without counting.
class IEnumerationDa {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) { return -1; }  // 0
  virtual uint32_t AddRef() { return 1; }                                               // 1
  virtual uint32_t Release() { return 1; }                                              // 2
  virtual qor::kelp::StringBase GetName() = 0;                                          // 3
  virtual void Reserved4() {}                                                           // 4
  virtual void Reserved5() {}                                                           // 5
  virtual void Reserved6() {}                                                           // 6
  virtual void Reserved7() {}                                                           // 7
  // GetItemName maps an integer value to the item's text.
  virtual qor::kelp::StringBase GetItemName(int32_t value) = 0;                         // 8
  // Slots 9 to 11 are kept empty so that AddItem sits at slot 12.
  virtual void Reserved9() {}                                                           // 9
  virtual void Reserved10() {}                                                          // 10
  virtual void Reserved11() {}                                                          // 11
  // index is passed by const reference, so the host receives an address. A temporary argument
  // lives until the call returns.
  virtual void AddItem(const qor::kelp::StringBase &itemName, const int32_t &index) = 0;  // 12

 protected:
  ~IEnumerationDa() = default;
};

// The instance interface that the plug-in implements and the host calls.
class IPluginInstanceDa {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;  // 0
  virtual uint32_t AddRef() = 0;                                              // 1
  virtual uint32_t Release() = 0;                                             // 2
  virtual qor::kelp::StringBase GetKey() = 0;                                 // 3
  virtual uint64_t GetId() = 0;                                               // 4
  virtual qor::kelp::StringBase ForwardToEntity() = 0;                        // 5
  virtual IEntityDa *GetEntity() = 0;                                         // 6
  virtual int32_t IsExternal() = 0;                                           // 7
  // GetUserData and SetUserData sit at slots 8 and 9 and carry one 64-bit word.
  virtual uint64_t GetUserData() = 0;                                         // 8
  virtual void SetUserData(uint64_t value) = 0;                               // 9
  virtual bool IsEqual(IPluginInstanceDa *other) = 0;                         // 10

 protected:
  // The destructor is protected, so the host cannot delete an instance through this interface and
  // has to give it back through Release.
  ~IPluginInstanceDa() = default;
};

}  // namespace DataCache
