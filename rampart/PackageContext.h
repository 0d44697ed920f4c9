// rampart/PackageContext.h - where the setup files of the package lie.
//
// This program carries no archive: its setup files lie on disk beside it, so
// the context only resolves the path of a SetupFile prerequisite.
#pragma once

#include <cstdint>

#include "rampart/Text.h"

namespace rampart {

class PackageContext {
 public:
  // An empty path takes the running program's file.
  void SetArchivePath(TextView path);
  // An absolute location as it is; any other under the extraction folder,
  // or the program's folder when that is empty. entryIndex is always -1.
  Text ResolveSetupPath(TextView location, int32_t &entryIndex) const;

  Text archivePath;
  Text archiveFolder;  // with a trailing backslash
  Text extractionFolder;
  int32_t modeFlags = 3;  // bit 0: setup files lie on disk
  int32_t keepMode = 3;   // every extracted entry stays
  bool cleanupEnabled = true;
};

}  // namespace rampart
