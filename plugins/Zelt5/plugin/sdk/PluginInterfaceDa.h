// plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h - the host's driver
// interface, which the plug-in's driver implements, and the host's filter
// object. Operations are declared in their slot order; the KDS_102_ entry
// points forward to them.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace DataCache {

// The host's filter of an instance request; its first operation gives the
// filter as text.
class IFilterDa {
 public:
  // The text is returned by value, so the caller holds its own string and can keep it after the
  // filter object is gone.
  virtual qor::kelp::StringBase GetText() = 0;

 protected:
  // The destructor is protected and non-virtual, so code holding an IFilterDa pointer cannot
  // delete it; the host keeps the filter's lifetime.
  ~IFilterDa() = default;
};

namespace plugin {

// The COM-style identity of the driver's small interfaces.
class IUnknown {
 public:
  // Writes the pointer for the requested interface id into out and reports the outcome as the
  // int32_t result.
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;
  // Following the COM convention, AddRef and Release return the updated reference count, and the
  // object's lifetime is governed by these counts.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // The destructor is protected, so an object is ended through Release, never with delete on this
  // pointer.
  ~IUnknown() = default;
};

// The factory of context objects: kind 100 server, 300 plug-in
// information, 301 utilities; null for any other kind.
class IContextFactory : public IUnknown {
 public:
  // The result is untyped, so the caller must cast it to the type that matches the kind it asked
  // for and must check it for null first.
  virtual void *Create(const int32_t &kind) = 0;

 protected:
  ~IContextFactory() = default;
};

}  // namespace plugin

// The host calls the driver through this table by slot position, so inserting, removing or
// reordering a declaration would shift every later slot.
class IPluginInterfaceDa {
 public:
  // Unlike the protected destructors of the small interfaces, this one is public and virtual and
  // fills slot 0, so a driver can be destroyed through this pointer.
  virtual ~IPluginInterfaceDa() = default;                                                    // 0
  // Each operation that takes a status reports failure through it rather than through a return
  // value.
  virtual void Initialize(ToIntMsgDa &status) = 0;                                            // 1
  virtual void ParameterSet(const qor::kelp::StringBase &text, ToIntMsgDa &status) = 0;       // 2
  // The request is taken by non-const reference, so an implementation may write into it.
  virtual void ParameterGet(qor::kelp::StringBase &request, ToIntMsgDa &status) = 0;          // 3
  // The unused pointer parameters must stay, because they are part of the slot's signature as the
  // host calls it.
  virtual void ModelLoad(IModelDa *model, void *ignored, int32_t mode, ToIntMsgDa &status) = 0;  // 4
  virtual void ModelSave(void *ignored1, void *ignored2, int32_t mode, ToIntMsgDa &status) = 0;  // 5
  // Answers as an int32_t flag whether the driver supports the given filter operator code.
  virtual int32_t FilterOperatorSupported(int32_t op) = 0;                                    // 6
  virtual int32_t FunctionSupported(int32_t function) = 0;                                    // 7
  // records points to an array of count named values.
  virtual void SetDefaults(const ToNamedValueDa *records, int32_t count, ToIntMsgDa &status) = 0;  // 8
  virtual void InstancesCount(IEntityDa *entity, IFilterDa *filter, uint32_t *count, ToIntMsgDa &status) = 0;  // 9
  // position is an out pointer, and the instances found from start for up to count entries go into
  // result.
  virtual void InstancesGet(IEntityDa *entity, IFilterDa *filter, int32_t start, int32_t count, int32_t *position,
                            ToValueContainerDa &result, ToIntMsgDa &status) = 0;  // 10
  // The newly created instance is written through out.
  virtual void InstanceCreate(IPluginInstanceDa **out, void *ignored, IEntityDa *entity, void *description,
                              ToIntMsgDa &status) = 0;  // 11
  virtual void InstanceMakeExtern(IPluginInstanceDa *instance, void *update, ToIntMsgDa &status) = 0;  // 12
  virtual void InstanceMakeIntern(IPluginInstanceDa *instance, int32_t number, ToValueRangeDa **requests,
                                  ToIntMsgDa &status) = 0;                                          // 13
  virtual void InstanceDelete(IPluginInstanceDa *instance, ToIntMsgDa &status) = 0;                // 14
  // Only the 64-bit id is checked, with no instance object, and the answer is an int32_t flag.
  virtual int32_t InstanceIdIsValid(uint64_t id) = 0;                                              // 15
  virtual void ValuesGet(IPluginInstanceDa *instance, ToValueRangeDa &request, ToIntMsgDa &status) = 0;  // 16
  virtual void ValuesSet(IPluginInstanceDa *instance, ToValueRangeDa &request, ToIntMsgDa &status) = 0;  // 17
  virtual void ValuesCount(IPluginInstanceDa *instance, IAttributeDa *attribute, int32_t *count,
                           ToIntMsgDa &status) = 0;  // 18
  virtual void ChannelLengthSet(IPluginInstanceDa *instance, IAttributeDa *attribute, uint32_t length,
                                ToIntMsgDa &status) = 0;  // 19
  virtual void ChannelInsertIn(IPluginInstanceDa *instance, IAttributeDa *attribute, int32_t first, int32_t second,
                               ToIntMsgDa &status) = 0;  // 20
  virtual void ChannelDeleteIn(IPluginInstanceDa *instance, IAttributeDa *attribute, int32_t first, int32_t second,
                               ToIntMsgDa &status) = 0;  // 21
  virtual void Refresh(ToIntMsgDa &status) = 0;           // 22
  // The key written here is what GetInstanceByPersistentInstanceKey accepts to find the same
  // instance again.
  virtual void GetPersistentInstanceKey(IPluginInstanceDa *instance, qor::kelp::StringBase &key,
                                        ToIntMsgDa &status) = 0;  // 23
  virtual void GetInstanceByPersistentInstanceKey(const qor::kelp::StringBase &key, IPluginInstanceDa **out,
                                                  ToIntMsgDa &status) = 0;  // 24
  // The two logging slots take no status, so they cannot report failure.
  virtual void SwitchLoggingOff() = 0;                                      // 25
  virtual void SetLoggingParameters() = 0;                                  // 26
  virtual void GetPluginDescription(void *ignored1, void *ignored2, ToIntMsgDa &status) = 0;  // 27
  virtual void GetPluginFullFilePath(void *ignored, ToIntMsgDa &status) = 0;                  // 28
};

}  // namespace DataCache
