// rampart_holdlock NAME READY RELEASE - creates and holds the named lock,
// writes the file READY, and lets the lock go once the file RELEASE exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "oslayer/sync.h"

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  uint32_t error = 0;
  oslayer::sync::NamedLock *lock = oslayer::sync::NamedLock::create(argv[1], &error);
  if (lock == nullptr) return 1;
  if (FILE *f = std::fopen(argv[2], "w")) std::fclose(f);
  struct stat st {};
  while (::stat(argv[3], &st) != 0) ::usleep(10000);
  delete lock;
  return 0;
}
