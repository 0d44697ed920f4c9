// plugins/Zelt5/plugin/data/Zelt5ContextFrame.cpp - labels and identity of the contexts.
#include "plugins/Zelt5/plugin/data/Zelt5ContextFrame.h"

#include <cstring>

namespace Zelt5 {

// op must be one of the four enum values, since it indexes the table directly.
const char16_t *ContextLabel(ContextOperation op) {
  static const char16_t *const labels[] = {u"Context_List", u"Context_Set", u"Context_Get", u"Context_Remove"};
  return labels[int(op)];
}

namespace {
// Compares interface ids field by field, and the last array byte by byte.
bool SameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}
}  // namespace

// On success *out is this object's IContext and the count has grown by one, so the caller owes a
// Release.
int32_t ContextBase::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  if (!out) return int32_t(0x80004002u);  // nowhere to answer: no interface
  *out = nullptr;
  if (!SameId(id, DataCache::plugin::kIUnknownId) && !SameId(id, DataCache::plugin::kIContextId)) {
    return int32_t(0x80004002u);
  }
  *out = static_cast<DataCache::plugin::IContext *>(this);
  AddRef();
  return 0;
}

// Returns the count after the decrement; the object deletes itself when it reaches zero.
uint32_t ContextBase::Release() {
  uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

}  // namespace Zelt5
