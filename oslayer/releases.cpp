// oslayer/releases.cpp - release notes for tests (see releases.h).
#include "oslayer/releases.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace oslayer::releases {

void note(const char *what) noexcept {
#ifdef SUITE_TEST_SEAMS
  // Plain system calls: this runs from exit-time destructors, after much of
  // the C++ runtime may be gone.
  const char *file = std::getenv("OSLAYER_RELEASES");
  if (file == nullptr || *file == '\0' || what == nullptr) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const size_t n = std::strlen(what);
  char line[128];
  const size_t k = n < sizeof line - 1 ? n : sizeof line - 1;
  std::memcpy(line, what, k);
  line[k] = '\n';
  (void)!::write(fd, line, k + 1);
  ::close(fd);
#else
  (void)what;
#endif
}

}  // namespace oslayer::releases
