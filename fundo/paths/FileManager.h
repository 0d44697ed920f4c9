// fundo/paths/FileManager.h - file-system operations on paths, the application's
// own path, shortcut files and the list helpers of the configuration.
//
// The native text of a path is its POSIX form: "/" and the components joined
// by "/". A path read from a drive-letter text ("C:\a") therefore names
// "/C/a", which normally does not exist; a UNC path has no native text.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/strings/StringUtils.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

constexpr int32_t kNativePathSize = 260;

constexpr MgErr mgFileInUseErr = 5;
constexpr MgErr mgIOErr = 6;
constexpr MgErr mgNotFoundErr = 7;
constexpr MgErr mgAccessDeniedErr = 8;
constexpr MgErr mgDiskFullErr = 9;
constexpr MgErr mgExistsErr = 10;
constexpr MgErr mgNameTooLongErr = 129;

// File-name check bits.
constexpr int32_t kFileNameForbiddenChar = 4;
constexpr int32_t kFileNameReservedName = 8;
constexpr int32_t kFileNameEndsInDot = 32;

// Set when the PathManager service first starts and never cleared: path
// texts step by characters of the system code page from then on.
bool PathManagerStarted();

int32_t FileNameCheck(ConstPStr name, char *bad);
bool HasShortcutComponent(char const *text);
// 0 nothing (or not a file-system path), 1 a file, 2 a folder or a root.
int32_t FileKind(Path path);
int32_t ApplyUmask(int32_t mode);
FUNDO_NODISCARD MgErr CreateDirectoryAt(Path path, int32_t mode);
FUNDO_NODISCARD MgErr CreateDirectoryTree(Path path);
FUNDO_NODISCARD MgErr PathToNativeText(Path path, char text[kNativePathSize], bool resolveShortcuts);
FUNDO_NODISCARD MgErr MgErrFromLastError();
bool FileNameCaseEqual(ConstPStr a, ConstPStr b);
int32_t FileNameCharIndexAfter(char const *text, int32_t index);

uint32_t GetApplicationFileText(char *buffer, int32_t size);
FUNDO_NODISCARD MgErr GetApplicationPath(Path out);
void GetApplicationFolder(Path out);

// Existence states of a name.
constexpr int32_t kExistenceUnknown = 0;
constexpr int32_t kExists = 1;
constexpr int32_t kMissing = 2;

struct ShortcutRequest {
  char *path;
  bool initializeCom;
};

bool Win32ResolveShortCut(char path[kNativePathSize], int32_t existence);
bool ResolveInApartment(ShortcutRequest *request);
bool ResolveShortcutsInPath(char path[kNativePathSize]);

// A block of a signed 32-bit count followed by that many packed Pascal strings.
int32_t PStrListSize(void const *block);
// A handle holding a signed 32-bit count followed by that many handles.
FUNDO_NODISCARD MgErr ResizeHandleList(UHandle *list, int32_t newCount);

FUNDO_API_END
