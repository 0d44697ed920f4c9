// plugins/Zelt5/plugin/sdk/InstanceValuesDa.h - the host's pending values of one instance.
//
// When the host creates an instance or writes a changed one back, it hands
// the plug-in one IInstanceValuesDa: an entry per attribute of the entity,
// each a value request (its owner is the attribute) with a modified mark.
// The object belongs to the host; the plug-in walks the modified entries,
// looks entries up by name or index and clears the marks of what it wrote.
// The operations sit at the slots of the host's virtual table; slots the
// plug-in never calls keep their place as Reserved operations.
//
//   while (DataCache::ToValueRangeDa *request = values->NextModified()) { ... }
//   uint32_t i = values->IndexOf(u"flags");
//   if (values->IsModified(i)) values->ClearModified(i);
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace DataCache {

class IInstanceValuesDa {
 public:
  // The next request whose attribute is marked modified, null after the
  // last; the walk after a null starts again at the first entry.
  virtual ToValueRangeDa *NextModified() = 0;                               // 0
  virtual void Reserved1() {}                                               // 1
  virtual void Reserved2() {}                                               // 2
  // The request of the attribute of that name; null when there is none.
  virtual ToValueRangeDa *FindRequest(const qor::kelp::StringBase &name) = 0;  // 3
  // The index of the attribute of that name; 0xFFFFFFFF when there is none.
  virtual uint32_t IndexOf(const qor::kelp::StringBase &name) = 0;         // 4
  virtual uint32_t GetAttributeCount() = 0;                                 // 5
  // Null for an index out of range.
  virtual ToValueRangeDa *GetRequest(uint32_t index) = 0;                   // 6
  virtual IAttributeDa *GetAttributeAt(uint32_t index) = 0;                 // 7
  // Non-zero when modified; 0 for an index out of range.
  virtual int32_t IsModified(uint32_t index) = 0;                           // 8
  virtual void ClearModified(uint32_t index) = 0;                           // 9

 protected:
  ~IInstanceValuesDa() = default;
};

}  // namespace DataCache
