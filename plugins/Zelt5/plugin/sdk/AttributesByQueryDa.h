// plugins/Zelt5/plugin/sdk/AttributesByQueryDa.h - the driver's attribute query interface.
//
// The host asks the driver for it with QueryInterface and then reads the
// values of attribute paths of every instance of an entity that matches a
// query structure, one result column per path. Failures are thrown to the
// host (DataCache::cErrCodeDa or DataCache::ToIntMsgDa); the columns'
// instances carry one reference each that the host gives back.
//
//   DataCache::ToQueryResultColumnDa name(qor::kelp::StringBase(u"Name"), 0), ids(qor::kelp::StringBase(u""), 2);
//   DataCache::ToQueryResultColumnDa *columns[] = {&name, &ids};
//   uint32_t skip = 0, count = 2147483647;   // 2147483647: all rows
//   query->GetAttributesByQuery(entity, nullptr, skip, count, 2, columns);
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/AttributePathDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "plugins/Zelt5/plugin/sdk/QueryDa.h"

namespace DataCache::plugin {

class IGetAttributesByQuery : public IUnknown {
 public:
  // structure: the host's conditions, or null for every instance; skip the
  // first matching rows, then at most count rows.
  virtual void GetAttributesByQuery(IEntityDa *entity, IQueryStructureDa *structure, const uint32_t &skip,
                                    const uint32_t &count, int32_t columnCount, ToQueryResultColumnDa **columns) = 0;

 protected:
  ~IGetAttributesByQuery() = default;
};

}  // namespace DataCache::plugin
