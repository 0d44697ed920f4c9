// rampart/Properties.cpp - property resolver and path utilities.
#include "rampart/Properties.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "oslayer/process.h"
#include "oslayer/specialfolder.h"
#include "oslayer/version.h"
#include "rampart/internal/ScriptText.h"

// The process environment; it is copied in full when the exit-code file is set up for a child.
extern char **environ;

namespace rampart {
namespace {

namespace sf = oslayer::specialfolder;
namespace reg = oslayer::reg;

// Converts a native path to design form and adds one trailing backslash.
Text designFolder(const std::string &native) {
  return EnsureTrailingBackslash(widen(oslayer::file::designPath(native)));
}

// Returns false and leaves path untouched when the special folder cannot be found.
bool special(int csidl, Text &path) {
  std::string native;
  if (!sf::path(csidl, native)) return false;
  path = designFolder(native);
  return true;
}

// Computed once: the running program's folder, without a trailing backslash.
Text programFolder() {
  static const Text folder = ParentFolder(widen(oslayer::file::designPath(oslayer::module::programFileName())));
  return folder;
}

// An unset variable gives false; a set but empty one gives true with empty text.
bool readEnvironment(TextView name, Text &value) {
  const char *v = std::getenv(narrow(name).c_str());
  if (v == nullptr) return false;
  value = widen(v);
  return true;
}

}  // namespace

// Names are matched case-sensitively, and an unknown name returns false. ProgramFiles64Folder
// takes the ProgramW6432 variable first and falls back to the program files folder.
bool FolderProperty(TextView name, Text &path) {
  if (name == u"ProgramFiles64Folder") {
    Text v;
    if (readEnvironment(u"ProgramW6432", v)) {
      path = EnsureTrailingBackslash(v);
      return true;
    }
    return special(sf::kProgramFiles, path);
  }
  if (name == u"SystemFolder") return special(sf::kSystem, path);
  if (name == u"WindowsFolder") return special(sf::kWindows, path);
  if (name == u"WindowsVolume") {
    // The root of the Windows folder's volume: here the one root, "\".
    path = u"\\";
    return true;
  }
  if (name == u"TempFolder") {
    path = TempFolder();
    return !path.empty();
  }
  if (name == u"SETUPEXEDIR") {
    path = EnsureTrailingBackslash(programFolder());
    return true;
  }
  struct Entry {
    const char16_t *name;
    int csidl;
  };
  // "ProgramFiles" and "ProgramFilesFolder" both map to the same special folder.
  static const Entry kTable[] = {
      {u"ProgramFilesFolder", sf::kProgramFiles}, {u"CommonFilesFolder", sf::kProgramFilesCommon},
      {u"DesktopFolder", sf::kDesktopDirectory}, {u"AllUsersDesktopFolder", sf::kCommonDesktopDirectory},
      {u"AppDataFolder", sf::kAppData}, {u"FavoritesFolder", sf::kFavorites},
      {u"StartMenuFolder", sf::kStartMenu}, {u"ProgramMenuFolder", sf::kPrograms},
      {u"StartupFolder", sf::kStartup}, {u"FontsFolder", sf::kFonts},
      {u"LocalAppDataFolder", sf::kLocalAppData}, {u"CommonAppDataFolder", sf::kCommonAppData},
      {u"ProgramFiles", sf::kProgramFiles},
  };
  for (const Entry &e : kTable) {
    if (name == e.name) return special(e.csidl, path);
  }
  return false;
}

// Copies the text while replacing three reference forms: [Name] with a folder property, %Name%
// with an environment variable, and !Key\Value! with a registry value. For example,
// "[TempFolder]x" gives the temporary folder followed by "x". An unknown [..] is kept literally,
// while an unset %..% or an unreadable !..! disappears.
Text ResolveFolderProperty(TextView text, bool view64) {
  Text out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find_first_of(u"[%!", pos);
    if (open == TextView::npos) break;
    out.append(text.substr(pos, open - pos));
    const char16_t marker = text[open];
    const char16_t closing = marker == u'[' ? u']' : marker;
    // Sets where the closing marker is searched from: at '[' itself, one past '%', and two past
    // '!'. So a '!' reference needs at least one character before its closing marker.
    const size_t from = marker == u'[' ? open : marker == u'%' ? open + 1 : open + 2;
    size_t close = from < text.size() ? text.find(closing, from) : TextView::npos;
    if (close == TextView::npos) {
      pos = open;  // no closing marker: the rest stays as it is
      break;
    }
    // For all three forms the name lies between the opening marker and the closing one.
    const TextView name = text.substr(open + 1, close - open - 1);
    Text value;
    if (marker == u'[') {
      if (FolderProperty(name, value)) {
        out += value;
      } else {
        // An unknown bracketed name is copied back with its brackets.
        out.append(text.substr(open, close - open + 1));
      }
    } else if (marker == u'%') {
      if (readEnvironment(name, value)) out += value;
    } else {
      // Splits the key path from the value name at the last backslash. Without a backslash nothing
      // is read and the reference vanishes. The key is closed after the read.
      size_t lastSlash = name.rfind(u'\\');
      if (lastSlash != TextView::npos) {
        uint32_t access = reg::Access::kQueryValue | (view64 ? reg::Access::kWow64_64Key : 0);
        if (reg::Key key = OpenRegistryPath(name.substr(0, lastSlash), access)) {
          if (ReadRegistryValueText(key, name.substr(lastSlash + 1), value)) out += value;
          (void)reg::closeKey(key);
        }
      }
    }
    pos = close + 1;
  }
  // Copies the tail after the last reference, or everything from an unclosed marker onward.
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// The root is the text before the first backslash, compared case-insensitively. HKCC is rejected,
// and any other unrecognised root, such as "Foo\Bar", maps to Users. A path with no backslash
// fails.
bool RegistryRootFromName(TextView path, reg::Hive &hive) {
  size_t slash = path.find(u'\\');
  if (slash == TextView::npos) return false;
  TextView root = path.substr(0, slash);
  if (equalsNoCase(root, u"HKLM") || equalsNoCase(root, u"HKEY_LOCAL_MACHINE")) {
    hive = reg::Hive::LocalMachine;
  } else if (equalsNoCase(root, u"HKCU") || equalsNoCase(root, u"HKEY_CURRENT_USER")) {
    hive = reg::Hive::CurrentUser;
  } else if (equalsNoCase(root, u"HKCR") || equalsNoCase(root, u"HKEY_CLASSES_ROOT")) {
    hive = reg::Hive::ClassesRoot;
  } else if (equalsNoCase(root, u"HKCC") || equalsNoCase(root, u"HKEY_CURRENT_CONFIG")) {
    return false;
  } else {
    hive = reg::Hive::Users;
  }
  return true;
}

reg::Key OpenRegistryPath(TextView rootAndKey, uint32_t access) {
  reg::Hive hive;
  if (!RegistryRootFromName(rootAndKey, hive)) return nullptr;
  // The subkey is everything after the first backslash. The caller owns the returned key and must
  // close it.
  const std::string sub = narrow(rootAndKey.substr(rootAndKey.find(u'\\') + 1));
  reg::Key key = nullptr;
  if (reg::openKey(reg::hiveKey(hive), sub.c_str(), access, &key) != reg::Error::kSuccess) return nullptr;
  return key;
}

bool ReadRegistryValueText(reg::Key key, TextView valueName, Text &text) {
  const std::string name = narrow(valueName);
  uint32_t type = 0;
  // Starts with 200 bytes. On a more-data reply the buffer grows to the reported size plus two and
  // the query is retried, so the loop ends once the value fits or another error occurs.
  uint32_t size = 200;
  std::vector<uint8_t> data;
  for (;;) {
    // The buffer is zero-filled with two spare bytes beyond the size passed to the query.
    data.assign(size + 2, 0);
    uint32_t got = size;
    uint32_t rc = reg::queryValue(key, name.c_str(), &type, data.data(), &got);
    if (rc == reg::Error::kMoreData) {
      size = got + 2;
      continue;
    }
    if (rc != reg::Error::kSuccess) return false;
    size = got;
    break;
  }
  // A DWORD is read little-endian from its first four bytes, so bytes 0A 00 00 00 give "10".
  // Shorter data fails.
  if (type == reg::Type::kDword) {
    if (size < 4) return false;
    uint32_t v = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                 (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    text = fromInt(v);
    return true;
  }
  // Only the three string types are converted; binary and other types return false. Only trailing
  // NULs are trimmed, so NULs between multi-string entries stay in the text.
  if (type != reg::Type::kSz && type != reg::Type::kExpandSz && type != reg::Type::kMultiSz) return false;
  // The store keeps text in the ANSI code page; up to its last non-NUL byte.
  while (size > 0 && data[size - 1] == 0) --size;
  text = widen(std::string_view(reinterpret_cast<const char *>(data.data()), size));
  return true;
}

// On success returns 0 and fills both halves; on failure ms and ls keep their previous values.
uint32_t GetFileVersion(TextView path, uint32_t &ms, uint32_t &ls) {
  oslayer::version::Resource r;
  if (!oslayer::version::read(narrow(path), r)) return 1813;  // no version resource
  ms = r.fileVersionMS;
  ls = r.fileVersionLS;
  return 0;
}

bool GetProductNameOfFile(TextView path, Text &name) {
  oslayer::version::Resource r;
  if (!oslayer::version::read(narrow(path), r)) return false;
  // Uses the first translation, or 1033 and 1250 when there is none, each written as four hex
  // digits. For example, 1033 and 1200 give "\StringFileInfo\040904b0\ProductName".
  uint16_t language = 1033, codePage = 1250;
  if (!r.translations.empty()) {
    language = r.translations[0].language;
    codePage = r.translations[0].codePage;
  }
  char query[64];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductName", language, codePage);
  std::string value;
  if (!oslayer::version::queryString(r, query, value)) return false;
  name = widen(value);
  return true;
}

Text EnsureTrailingBackslash(TextView path) {
  Text out(path);
  // Empty input gives "\".
  if (out.empty() || out.back() != u'\\') out += u'\\';
  return out;
}

// Returns everything before the last backslash, so "C:\a\b" gives "C:\a". Text with no backslash
// gives empty text.
Text ParentFolder(TextView path) {
  size_t slash = path.rfind(u'\\');
  return slash == TextView::npos ? Text() : Text(path.substr(0, slash));
}

Text TempFolder() { return designFolder(sf::tempFolder()); }

// Tries a random 16-bit hex suffix, so prefix "ab" and 0x1F3 give "ab1F3.tmp". The exclusive
// create claims the name so an existing file is never chosen. The file is then deleted, so only
// the name is returned. Gives up with empty text after 100 taken names, or at once if the path
// cannot be mapped.
Text TempFileName(TextView folder, TextView prefix) {
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[8];
    std::snprintf(unique, sizeof unique, "%X", static_cast<unsigned>(random() & 0xFFFF));
    Text name = EnsureTrailingBackslash(folder) + Text(prefix) + ascii(unique) + u".tmp";
    std::string native;
    if (!oslayer::file::nativePath(narrow(name), native)) return {};
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::close(fd);
    ::unlink(native.c_str());
    return name;
  }
  return {};
}

bool IsAbsolutePath(TextView path) {
  // A colon as second character, a leading double backslash, or a leading slash or backslash all
  // count. "C:x" counts as absolute because only the colon is checked.
  if (path.size() >= 2 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\'))) return true;
  return !path.empty() && (path[0] == u'\\' || path[0] == u'/');
}

bool IsUncPath(TextView path) {
  // A "\\?\" path does not count as UNC, and at least three characters are needed.
  return path.size() > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'?';
}

bool PathExists(TextView path) {
  // Relative paths are rejected before any file-system lookup.
  if (path.empty() || !IsAbsolutePath(path)) return false;
  return oslayer::file::attributes(narrow(path)) != oslayer::file::Attr::kInvalid;
}

std::vector<Text> FixedDrives() { return {u"\\"}; }

uint32_t CountFolderEntries(TextView folder) {
  std::vector<oslayer::file::FindEntry> entries;
  if (oslayer::file::find(narrow(EnsureTrailingBackslash(folder)) + "*", entries) != 0) return 0;
  // Subtracts two for the "." and ".." entries; a failed listing or fewer than two entries gives
  // 0.
  return entries.size() >= 2 ? static_cast<uint32_t>(entries.size() - 2) : 0;
}

bool IsFolder(TextView path) {
  uint32_t a = oslayer::file::attributes(narrow(path));
  return a != oslayer::file::Attr::kInvalid && (a & oslayer::file::Attr::kDirectory) != 0;
}

// Returns a root and then the non-empty components, with any "\\?\" prefix kept on the root.
// "C:\a\\b" gives "C:", "a", "b". For "\\srv\share\x" the root is "\\srv". A path without a
// backslash is one component.
std::vector<Text> SplitPathComponents(TextView path) {
  std::vector<Text> out;
  Text prefix;
  if (startsWith(path, u"\\\\?\\")) {
    prefix = u"\\\\?\\";
    path.remove_prefix(4);
  }
  size_t rootEnd;
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    size_t server = path.find(u'\\', 2);
    rootEnd = server;
  } else {
    rootEnd = path.find(u'\\');
  }
  if (rootEnd == TextView::npos) {
    out.push_back(prefix + Text(path));
    return out;
  }
  out.push_back(prefix + Text(path.substr(0, rootEnd)));
  for (Text &part : split(path.substr(rootEnd + 1), u"\\")) {
    if (!part.empty()) out.push_back(std::move(part));
  }
  return out;
}

// Joins the components with single backslashes, trimming trailing spaces and dots from every
// component after the root, so "C:\a. \b" gives "C:\a\b". No separator is added after a component
// ending in ']'.
Text NormalizePath(TextView path) {
  Text out;
  bool first = true;
  for (Text part : SplitPathComponents(path)) {
    if (!first) {
      while (!part.empty() && (part.back() == u' ' || part.back() == u'.')) part.pop_back();
    }
    if (!first && !(out.size() > 0 && out.back() == u']')) out += u'\\';
    out += part;
    first = false;
  }
  return out;
}

// Trailing backslashes are trimmed from root, and an empty root never matches. The match must end
// at a component boundary, so "C:\ab" is not inside "C:\a". The comparison is case-sensitive.
bool IsInsideFolder(TextView path, TextView root) {
  Text r(root);
  while (!r.empty() && r.back() == u'\\') r.pop_back();
  if (r.empty()) return false;
  if (!startsWith(path, r)) return false;
  return path.size() == r.size() || path[r.size()] == u'\\';
}

void RemoveEmptyFoldersUpTo(TextView folder, TextView root) {
  Text r(root);
  while (!r.empty() && r.back() == u'\\') r.pop_back();
  if (r.empty()) return;  // an empty root would reach the top of the file system
  Text f(folder);
  // Removes the folder and then each parent in turn while it lies strictly below root, never root
  // itself. Removal results are ignored.
  while (f.size() > r.size() && IsInsideFolder(f, r)) {
    oslayer::file::removeFolder(narrow(f));
    f = ParentFolder(f);
    if (f.empty()) break;
  }
}

// Subfolders are emptied before they are removed. The folder itself stays, and failures are
// ignored.
void DeleteFolderContents(TextView folder) {
  std::vector<oslayer::file::FindEntry> entries;
  const Text base = EnsureTrailingBackslash(folder);
  if (oslayer::file::find(narrow(base) + "*", entries) != 0) return;
  for (const auto &e : entries) {
    if (e.name == "." || e.name == "..") continue;
    const std::string path = narrow(base) + e.name;
    if ((e.attributes & oslayer::file::Attr::kDirectory) != 0) {
      DeleteFolderContents(widen(path));
      oslayer::file::removeFolder(path);
    } else {
      oslayer::file::deleteFile(path);
    }
  }
}

// Returns 0 at once if the whole path exists. Otherwise creates each level after the root in turn.
// An existing folder counts as success, and each newly made one goes into created. On another
// error for a non-UNC path, the previous level is removed if empty and the error is returned. UNC
// paths go on, and the last level's code is returned.
uint32_t CreateFolderPath(TextView path, bool includeLast, std::vector<Text> *created) {
  if (PathExists(path)) return 0;
  const std::vector<Text> parts = SplitPathComponents(path);
  const bool unc = IsUncPath(path);
  Text prefix = parts.empty() ? Text() : parts[0];
  Text previous;
  uint32_t result = 0;
  // With includeLast false the final component is skipped, so "C:\a\b\f.txt" creates only C:\a and
  // C:\a\b.
  const size_t last = includeLast ? parts.size() : parts.size() - (parts.empty() ? 0 : 1);
  for (size_t i = 1; i < last; ++i) {
    const Text folder = prefix + u"\\" + parts[i];
    uint32_t rc = oslayer::file::createFolder(narrow(folder));
    if (rc == 0) {
      if (created != nullptr) created->push_back(folder);
    } else if (rc != oslayer::file::Error::kAlreadyExists && !unc) {
      if (i > 1 && CountFolderEntries(previous) == 0) oslayer::file::removeFolder(narrow(previous));
      return rc;
    }
    result = rc == oslayer::file::Error::kAlreadyExists ? 0 : rc;
    previous = folder;
    prefix = folder;
  }
  return result;
}

bool HasLongPathPrefix(TextView path) { return startsWith(path, u"\\\\?\\"); }

Text RemoveLongPathPrefix(TextView path) {
  return HasLongPathPrefix(path) ? Text(path.substr(4)) : Text(path);
}

// Strips a long-path prefix first. A UNC path gives "\\srv\share" from "\\srv\share\x"; any other
// path gives its first three characters, so "C:\x\y" gives "C:\".
Text RootOfPath(TextView path) {
  const Text p = RemoveLongPathPrefix(path);
  if (IsUncPath(p)) {
    size_t server = p.find(u'\\', 2);
    if (server == Text::npos) return p;
    size_t share = p.find(u'\\', server + 1);
    return share == Text::npos ? p : p.substr(0, share);
  }
  return p.substr(0, 3);
}

uint32_t FileSize(TextView path) {
  std::vector<oslayer::file::FindEntry> entries;
  // Exactly one non-folder match is required; a pattern matching several entries gives 0.
  if (oslayer::file::find(narrow(path), entries) != 0 || entries.size() != 1) return 0;
  if ((entries[0].attributes & oslayer::file::Attr::kDirectory) != 0) return 0;
  return DesignSize(entries[0].size);
}

// Takes the digits before the first dot of Version when it holds at least two dots, so "9.11.0"
// gives 9. Otherwise IVer decides: 100 gives 1, 101 or 102 gives 2, 103 gives 3, and anything else
// gives 0.
int InternetExplorerMajorVersion() {
  reg::Key key = OpenRegistryPath(u"HKLM\\Software\\Microsoft\\Internet Explorer", reg::Access::kQueryValue);
  if (key == nullptr) return 0;
  int major = 0;
  Text v;
  if (ReadRegistryValueText(key, u"Version", v)) {
    size_t dot = v.find(u'.');
    if (dot != Text::npos && v.find(u'.', dot + 1) != Text::npos) major = toInt32(TextView(v).substr(0, dot));
  }
  if (major == 0 && ReadRegistryValueText(key, u"IVer", v)) {
    major = v == u"100" ? 1 : (v == u"101" || v == u"102") ? 2 : v == u"103" ? 3 : 0;
  }
  (void)reg::closeKey(key);
  return major;
}

bool ShellVersionAtLeast5() { return true; }

// Splits on spaces and tabs outside quotes. Quotes toggle that mode and are dropped, and
// backslash-quote is a literal quote. So a "b c" \"d gives a, b c and "d, and "" alone gives one
// empty argument.
std::vector<std::string> SplitCommandLine(TextView commandLine) {
  std::vector<std::string> out;
  Text current;
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    const char16_t c = commandLine[i];
    if (c == u'\\' && i + 1 < commandLine.size() && commandLine[i + 1] == u'"') {
      current += u'"';
      any = true;
      ++i;
    } else if (c == u'"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !inQuotes) {
      if (any) out.push_back(narrow(current));
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(narrow(current));
  return out;
}

// Needs "#!" followed by an absolute interpreter path. Returns the path and at most one argument
// holding the rest of the line, so "#!/bin/sh -e x" gives "/bin/sh" and "-e x". A trailing CR is
// dropped.
std::vector<std::string> ParseInterpreterLine(std::string_view line) {
  if (line.size() < 3 || line[0] != '#' || line[1] != '!') return {};
  if (line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> parts;
  size_t i = 2;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t end = line.find_first_of(" \t", i);
  parts.emplace_back(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
  if (end != std::string_view::npos) {
    size_t arg = line.find_first_not_of(" \t", end);
    if (arg != std::string_view::npos) parts.emplace_back(line.substr(arg));
  }
  if (parts[0].empty() || parts[0][0] != '/') return {};
  return parts;
}

bool ParseReportedExitCode(const std::string &text, uint32_t &code) {
  std::istringstream in(text);
  unsigned long long reported = 0;
  // Keeps the low 32 bits of the first number, so "3221225477" gives 0xC0000005. Non-numeric text
  // returns false and leaves code untouched.
  if (!(in >> reported)) return false;
  code = static_cast<uint32_t>(reported);
  return true;
}

namespace {

// The interpreter line of a script file.
std::vector<std::string> Interpreter(const std::string &native) {
  // Only the first line is read. Binary mode keeps a trailing CR, which ParseInterpreterLine
  // strips.
  std::ifstream in(native, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return ParseInterpreterLine(line);
}

}  // namespace

// An empty or unmappable path fails with last error 2. The child starts in the program's own
// folder. With exitCode, waits for the child and reports its exit code; without it, returns once
// the child has started. A failed start sets last error to the start's code.
bool ShellExecuteAndWait(TextView file, TextView parameters, uint32_t *exitCode, bool hidden) {
  const Text program = RemoveLongPathPrefix(file);
  std::string native;
  if (program.empty() || !oslayer::file::nativePath(narrow(program), native)) {
    oslayer::lasterror::set(2);
    return false;
  }
  std::vector<std::string> args = SplitCommandLine(parameters);
  std::string executable = native;
  // A script that is not itself executable is opened with the interpreter
  // its "#!" line names, as the shell opens a document with its program.
  if (::access(native.c_str(), F_OK) == 0 && ::access(native.c_str(), X_OK) != 0) {
    std::vector<std::string> interpreter = Interpreter(native);
    if (!interpreter.empty()) {
      executable = interpreter[0];
      // The new argument order is the interpreter's own argument, then the script, then the given
      // parameters.
      std::vector<std::string> all(interpreter.begin() + 1, interpreter.end());
      all.push_back(native);
      all.insert(all.end(), args.begin(), args.end());
      args = std::move(all);
    }
  }
  oslayer::process::StartOptions options;
  options.workingFolder = narrow(ParentFolder(program));
  options.hidden = hidden;
  std::vector<std::string> environment;
  std::string codeFile;
#ifdef SUITE_TEST_SEAMS
  // A process here ends with an 8-bit status; a setup stand-in of the tests
  // reports a full exit code (3010, 0xC0000005, ...) by writing it, in
  // decimal, to the file this names.
  if (exitCode != nullptr) {
    char name[] = "/tmp/rampart-exitcode-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) {
      ::close(fd);
      codeFile = name;
      // The current environment is copied first so the child still sees it alongside the added
      // file variable.
      for (char **e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
      environment.push_back("OSLAYER_EXIT_CODE_FILE=" + codeFile);
      options.environment = &environment;
    }
  }
#endif
  oslayer::process::Handle h = oslayer::process::kNoProcess;
  const uint32_t rc = oslayer::process::start(executable, args, options, exitCode != nullptr ? &h : nullptr);
  if (rc != 0) {
    // The exit-code file is unlinked on both the failure and the success path once it has been
    // created.
    if (!codeFile.empty()) ::unlink(codeFile.c_str());
    oslayer::lasterror::set(rc);
    return false;
  }
  if (exitCode != nullptr) {
    oslayer::process::wait(h, -1, exitCode);
    if (!codeFile.empty()) {
      std::string text;
      // An unreadable or empty file leaves the process's own exit status.
      if (oslayer::file::readAll(codeFile, text)) (void)ParseReportedExitCode(text, *exitCode);
      ::unlink(codeFile.c_str());
    }
  }
  return true;
}

// An empty application takes the first command-line part as the program, and that first part is
// dropped from args either way. The child always starts hidden. Fails without setting the last
// error when there is no program or the start fails.
bool CreateProcessAndWait(TextView application, TextView commandLine, uint32_t *exitCode) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  std::string program = narrow(application);
  if (program.empty()) {
    if (args.empty()) return false;
    program = args.front();
  }
  // The command line's first part names the program for itself.
  if (!args.empty()) args.erase(args.begin());
  oslayer::process::StartOptions options;
  options.hidden = true;
  oslayer::process::Handle h = oslayer::process::kNoProcess;
  if (oslayer::process::start(program, args, options, exitCode != nullptr ? &h : nullptr) != 0) return false;
  if (exitCode != nullptr) oslayer::process::wait(h, -1, exitCode);
  return true;
}

}  // namespace rampart
