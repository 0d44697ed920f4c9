// rampart/PackageContext.cpp - setup paths on disk.
#include "rampart/PackageContext.h"

#include "oslayer/file.h"
#include "oslayer/module.h"
#include "rampart/Properties.h"

namespace rampart {

// archiveFolder holds the parent of the chosen path plus exactly one trailing backslash, which is
// what ResolveSetupPath builds on.
void PackageContext::SetArchivePath(TextView path) {
  archivePath = path.empty() ? widen(oslayer::file::designPath(oslayer::module::programFileName())) : Text(path);
  archiveFolder = EnsureTrailingBackslash(ParentFolder(archivePath));
}

Text PackageContext::ResolveSetupPath(TextView location, int32_t &entryIndex) const {
  entryIndex = -1;
  // Absolute locations pass through only while modeFlags bit 0 is set; with the bit clear, even an
  // absolute location is appended to the base folder.
  if ((modeFlags & 1) != 0 && IsAbsolutePath(location)) return Text(location);
  const Text &base = extractionFolder.empty() ? archiveFolder : extractionFolder;
  return EnsureTrailingBackslash(base) + Text(location);
}

}  // namespace rampart
