// The download mode's transfers from the server into target files, and the
// guard that ends a resolved instance on every way out of a mode.
#pragma once

#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/tools/internal/Modes.h"

namespace Zelt5utils {

bool WriteAoFileToFile(ILog &log, const std::u16string &path, org::asam::ods::ODSFile_ptr file, uint32_t blockSize);
bool WriteBlobToFile(ILog &log, const std::u16string &path, org::asam::ods::Blob_ptr blob, uint32_t blockSize);
bool WriteByteStrToFile(ILog &log, const std::u16string &path, const org::asam::ods::T_BYTESTR &bytes);
bool WriteByteStrSequenceToFiles(ILog &log, const std::u16string &targetPath, const org::asam::ods::S_BYTESTR &elements,
                                 uint32_t start, uint32_t end, bool flag);

// Calls destroy() on the instance when the mode ends, also while an
// exception leaves it; a failure of destroy() is logged and swallowed.
class InstanceEnd {
 public:
  InstanceEnd(ILog &log, const char *source, org::asam::ods::InstanceElement_var &instance)
      : log_(log), source_(source), instance_(instance) {}
  InstanceEnd(const InstanceEnd &) = delete;
  InstanceEnd &operator=(const InstanceEnd &) = delete;
  ~InstanceEnd();

 private:
  ILog &log_;
  const char *source_;
  org::asam::ods::InstanceElement_var &instance_;
};

}  // namespace Zelt5utils
