// rampart/Properties.h - property markers, registry texts, file versions and
// path utilities.
//
// Paths are design texts ('\' between parts). The native folder "/tmp/a" is
// the design text "\tmp\a": a text that begins with one '\' is absolute here,
// besides the drive-letter and UNC forms, which name nothing on this system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "rampart/Text.h"

namespace rampart {

// '[' folder ']', '%' variable '%', '!' ROOT\key\value '!' replaced.
Text ResolveFolderProperty(TextView text, bool view64);
// The value of a folder property, always ending with '\'.
bool FolderProperty(TextView name, Text &path);

// The hive named by the first part of a path ("HKLM\..."); false without a
// backslash, and for HKCC, which this system's store does not hold.
bool RegistryRootFromName(TextView path, oslayer::reg::Hive &hive);
// Opens "ROOT\key" (the text after the first backslash); null when it does not open.
oslayer::reg::Key OpenRegistryPath(TextView rootAndKey, uint32_t access);
// REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ as text, REG_DWORD as "%u"; other types fail.
bool ReadRegistryValueText(oslayer::reg::Key key, TextView valueName, Text &text);

// The fixed file version of a file's version resource: 0 and the two halves,
// or an error number when it has none.
uint32_t GetFileVersion(TextView path, uint32_t &ms, uint32_t &ls);
bool GetProductNameOfFile(TextView path, Text &name);

Text EnsureTrailingBackslash(TextView path);
Text ParentFolder(TextView path);
// The temporary folder with a trailing backslash.
Text TempFolder();
// A new unique file "<folder>\<prefix>XXXX.tmp", created and deleted again;
// empty on failure.
Text TempFileName(TextView folder, TextView prefix);
bool IsAbsolutePath(TextView path);
bool IsUncPath(TextView path);
bool PathExists(TextView path);
// The roots of the fixed drives: here the one root of the file system, "\".
std::vector<Text> FixedDrives();
uint32_t CountFolderEntries(TextView folder);
bool IsFolder(TextView path);
std::vector<Text> SplitPathComponents(TextView path);
Text NormalizePath(TextView path);
// True when `path` lies inside `root` (its equal or below it, at a part
// boundary); an empty root holds nothing.
bool IsInsideFolder(TextView path, TextView root);
// Removes empty folders from `folder` upward while they lie below `root`;
// nothing with an empty root.
void RemoveEmptyFoldersUpTo(TextView folder, TextView root);
// Deletes every file and, depth first, every subfolder below `folder`
// (not the folder itself).
void DeleteFolderContents(TextView folder);
// Creates the folders of a path level by level (the last part too when
// includeLast); created folders are added to `created` when given. 0, or the
// Win32 error that stopped it (an existing folder is no error).
uint32_t CreateFolderPath(TextView path, bool includeLast, std::vector<Text> *created);

bool HasLongPathPrefix(TextView path);
Text RemoveLongPathPrefix(TextView path);
// The first three characters, or for a UNC path the text up to the
// backslash after the share name (without a "\\?\" prefix).
Text RootOfPath(TextView path);
// The size of a file as the design takes it: the low 32 bits of its size in
// bytes, where all ones is the failure value.
constexpr uint32_t kFailedDesignSize = 0xFFFFFFFFu;
constexpr uint32_t DesignSize(uint64_t bytes) { return static_cast<uint32_t>(bytes & 0xFFFFFFFFu); }
// Size of a readable file; 0 when it cannot be opened.
uint32_t FileSize(TextView path);
// The major number of the installed Internet Explorer from the registry
// ("Version", else "IVer"); 0 when there is none.
int InternetExplorerMajorVersion();
// Whether the shell is of version 5 or later: there is no such shell here,
// and every use of the answer wants the modern behaviour.
bool ShellVersionAtLeast5();

// A command line split into arguments: blanks separate, double quotes group
// (and are dropped), a backslash before a double quote keeps the quote.
std::vector<std::string> SplitCommandLine(TextView commandLine);
// Starts a file (a program by its absolute path) with parameters in the
// file's folder and, when exitCode is given, waits for it. True when it started.
bool ShellExecuteAndWait(TextView file, TextView parameters, uint32_t *exitCode, bool hidden);
// Starts a program with a command line (its first part is the program when
// `application` is empty), without a console, and waits when exitCode is given.
bool CreateProcessAndWait(TextView application, TextView commandLine, uint32_t *exitCode);

}  // namespace rampart
