// oslayer/file.cpp - files and folders over POSIX calls.
#include "oslayer/file.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "oslayer/codepage.h"
#include "oslayer/inifile.h"
#include "oslayer/lasterror.h"
#include "oslayer/text.h"

namespace oslayer::file {
namespace {

// Any errno not listed, such as EACCES, EPERM or EISDIR, becomes kAccessDenied.
uint32_t fromErrno(int e) {
  switch (e) {
    case ENOENT: return Error::kFileNotFound;
    case ENOTDIR: return Error::kPathNotFound;
    case EEXIST: return Error::kAlreadyExists;
    case ENOTEMPTY: return Error::kDirNotEmpty;
    case ENAMETOOLONG: return Error::kFilenameExcedRange;
    case ENOSPC:
    case EDQUOT: return Error::kDiskFull;
    case ENOMEM: return Error::kNotEnoughMemory;
    case ETXTBSY: return Error::kSharingViolation;
    default: return Error::kAccessDenied;
  }
}

// Records the error as the last error and hands it back, so that callers can write return
// fail(...).
uint32_t fail(uint32_t error) {
  lasterror::set(error);
  return error;
}

// The name is the last path component. For example, a writable "a.txt" gives kArchive, a writable
// ".profile" gives only kHidden, and a read-only folder gives kDirectory|kReadOnly; kArchive
// appears only when no other bit is set.
uint32_t attributesOf(const std::string &name, const struct stat &st) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= Attr::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) a |= Attr::kReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= Attr::kHidden;
  if (a == 0) a = Attr::kArchive;
  return a;
}

}  // namespace

bool nativePath(std::string_view design, std::string &native) {
  if (design.empty()) return false;
  // Any text whose second character is ':' is refused, so "a:b" is refused as well as "c:\x".
  if (design.size() >= 2 && design[1] == ':') return false;  // drive letter
  if (design.size() >= 2 && (design[0] == '\\' || design[0] == '/') &&
      (design[1] == '\\' || design[1] == '/')) {
    // "\\server\share" and "\\?\c:\..." name nothing here
    return false;
  }
  std::string out(design);
  // For example, "\tmp\a\b.txt" becomes "/tmp/a/b.txt". Mixed separators also work, because '/' is
  // kept.
  std::replace(out.begin(), out.end(), '\\', '/');
  native = std::move(out);
  return true;
}

// Does no checking: "/tmp/a" becomes "\tmp\a".
std::string designPath(std::string_view native) {
  std::string out(native);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

namespace {
// State for the failAttributesOf seam. An empty path never matches, which is how the seam is
// cleared.
std::mutex g_faultLock;
std::string g_faultPath;
uint32_t g_faultError = 0;
}  // namespace

void failAttributesOf(const std::string &path, uint32_t error) {
  std::lock_guard<std::mutex> guard(g_faultLock);
  g_faultPath = path;
  g_faultError = error;
}

uint32_t exchangeCreationMask(uint32_t mask) { return static_cast<uint32_t>(::umask(static_cast<mode_t>(mask))); }

// The seam is checked first, under the lock. The lock is released before stat is called.
uint32_t attributes(const std::string &path) {
  {
    std::lock_guard<std::mutex> guard(g_faultLock);
    if (!g_faultPath.empty() && g_faultPath == path) {
      fail(g_faultError);
      return Attr::kInvalid;
    }
  }
  std::string native;
  if (!nativePath(path, native)) {
    fail(Error::kFileNotFound);
    return Attr::kInvalid;
  }
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    fail(fromErrno(errno));
    return Attr::kInvalid;
  }
  // Hidden is judged from the last component: "/tmp/.x" looks at ".x". A path ending in '/' gives
  // an empty name, which is never hidden.
  size_t slash = native.find_last_of('/');
  return attributesOf(slash == std::string::npos ? native : native.substr(slash + 1), st);
}

uint32_t setAttributes(const std::string &path, uint32_t attributes) {
  std::string native;
  if (!nativePath(path, native)) return fail(Error::kFileNotFound);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fail(fromErrno(errno));
  // Masking with 07777 keeps the permission bits and setuid, setgid and sticky bits, and drops the
  // file-type bits that chmod does not take.
  mode_t mode = st.st_mode & 07777;
  // Setting read-only removes every write bit; clearing it adds back only the owner's. For
  // example, 0664 with kReadOnly becomes 0444, and 0444 cleared becomes 0644.
  mode = (attributes & Attr::kReadOnly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (::chmod(native.c_str(), mode) != 0) return fail(fromErrno(errno));
  return Error::kSuccess;
}

uint32_t find(const std::string &pattern, std::vector<FindEntry> &entries) {
  entries.clear();
  std::string native;
  if (!nativePath(pattern, native)) return fail(Error::kFileNotFound);
  size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  // A pattern ending in a separator has no name part and matches nothing.
  if (name.empty()) return fail(Error::kFileNotFound);
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(errno == ENOENT || errno == ENOTDIR ? Error::kPathNotFound : fromErrno(errno));
  while (struct dirent *d = ::readdir(dir)) {
    std::string entry = d->d_name;
    // With flags 0, fnmatch lets '*' match a leading dot, so "*" includes "." and "..". Bracket
    // classes work as well.
    if (::fnmatch(name.c_str(), entry.c_str(), 0) != 0) continue;
    struct stat st {};
    std::string full = folder == "/" ? "/" + entry : folder + "/" + entry;
    if (::lstat(full.c_str(), &st) != 0) continue;
    // A symbolic link reports its target's attributes and size. A link whose target is gone is
    // skipped.
    if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) != 0) continue;
    FindEntry e;
    e.name = entry;
    e.attributes = attributesOf(entry, st);
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  // An existing folder with no match still answers kFileNotFound.
  if (entries.empty()) return fail(Error::kFileNotFound);
  // Sorted by byte value, so upper-case names come before lower-case ones.
  std::sort(entries.begin(), entries.end(),
            [](const FindEntry &a, const FindEntry &b) { return a.name < b.name; });
  return Error::kSuccess;
}

uint32_t createFolder(const std::string &path) {
  std::string native;
  if (!nativePath(path, native)) return fail(Error::kPathNotFound);
  // The mode 0777 is reduced by the process's creation mask. ENOENT means a missing parent and
  // maps to kPathNotFound; EEXIST maps to kAlreadyExists through fromErrno.
  if (::mkdir(native.c_str(), 0777) != 0) {
    return fail(errno == ENOENT ? Error::kPathNotFound : fromErrno(errno));
  }
  return Error::kSuccess;
}

uint32_t deleteFile(const std::string &path) {
  std::string native;
  if (!nativePath(path, native)) return fail(Error::kFileNotFound);
  struct stat st {};
  // lstat is used so that a symbolic link itself is deleted, and its target's permissions are not
  // checked.
  if (::lstat(native.c_str(), &st) != 0) return fail(fromErrno(errno));
  if (S_ISDIR(st.st_mode)) return fail(Error::kAccessDenied);
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail(Error::kAccessDenied);
  if (::unlink(native.c_str()) != 0) return fail(fromErrno(errno));
  return Error::kSuccess;
}

uint32_t removeFolder(const std::string &path) {
  std::string native;
  if (!nativePath(path, native)) return fail(Error::kFileNotFound);
  if (::rmdir(native.c_str()) != 0) {
    // EEXIST is mapped here as well as ENOTEMPTY, which fromErrno handles, so both mean the folder
    // is not empty.
    return fail(errno == EEXIST ? Error::kDirNotEmpty : fromErrno(errno));
  }
  return Error::kSuccess;
}

bool readAll(const std::string &path, std::string &bytes) {
  std::string native;
  if (!nativePath(path, native)) return false;
  struct stat st {};
  // Folders, devices and missing files give false, and bytes is left untouched.
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  bytes = out.str();
  return true;
}

std::string profileStringFromText(std::string_view text, const std::string &section,
                                  const std::string &key, const std::string &defaultValue) {
  // The default grammar has ';' comments, '=' as separator and first-bracket headers. A '\r'
  // before '\n' is trimmed as blank.
  const ini::Grammar grammar;
  bool inSection = false;
  size_t pos = 0;
  // The bound includes text.size(), so a last line with no '\n' is still parsed. Example: "[A]\nk
  // = \"v\"" with section "a" and key "K" answers v.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const ini::Line<char> line = ini::parseLine(text.substr(pos, end - pos), grammar);
    pos = end + 1;
    if (line.kind == ini::LineKind::Section || line.kind == ini::LineKind::Unclosed) {
      // An unclosed header ends the current section. Entries before any header never match, and
      // the first matching entry wins.
      inSection = line.kind == ini::LineKind::Section && text::equalsNoCase(line.name, section);
    } else if (inSection && line.kind == ini::LineKind::Entry && text::equalsNoCase(line.key, key)) {
      std::string_view value = line.value;
      // Either quote kind is taken off, but only one pair.
      if (ini::surroundingQuote(value, true, true) != 0) value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    // Stops after the last line, since pos is now past the end.
    if (end == text.size()) break;
  }
  return defaultValue;
}

std::string privateProfileString(const std::string &section, const std::string &key,
                                 const std::string &defaultValue, const std::string &iniPath) {
  std::string bytes;
  // A missing or unreadable file answers the default, the same as a missing key.
  if (!readAll(iniPath, bytes)) return defaultValue;
  return profileStringFromText(bytes, section, key, defaultValue);
}

}  // namespace oslayer::file
