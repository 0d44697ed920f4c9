// plugins/Zelt5/plugin/entry/Export.h - what libodsplug.so exports to its host.
//
// The plug-in is built with hidden visibility; the host reaches it only
// through the plain entry points marked ODSPLUG_API.
#pragma once

#define ODSPLUG_API extern "C" __attribute__((visibility("default")))
