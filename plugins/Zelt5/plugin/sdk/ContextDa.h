// plugins/Zelt5/plugin/sdk/ContextDa.h - the host's context interface.
//
// The host lists, reads, writes and removes named variables of a plug-in
// through context objects it gets from the driver's context factory. The
// operations are declared in slot order; a context reports failure only by
// throwing DataCache::cErrCodeDa or DataCache::ToIntMsgDa.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace DataCache::plugin {

// {8B98AC20-3C22-459E-A3AF-D8247D34F0AE}
inline constexpr InterfaceIdDa kIContextId = {
    0x8B98AC20, 0x3C22, 0x459E, {0xA3, 0xAF, 0xD8, 0x24, 0x7D, 0x34, 0xF0, 0xAE}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr InterfaceIdDa kIUnknownId = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IContext {
 public:
  virtual int32_t QueryInterface(const InterfaceIdDa &id, void **out) = 0;  // 0
  virtual uint32_t AddRef() = 0;                                              // 1
  virtual uint32_t Release() = 0;                                             // 2
  virtual void List(ToValueContainerDa &names) = 0;                           // 3
  virtual void Set(int32_t count, ToNamedValueDa **entries) = 0;              // 4
  virtual void Get(int32_t count, ToNamedValueDa **entries) = 0;              // 5
  virtual void Remove(const qor::kelp::StringBase &name) = 0;                 // 6

 protected:
  ~IContext() = default;
};

}  // namespace DataCache::plugin
