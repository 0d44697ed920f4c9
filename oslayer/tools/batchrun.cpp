// batchrun - runs one clean-up batch file of the suite.
//
//   batchrun [--after-parent PID] FILE.bat
//
// With --after-parent it waits until its parent, the process PID that
// started it, has ended.
//
// Exit code 0 when the file ran to its end, 1 when its retries ran out,
// 2 for a usage error or an unreadable file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "oslayer/file.h"
#include "oslayer/tools/batchscript.h"

int main(int argc, char **argv) {
  const bool afterParent = argc == 4 && std::string(argv[1]) == "--after-parent";
  if (argc != 2 && !afterParent) {
    std::fprintf(stderr, "usage: batchrun [--after-parent PID] FILE.bat\n");
    return 2;
  }
  if (afterParent) {
    // Once our starter has ended we belong to another process. Named by its
    // id, so a starter that ended before we looked is no reason to wait.
    const auto starter = static_cast<pid_t>(std::strtol(argv[2], nullptr, 10));
    while (::getppid() == starter) ::usleep(10000);
  }
  std::string text;
  if (!oslayer::file::readAll(argv[argc - 1], text)) return 2;
  oslayer::batch::Limits limits;
#ifdef SUITE_TEST_SEAMS
  // "count,delay-ms": tests keep the bound exact and the pauses short.
  if (const char *p = std::getenv("OSLAYER_BATCH_RETRY"); p != nullptr && *p != '\0') {
    char *end = nullptr;
    limits.retries = static_cast<uint32_t>(std::strtoul(p, &end, 10));
    if (end != nullptr && *end == ',') limits.delayMs = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
  }
#endif
  return oslayer::batch::run(oslayer::batch::parse(text), limits) ? 0 : 1;
}
