// plugins/Zelt5/plugin/data/Zelt5ContextImp.cpp - the session's context variables for the host.
#include "plugins/Zelt5/plugin/data/Zelt5ContextImp.h"

#include <utility>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
constexpr const char *kSource = "Zelt5ContextImp";

}  // namespace

// Uses the driver-wide record slot for this operation. The call is always counted, but its seconds
// are passed only when benchmarking is enabled.
template <class Body>
void ContextImp::Frame(ContextOperation op, const char16_t *text, Body &&body) {
  PluginBench &bench = device_->GetBench();
  PluginBench::Pair &entry = bench.context[int(op)];
  RunContextCall(*log_, entry.count, bench.enabled ? &entry.seconds : nullptr, op, text, std::forward<Body>(body));
}

void ContextImp::List(DataCache::ToValueContainerDa &names) {
  Frame(ContextOperation::kList, u"ContextImp::List", [&] {
    // Cleared first, so any failure or an empty server list leaves names empty.
    names.Clear();
    // The "*" pattern asks the session for every context name.
    ods::NameIterator_var iterator = device_->GetModelCache().GetSession()->listContext("*");
    const CORBA::Long count = iterator->getCount();
    if (count < 1) return;
    ods::NameSequence_var list = iterator->nextN(count);
    std::vector<qor::kelp::StringBase> decoded;
    decoded.reserve(list->length());
    for (CORBA::ULong i = 0; i < list->length(); ++i) decoded.push_back(FromUtf8(list[i].in()));
    if (!decoded.empty()) {
      names.Assign(int(decoded.size()), decoded.data());
      // A container shorter than the decoded list is treated as a failed allocation.
      if (names.Count() != int(decoded.size())) throw DataCache::eMemoryAllocError;
    }
  });
}

// entries must hold count valid pointers. Each name is fetched with its own server call; a value
// that cannot be converted gets a Warning, and the loop goes on with the next entry.
void ContextImp::Get(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kGet, u"ContextImp::Get", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      const qor::kelp::StringBase name = entry.GetName();
      log_->Info(kSource, __LINE__, 2u) << u"  AoSession::getContextByName('" << name << u"')";
      ods::NameValue_var value = device_->GetModelCache().GetSession()->getContextByName(ToUtf8(name).c_str());
      if (!FillSequenceToContainer(value->value, entry.Values(), *log_)) {
        log_->Warning(kSource, __LINE__) << u"Unable to retrieve values of context variable '" << name
                                         << u"' correctly!";
      }
    }
  });
}

// Entries are set one at a time in order. A failed conversion throws eWrongAttributeTypeDa out of
// the frame, after the earlier entries have already been set on the server.
void ContextImp::Set(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kSet, u"ContextImp::Set", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      const qor::kelp::StringBase name = entry.GetName();
      ModelCache &cache = device_->GetModelCache();
      ods::NameValue value;
      value.valName = CORBA::string_dup(ToUtf8(name).c_str());
      // A half-built value never reaches the server.
      if (!ContainerToTsValue(entry.Values(), nullptr, nullptr, value.value, *log_, device_->GetParameters())) {
        throw DataCache::eWrongAttributeTypeDa;
      }
      log_->Info(kSource, __LINE__, 2u) << u"  AoSession::setContext('" << name << u"')";
      cache.GetSession()->setContext(value);
    }
  });
}

// Removes one context by name in a single session call; failures go through the frame's handler.
void ContextImp::Remove(const qor::kelp::StringBase &name) {
  Frame(ContextOperation::kRemove, u"ContextImp::Remove",
        [&] { device_->GetModelCache().GetSession()->removeContext(ToUtf8(name).c_str()); });
}

}  // namespace Zelt5
