// fundo/paths/FlatPath.h - the flat interface over PathRef: plain functions on
// `Path` values that never throw and answer MgErr codes. NULL is accepted
// everywhere. Path type numbers: 0 absolute, 1 relative, 2 not a path, 3 UNC.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/PathRef.h"
#include "fundo/strings/StringUtils.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

using Path = PathRef *;

constexpr int32_t kPathTypeAbsolute = 0;
constexpr int32_t kPathTypeRelative = 1;
constexpr int32_t kPathTypeNotAPath = 2;
constexpr int32_t kPathTypeUNC = 3;

void FDestroyPath(Path *path);
int32_t FDepth(Path path);
FUNDO_NODISCARD MgErr FPathComponent(Path path, int32_t index, PStr out);
FUNDO_NODISCARD MgErr FPathLastComponent(Path path, PStr out);
PStr FComponentName(Path path, int32_t index, PStr out);
int32_t FTypeOfPath(Path path);
bool FIsFileSystemPath(Path path);
FUNDO_NODISCARD MgErr FParentPath(Path path, Path *out);
FUNDO_NODISCARD MgErr FPathToDisplayText(Path path, LStrHandle *out);
FUNDO_NODISCARD MgErr FDisplayTextToPath(char const *text, int32_t length, Path *out);
// Replaces *path by an independent copy of the same path (the old value is
// the caller's to keep or destroy).
FUNDO_NODISCARD MgErr FPathToPath(Path *path);
// 0 when both name the same path (two NULLs are equal); otherwise the order
// of root, then components compared exactly, then depth.
int32_t FPathCmp(Path a, Path b);

// The path becomes the empty absolute path / not a path. 1 for NULL.
FUNDO_NODISCARD MgErr FEmptyPath(Path path);
FUNDO_NODISCARD MgErr FNotAPath(Path path);
// One of the path type numbers above. 1 for NULL arguments.
FUNDO_NODISCARD MgErr FGetPathType(Path path, int32_t *type);
// Puts the path's components under the root of that type; type 2 makes it
// not a path. 1 for NULL or an unknown type.
FUNDO_NODISCARD MgErr FSetPathType(Path path, int32_t type);
// Appends one component; 1 for NULL arguments or a path that is not a path.
FUNDO_NODISCARD MgErr FAppendName(Path path, ConstPStr name);
// NULL is not sane.
bool FIsSanePath(Path path);
// 0 when both name the same path, components compared exactly.
int32_t FPathCmpExact(Path a, Path b);
// Frees the cached texts of the path's components. 1 for NULL.
FUNDO_NODISCARD MgErr FShrinkPath(Path path);

FUNDO_API_END
