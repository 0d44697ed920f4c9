// oslayer/resource.h - resources compiled into a module, read from its file.
//
// A module carries its resources in the ELF section ".suite_rsrc" as
// records: an 8-byte type name (NUL-padded), a 16-bit id, 16 bits of
// padding, a 32-bit byte count, then the bytes, padded to a multiple of 8.
// Reading takes the bytes from the file without loading it, so none of the
// module's code runs (the design loads such a module as a data file).
//
//   // in the module:
//   OSLAYER_RESOURCE(kConfig, "CONFIG", 5004, 459, "...459 bytes...");
//   // anywhere:
//   std::string bytes;
//   bool ok = oslayer::resource::read("/opt/x/libodsplug.so", "CONFIG", 5004, bytes);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/Export.h"

namespace oslayer::resource {

template <uint32_t N>
struct Record {
  char type[8];
  uint16_t id;
  uint16_t padding;
  uint32_t size;
  char bytes[(N + 7) / 8 * 8];
};

// The bytes of resource (type, id) in the module file at path; false when
// the file is no ELF file, has no such resource or cannot be read.
OSLAYER_API bool read(const std::string &path, const std::string &type, uint16_t id, std::string &bytes);
// The same over a module file's bytes.
OSLAYER_API bool find(std::string_view file, const std::string &type, uint16_t id, std::string &bytes);

}  // namespace oslayer::resource

// Defines a resource record in the calling module's resource section.
#define OSLAYER_RESOURCE(name, type, id, size, text)                                        \
  __attribute__((section(".suite_rsrc"), used, aligned(8)))                                 \
  const ::oslayer::resource::Record<size> name = {type, id, 0, size, text}
