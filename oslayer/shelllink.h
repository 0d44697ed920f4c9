// oslayer/shelllink.h - shell link (".lnk") files.
//
// Reads the public shell-link layout: the 76-byte header, the optional item
// ID list (skipped), and the link information's local base path or network
// share name with its common path suffix. Every offset is checked against
// the file's bytes: a truncated or damaged file loads nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::shelllink {

// The target a link's bytes name; false when they are not a valid link or
// name no target.
bool parse(std::string_view bytes, std::string &target);

class Link {
 public:
  // Reads the file; false when it cannot be read or is not a link.
  bool load(const std::string &path);
  // Nothing to search for here: a loaded link resolves to its stored target.
  bool resolve() const { return loaded_; }
  // The target; empty before a successful load.
  const std::string &path() const { return target_; }

 private:
  bool loaded_ = false;
  std::string target_;
};

}  // namespace oslayer::shelllink

OSLAYER_API_END
