// plugins/Zelt5/plugin/data/Zelt5ContextFrame.h - what the plug-in's context objects share.
//
// Every List, Set, Get and Remove of a context runs in one call frame: the
// call is counted in the driver's benchmark record (shared by all contexts of
// one driver) and timed when benchmarking is on, an Info line at level 2
// names it, and whatever escapes the body is logged once and reaches the
// host as a DataCache::cErrCodeDa or DataCache::ToIntMsgDa.
//
//   void Get(int32_t count, DataCache::ToNamedValueDa **entries) override {
//     Frame(Zelt5::ContextOperation::kGet, u"ContextInfoImp::Get", [&] { ... });
//   }
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5BenchTimer.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "qor/log/Log.h"

namespace Zelt5 {

enum class ContextOperation : int { kList = 0, kSet = 1, kGet = 2, kRemove = 3 };
constexpr int kContextOperationCount = 4;

// "Context_List" ... : the label of the operation's error lines.
const char16_t *ContextLabel(ContextOperation op);

// Runs body in the call frame: the call counted in `count`, its time added
// to *seconds when seconds is not null (benchmarking on).
template <class Body>
void RunContextCall(qor::util::file::log::ILog &log, uint32_t &count, double *seconds, ContextOperation op,
                    const char16_t *entryText, Body &&body) {
  ++count;
  BenchTimer timer(seconds);
  try {
    log.Info(__FILE__, __LINE__, 2u) << entryText;
    body();
  } catch (...) {
    ContextFailure(log, __FILE__, __LINE__, ContextLabel(op));
  }
}

// Identity and reference count of a context: IUnknown and IContext answer
// QueryInterface; the last Release destroys the object.
class ContextBase : public DataCache::plugin::IContext {
 public:
  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;

 protected:
  ContextBase() = default;
  virtual ~ContextBase() = default;

 private:
  uint32_t references_ = 1;
};

}  // namespace Zelt5
