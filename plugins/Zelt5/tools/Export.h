// plugins/Zelt5/tools/Export.h - what leaves libodsplugtools.so: the two
// entry points of the function runner and nothing else.
#pragma once

#define ODSPLUGTOOLS_API __attribute__((visibility("default")))
