// A small file system for tests of what a full disk does: a tmpfs of a given
// size over a fresh folder, mounted in a mount namespace of this process's
// own, so that nothing outside this process sees it. Programs the process
// starts afterwards share it. Where the process may not make a namespace or
// mount (no privilege, no user namespaces, threads already running), the
// folder stays an ordinary one and mounted() says why not.
#pragma once

#include <cstddef>
#include <string>

#include "testing/support/TestSupport.h"

namespace suite_testing {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(size_t bytes);
  ~SmallFileSystem();  // unmounts
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &whyNot() const { return whyNot_; }
  std::string file(const std::string &name) const { return dir_.file(name); }

  // Fills the file system with `name` until no byte more fits, then gives
  // `spare` bytes back: false when it could not write or shrink the file.
  bool fillLeaving(const std::string &name, size_t spare) const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace suite_testing
