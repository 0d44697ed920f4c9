// testing/kdshost/HostPreload.h - the test host's bulk pre-load event.
//
// The host asks the driver for its pre-load event factory, takes one event
// and keeps it across script lines until it releases it, so a script can
// show the event outliving the host's release of the driver:
//
//   preload create                      the event (out: event | null)
//   preload query unknown|event|other   QueryInterface on the event; out: the
//                                       result, "interface" or "null", and the
//                                       count after the reference is given back
//   preload addref | release            out: the new count
//   preload load <list>                 LoadMeasurements
//   preload names                       NamesForLoadMeasurementPartsNeeded
//   preload parts <list> | <list>       LoadMeasurementParts (measurements | parts)
//   preload partsnames <list> | <list>  LoadMeasurementPartsWithNames
//   preload next <n>                    Next of held instance n ("~" null)
//
// A <list> is held instance numbers ("~" a null entry, "fake:<entity>" an
// instance of the host's own of that model entity, which the plug-in does
// not know, "fake:!" one whose entity cannot be asked for), or "strings"
// and words for a container of texts. What the event throws is printed as
// "thrown=<code> message=<text>".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/PreLoadDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace suite_testing::kdshost {

class FakeInstance;

class PreloadHost {
 public:
  using QueryInterface = void (*)(void *driver, const DataCache::InterfaceIdDa *id, void **out,
                                  DataCache::ToIntMsgDa *status);
  using Held = std::function<DataCache::IPluginInstanceDa *(int index)>;
  using FindEntity = std::function<DataCache::IEntityDa *(const std::string &name)>;

  PreloadHost(QueryInterface query, Held held, FindEntity entity);
  ~PreloadHost();
  PreloadHost(const PreloadHost &) = delete;
  PreloadHost &operator=(const PreloadHost &) = delete;

  // Runs one command (the words after "preload"); answers the out text.
  std::string Run(const std::string &command, void *driver, DataCache::ToIntMsgDa &status);
  // Gives back the event the host still holds.
  void ReleaseEvent();

 private:
  DataCache::IPluginInstanceDa *Instance(const std::string &item);

  QueryInterface query_;
  Held held_;
  FindEntity entity_;
  std::vector<std::unique_ptr<FakeInstance>> fakes_;
  DataCache::plugin::IBulkPreLoadEvent *event_ = nullptr;
};

}  // namespace suite_testing::kdshost
