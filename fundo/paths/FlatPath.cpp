// fundo/paths/FlatPath.cpp - flat path functions.
#include "fundo/paths/FlatPath.h"

#include <string>

#include "fundo/debug/VXExcept.h"
#include "fundo/paths/internal/PathState.h"

using fundo_internal::PathReport;

namespace {

// Runs body and turns any exception into onException, so no exception can leave the flat functions
// that wrap their work in it.
template <class T, class Body>
T NoThrow(T onException, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return onException;
  }
}

}  // namespace

// A NULL pointer-to-path is reported at debug level 2 and ignored, and a NULL *path does nothing.
// Otherwise PathRef::Destroy runs and any exception it throws is swallowed.
void FDestroyPath(Path *path) {
  if (!path) {
    PathReport(__FILE__, __LINE__, kDebugLevel2, "This is a noop.");
    return;
  }
  if (!*path) return;
  NoThrow(0, [&] {
    PathRef::Destroy(path);
    return 0;
  });
}

int32_t FDepth(Path path) {
  return NoThrow<int32_t>(0, [&] { return path ? path->Depth() : 0; });
}

// out is emptied before anything else, so on every failure, including a NULL path, the caller sees
// an empty Pascal string. index reaches GetComponent unchanged, and FPathLastComponent passes -1.
FUNDO_NODISCARD MgErr FPathComponent(Path path, int32_t index, PStr out) {
  if (!out) return mgArgErr;
  out[0] = 0;
  if (!path) return mgArgErr;
  MgErr err = FUNDO_ENTRY_POINT({
    std::string name;
    MgErr e = path->GetComponent(index, &name);
    return e ? e : StringUtils::ToPStrNoThrow(name, out);
  });
  // The conversion to a Pascal string may fail after writing part of the text, so the length byte
  // is reset again.
  if (err != mgNoErr) out[0] = 0;
  return err;
}

FUNDO_NODISCARD MgErr FPathLastComponent(Path path, PStr out) { return FPathComponent(path, -1, out); }

// Returns out on success. On failure it returns nullptr and, when out exists, leaves it empty.
PStr FComponentName(Path path, int32_t index, PStr out) {
  if (FPathComponent(path, index, out) == mgNoErr) return out;
  if (out) out[0] = 0;
  return nullptr;
}

// The roots are tried in the order absolute, relative, UNC. Any other root, or an exception,
// answers kPathTypeNotAPath.
int32_t FTypeOfPath(Path path) {
  if (!path) return kPathTypeNotAPath;
  return NoThrow<int32_t>(kPathTypeNotAPath, [&] {
    PathRef copy(*path);
    if (copy.IsUnderRoot(PathRef::kAbsoluteRoot)) return kPathTypeAbsolute;
    if (copy.IsUnderRoot(PathRef::kRelativeRoot)) return kPathTypeRelative;
    if (copy.IsUnderRoot(PathRef::kUNCRoot)) return kPathTypeUNC;
    return kPathTypeNotAPath;
  });
}

// If RootIndex fails, root stays kNotAPathRoot. Relative paths are rejected even when sane.
bool FIsFileSystemPath(Path path) {
  if (!path) return false;
  return NoThrow(false, [&] {
    int32_t root = PathRef::kNotAPathRoot;
    path->RootIndex(&root);
    return path->IsSane() && root != PathRef::kRelativeRoot;
  });
}

// Depth 0, an insane path, and a UNC path only one component deep all give mgArgErr rather than a
// parent.
FUNDO_NODISCARD MgErr FParentPath(Path path, Path *out) {
  if (!path) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    int32_t root = PathRef::kNotAPathRoot;
    path->RootIndex(&root);
    int32_t depth = path->Depth();
    if (depth < 1 || !path->IsSane() || (root == PathRef::kUNCRoot && depth == 1)) return mgArgErr;
    return path->Parent().ConvertToPath(out);
  });
}

// A NULL path is rendered as a default PathRef. The NUL pushed onto the text ends up inside the
// handle, and the count is then lowered so the NUL sits just past it. For example, "abc" is stored
// as 4 bytes with cnt 3.
FUNDO_NODISCARD MgErr FPathToDisplayText(Path path, LStrHandle *out) {
  if (!out) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    PathRef notAPath;
    std::string text;
    MgErr err = (path ? path : &notAPath)->ToStringNoThrow(&text, PathRef::DisplayFormat());
    if (err) return err;
    text.push_back('\0');
    err = StringUtils::ToLStrHandleNoThrow(text, out);
    if (err) return err;
    LStrPtr p = **out;
    // The NUL lies just past the count.
    if (p->cnt > 0 && p->str[p->cnt - 1] == '\0') --p->cnt;
    return mgNoErr;
  });
}

// A NULL text is read as empty whatever length says. A non-NULL text must really hold length
// bytes.
FUNDO_NODISCARD MgErr FDisplayTextToPath(char const *text, int32_t length, Path *out) {
  if (!out) return mgArgErr;
  if (length < 0) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    std::string source = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    PathRef read(source, PathRef::DisplayFormat());
    return read.ConvertToPath(out);
  });
}

FUNDO_NODISCARD MgErr FPathToPath(Path *path) {
  if (!path) return mgArgErr;
  if (!*path) return mgNoErr;
  return FUNDO_ENTRY_POINT({
    Path copy = nullptr;
    MgErr err = (*path)->ConvertToPath(&copy);
    if (err) return err;
    *path = copy;
    return mgNoErr;
  });
}

// Two NULLs give 0. A NULL sorts before a non-NULL: a non-NULL and b NULL gives 1-0 = 1. An
// exception also answers 1.
int32_t FPathCmp(Path a, Path b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return NoThrow<int32_t>(1, [&] {
    // The same interned element means the same path, so no component is compared.
    if (a->Element() == b->Element()) return 0;
    int32_t ra = PathRef::kNotAPathRoot, rb = PathRef::kNotAPathRoot;
    a->RootIndex(&ra);
    b->RootIndex(&rb);
    if (ra != rb) return ra < rb ? -1 : 1;
    int32_t da = a->Depth(), db = b->Depth();
    std::string ca, cb;
    for (int32_t i = 0; i < da && i < db; ++i) {
      // An index below both depths always names a component.
      static_cast<void>(a->GetComponent(i, &ca));
      static_cast<void>(b->GetComponent(i, &cb));
      // The first pair of components that differs decides the order.
      if (int32_t c = PathRef::NameCompare(ca, cb, PathRef::kCompareExact)) return c;
    }
    // With a shared prefix, the shorter path sorts first: depths 2 and 3 give -1.
    return da == db ? 0 : (da < db ? -1 : 1);
  });
}

FUNDO_NODISCARD MgErr FEmptyPath(Path path) {
  if (!path) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    *path = PathRef(PathRef::kAbsoluteRoot);
    return mgNoErr;
  });
}

FUNDO_NODISCARD MgErr FNotAPath(Path path) {
  if (!path) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    *path = PathRef();
    return mgNoErr;
  });
}

FUNDO_NODISCARD MgErr FGetPathType(Path path, int32_t *type) {
  if (!path || !type) return mgArgErr;
  *type = FTypeOfPath(path);
  return mgNoErr;
}

// *path is assigned only after every component has been copied, so a failing GetComponent leaves
// the path as it was.
FUNDO_NODISCARD MgErr FSetPathType(Path path, int32_t type) {
  if (!path) return mgArgErr;
  int32_t root;
  switch (type) {
    case kPathTypeAbsolute: root = PathRef::kAbsoluteRoot; break;
    case kPathTypeRelative: root = PathRef::kRelativeRoot; break;
    case kPathTypeUNC: root = PathRef::kUNCRoot; break;
    case kPathTypeNotAPath: return FNotAPath(path);
    default: return mgArgErr;
  }
  return FUNDO_ENTRY_POINT({
    PathRef moved(root);
    std::string name;
    for (int32_t i = 0; i < path->Depth(); ++i) {
      MgErr err = path->GetComponent(i, &name);
      if (err) return err;
      moved.Append(name);
    }
    *path = moved;
    return mgNoErr;
  });
}

// name is a Pascal string: byte 0 holds the length and the text follows it.
FUNDO_NODISCARD MgErr FAppendName(Path path, ConstPStr name) {
  if (!path || !name || FTypeOfPath(path) == kPathTypeNotAPath) return mgArgErr;
  return FUNDO_ENTRY_POINT({
    path->Append(std::string(reinterpret_cast<char const *>(name + 1), name[0]));
    return mgNoErr;
  });
}

bool FIsSanePath(Path path) {
  return path && NoThrow(false, [&] { return path->IsSane(); });
}

int32_t FPathCmpExact(Path a, Path b) { return FPathCmp(a, b); }

// Answers mgNoErr for any non-NULL path, even when the purge throws.
FUNDO_NODISCARD MgErr FShrinkPath(Path path) {
  if (!path) return mgArgErr;
  NoThrow(0, [&] { return path->PurgeCache(); });
  return mgNoErr;
}
