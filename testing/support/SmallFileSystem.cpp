#include "testing/support/SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace suite_testing {

namespace {

bool writeProcFile(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Without the privilege to mount, a user namespace of the process's own
// makes it root there (it must still be single-threaded for that).
bool enterMountNamespace(std::string *whyNot) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *whyNot = std::string("no mount namespace of our own: ") + std::strerror(errno);
    return false;
  }
  // Without "deny" an unprivileged process may not map its group.
  if (!writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    *whyNot = std::string("cannot map this user into its namespace: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

SmallFileSystem::SmallFileSystem(size_t bytes) {
  if (!enterMountNamespace(&whyNot_)) return;
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    whyNot_ = std::string("cannot keep mounts private: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    whyNot_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // A busy mount is detached all the same; the folder is removed after.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallFileSystem::fillLeaving(const std::string &name, size_t spare) const {
  const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  const bool full = errno == ENOSPC;
  const bool shrunk = full && size >= static_cast<off_t>(spare) && ::ftruncate(fd, size - static_cast<off_t>(spare)) == 0;
  ::close(fd);
  return shrunk;
}

}  // namespace suite_testing
