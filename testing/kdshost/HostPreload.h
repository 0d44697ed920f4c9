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
// A <list> is held instance numbers ("~" a null entry), or "strings" and
// words for a container of texts. What the event throws is printed as
// "thrown=<code> message=<text>".
#pragma once

#include <functional>
#include <string>

#include "plugins/Zelt5/plugin/sdk/PreLoadDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace suite_testing::kdshost {

class PreloadHost {
 public:
  using QueryInterface = void (*)(void *driver, const DataCache::InterfaceIdDa *id, void **out,
                                  DataCache::ToIntMsgDa *status);
  using Held = std::function<DataCache::IPluginInstanceDa *(int index)>;

  PreloadHost(QueryInterface query, Held held) : query_(query), held_(std::move(held)) {}
  PreloadHost(const PreloadHost &) = delete;
  PreloadHost &operator=(const PreloadHost &) = delete;

  // Runs one command (the words after "preload"); answers the out text.
  std::string Run(const std::string &command, void *driver, DataCache::ToIntMsgDa &status);
  // Gives back the event the host still holds.
  void ReleaseEvent();

 private:
  QueryInterface query_;
  Held held_;
  DataCache::plugin::IBulkPreLoadEvent *event_ = nullptr;
};

}  // namespace suite_testing::kdshost
