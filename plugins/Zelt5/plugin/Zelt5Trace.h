// plugins/Zelt5/plugin/Zelt5Trace.h - trace forms of host objects and statuses in log lines.
//
// Each writer appends one fixed form to a log line and answers the line, so
// writers and plain text chain. Host text is appended unchanged (no quoting
// or escaping). The ILogOut forms do nothing when the holder holds no line.
//
//   Zelt5::TraceAttributeOrNull(log.Info("Zelt5Data", 210, 2u) << u"Get ", attribute) << u" done";
//   // "... Get Attr(AoTest.name[B:'name']) done"
#pragma once

#include <cstdint>

#include "log/Log.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {

using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// The name of a host status code; "eUnknownDa" for codes without one.
const char16_t *ErrCodeDaName(DataCache::cErrCodeDa code);

// "Ent('<name>',B: '<supertype name>')"
ILogLine &TraceEntity(ILogLine &line, DataCache::IEntityDa &entity);
// "Attr(<owner>.<name>[B:'<base name>'])"
ILogLine &TraceAttribute(ILogLine &line, DataCache::IAttributeDa &attribute);
// The attribute or entity form, or "NULL".
ILogLine &TraceAttributeOrNull(ILogLine &line, DataCache::IAttributeDa *attribute);
ILogLine &TraceOrNull(ILogLine &line, DataCache::IAttributeDa *attribute);
ILogLine &TraceOrNull(ILogLine &line, DataCache::IEntityDa *entity);
// "Enum(<name>)"
ILogLine &TraceEnumeration(ILogLine &line, DataCache::IEnumerationDa &enumeration);
// "I:" + entity form (or "NULL") + "(" + id + ")"
ILogLine &TraceInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance);
// "I(" + the entity name the instance forwards to + ":" + server id ("%I64i") + ")"
ILogLine &TracePluginInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance, int64_t serverId);
// "Status(<code>=<name>)" and "Status(<code>=<name>, '<message>')"
ILogLine &TraceStatus(ILogLine &line, DataCache::cErrCodeDa code);
ILogLine &TraceStatus(ILogLine &line, const DataCache::ToIntMsgDa &status);

// The same on a line holder.
ILogOut &TraceAttributeOrNull(ILogOut &out, DataCache::IAttributeDa *attribute);
ILogOut &TraceAttributeOrNull(ILogOut &&out, DataCache::IAttributeDa *attribute);
ILogOut &TraceOrNull(ILogOut &out, DataCache::IEntityDa *entity);
ILogOut &TraceStatus(ILogOut &out, DataCache::cErrCodeDa code);
ILogOut &TraceStatus(ILogOut &out, const DataCache::ToIntMsgDa &status);

}  // namespace Zelt5
