// fundo/paths/PathRef.cpp - path values, their conversions and the path module.
#include "fundo/paths/PathRef.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fundo/Millisecs.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/paths/PathTextFormat.h"
#include "fundo/paths/internal/PathState.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/strings/StringUtils.h"

using namespace fundo_internal;

namespace {

// The largest lifetime the wrapped signed check in IsExpired can hold, about 24.8 days of
// milliseconds; ToStringNoThrowCore gives it to every cached text.
constexpr int32_t kNeverExpires = INT32_MAX;
// Returned by ToStringNoThrow and ReadText when the format name matches none they know.
constexpr MgErr kUnknownFormatErr = 53;

// Context texts passed to ThrowVXExcept, one per throwing method.
char const kAppendText[] = "Append(PathRef::StringType)";
char const kToStringText[] = "PathRef ToString";
char const kToStringCoreText[] = "ToStringNoThrowCore";
char const kFromStringText[] = "PathRef from string constructor";

// Selects which PathTextFormat subclass ToStringNoThrowCore writes with.
enum Writer { kWriterWin, kWriterUnix, kWriterPlatformIndependent };

// Ties a public format name to its writer and to the key its text is cached under on an element.
struct FormatEntry {
  char const *name;
  Writer writer;
  char const *cacheKey;
};

// Display, command-line and DOS share the Windows writer but keep separate cache keys. The
// platform-agnostic name writes as platform-independent and shares that key, so both reuse one
// cached string. Matching is by exact name.
constexpr FormatEntry kFormats[] = {
    {"pathref_display", kWriterWin, "internal_display"},
    {"pathref_commandline", kWriterWin, "internal_commandline"},
    {"pathref_dos", kWriterWin, "internal_dos"},
    {"pathref_unix", kWriterUnix, "internal_unix"},
    {"pathref_platformindependent", kWriterPlatformIndependent, "internal_platformindependent"},
    {"pathref_platformagnostic", kWriterPlatformIndependent, "internal_platformindependent"},
};

// Caching is on when there is no app, or when the app's AppQuery16 answers 0.
bool TextCachingOn() {
  MGAppInterface *app = MGApp();
  return !app || app->AppQuery16() == 0;
}

// Follows parent links to the element with no parent; null stays null.
PathItemElement *TopOf(PathItemElement *e) {
  while (e && e->parent) e = e->parent;
  return e;
}

// The slot holding `top`, or -1.
int32_t SlotOf(PathItemElement const *top) {
  // Compares pointers only and skips empty slots, so a null `top` also gives -1.
  PathState &s = Paths();
  for (int32_t i = 0; i < PathRef::kRootSlots; ++i)
    if (s.roots[i] && s.roots[i] == top) return i;
  return -1;
}

}  // namespace

// --- cached items ----------------------------------------------------------

PathRef::CachedItem::CachedItem() : expiry_(Millisecs() + static_cast<uint32_t>(kNeverExpires)) {}
PathRef::CachedItem::~CachedItem() = default;
bool PathRef::CachedItem::IsKindOf(char const *className) const {
  return className && std::strcmp(className, "CachedItem") == 0;
}
// The difference is taken unsigned and read as signed, so the test survives Millisecs wrapping as
// long as the lifetime is under 2^31 ms. An item is expired from the moment the clock reaches
// expiry_.
bool PathRef::CachedItem::IsExpired() const { return static_cast<int32_t>(Millisecs() - expiry_) >= 0; }
bool PathRef::CachedItem::IsVolatile() const { return volatile_; }
uint32_t PathRef::CachedItem::SetLifetime(int32_t ms) {
  expiry_ = Millisecs() + static_cast<uint32_t>(ms);
  return expiry_;
}
// A fixed size; CachedPathString adds its text's capacity to its own fixed size.
int32_t PathRef::CachedItem::Size() const { return 9; }
int32_t PathRef::CachedItem::RemainingTime() const {
  // Same wrapped difference as IsExpired, clamped to 0 once expiry_ has passed.
  int32_t left = static_cast<int32_t>(expiry_ - Millisecs());
  return left < 0 ? 0 : left;
}
void PathRef::CachedItem::Attached() {}

bool CachedPathString::IsKindOf(char const *className) const {
  return className && (std::strcmp(className, "CachedPathString") == 0 || CachedItem::IsKindOf(className));
}
// For example, a text with capacity 15 reports 33 + 15 = 48.
int32_t CachedPathString::Size() const { return 33 + static_cast<int32_t>(text_.capacity()); }
// The lifetime restarts from now before the text is stored.
void CachedPathString::Set(int32_t ms, std::string const &text) {
  SetLifetime(ms);
  text_ = text;
}

// --- construction ------------------------------------------------------------

PathRef::PathRef() = default;

// A null `other` leaves the path empty, which is "not a path".
PathRef::PathRef(PathRef const *other) {
  if (other) AssignElement(other->element_, kAddReference, false);
}

PathRef::PathRef(PathRef const &other) { AssignElement(other.element_, kAddReference, false); }

// Only slots 0, 1, 2 and 4 are looked up; anything else, or a failed lookup, leaves the path
// empty. The element gets a reference of this path's own.
PathRef::PathRef(int32_t rootIndex) {
  if (rootIndex < 0 || rootIndex > kNullRoot || rootIndex == kNotAPathRoot) return;
  PathItemElement *root = nullptr;
  if (PathItemStorage::Standard(static_cast<uint32_t>(rootIndex), &root) == mgNoErr && root)
    AssignElement(root, kAddReference, false);
}

PathRef::PathRef(StringType text, char const *format) {
  // Empty text leaves the path empty without reading or throwing.
  if (StringUtils::CaseInsensitiveCompare(text, StringUtils::EmptyNarrowString()) == 0) return;
  // ReadText replaces *this only on success, so a failed read throws with the path still empty.
  MgErr err = ReadText(text, format);
  if (err != mgNoErr) ThrowVXExcept(err, kFromStringText, __FILE__, __LINE__);
}

// Releases this path's one reference and frees the buffer ToString made.
PathRef::~PathRef() {
  if (element_) element_->Release(false);
  delete text_;
}

PathRef &PathRef::operator=(PathRef const &other) {
  if (this != &other) AssignElement(other.element_, kAddReference, false);
  return *this;
}

// A null `other` empties the path.
PathRef &PathRef::operator=(PathRef const *other) {
  if (other != this) AssignElement(other ? other->element_ : nullptr, kAddReference, false);
  return *this;
}

// Tolerates a null pointer or null *path.
void PathRef::Destroy(PathRef **path) {
  if (!path || !*path) return;
  delete *path;
  *path = nullptr;
}

// The new element is retained before the old one is released, so assigning the element already
// held never drops its count to zero in between. kAdoptReference takes over a reference the caller
// already owns, such as FindOrCreateChild's result. `lockHeld` applies only to the release.
void PathRef::AssignElement(PathItemElement *element, PathItemRefAssignOp op, bool lockHeld) {
  if (element && op != kAdoptReference) element->Retain();
  if (element_) element_->Release(lockHeld);
  element_ = element;
}

// A null *out gets a new path sharing this element; another existing path is repointed; *out ==
// this is left as it is. Allocation failures become the returned error.
MgErr PathRef::ConvertToPath(PathRef **out) const {
  if (!out) return mgArgErr;
  try {
    if (!*out) {
      auto *fresh = new PathRef;
      fresh->AssignElement(element_, kAddReference, false);
      *out = fresh;
    } else if (*out != this) {
      (*out)->AssignElement(element_, kAddReference, false);
    }
    return mgNoErr;
  } catch (...) {
    return MgErrOfCurrentException(__FILE__, __LINE__);
  }
}

// --- queries -----------------------------------------------------------------

int32_t PathRef::Depth() const { return element_ ? element_->depth : 0; }

// An empty path, or a chain whose top sits in no slot, reports kNotAPathRoot.
void PathRef::RootIndex(int32_t *out) const {
  if (!out) return;
  if (!element_) {
    *out = kNotAPathRoot;
    return;
  }
  int32_t slot = SlotOf(TopOf(element_));
  *out = slot < 0 ? kNotAPathRoot : slot;
}

// kNotAPathRoot asks whether the path is empty. Otherwise the chain's top must be the slot's root
// itself or carry exactly its name.
bool PathRef::IsUnderRoot(int32_t rootIndex) const {
  if (rootIndex < 0 || rootIndex > kNullRoot) return false;
  if (rootIndex == kNotAPathRoot) return element_ == nullptr;
  PathItemElement *root = Paths().roots[rootIndex];
  if (!root || !element_) return false;
  PathItemElement *top = TopOf(element_);
  return top == root || NameEquals(top->name, root->name, kCompareExact);
}

// The element must be in use. Absolute and relative chains are sane even at depth 0; a UNC chain
// needs at least one component below its root; a null-root chain or an unknown top never is.
bool PathRef::IsSane() const {
  if (!element_ || element_->inUse == 0) return false;
  int32_t slot = SlotOf(TopOf(element_));
  switch (slot) {
    case kAbsoluteRoot:
    case kRelativeRoot:
      return true;
    case kUNCRoot:
      return element_->depth >= 1;
    case kNullRoot:
      return false;
    default:
      PathReport(__FILE__, __LINE__, kDebugLevel2, "Need to add sanity checking for other types");
      return false;
  }
}

// A negative index counts from the end: with depth 3, -1 gives position 2 (the last element) and
// -3 gives position 0. The walk starts at the last element as level depth-1 and steps to parents
// until it reaches `position`.
MgErr PathRef::GetComponent(int32_t index, std::string *out) const {
  if (!out || !element_) return mgArgErr;
  int32_t depth = element_->depth;
  int32_t position = index < 0 ? depth + index : index;
  if (position < 0 || position >= depth) return mgArgErr;
  PathItemElement *e = element_;
  for (int32_t level = depth - 1; level > position; --level) e = e->parent;
  return StringUtils::AssignNoThrow(out, e->name);
}

// A root element has no parent, so the parent of a root-only path is empty.
PathRef PathRef::Parent() const {
  PathRef parent;
  if (element_ && element_->parent) parent.AssignElement(element_->parent, kAddReference, false);
  return parent;
}

// Mode 1 frees this element's volatile or expired items under the path mutex.
int32_t PathRef::PurgeCache() {
  if (!element_) return 0;
  PathLock lock(Paths().pathMutex);
  return element_->PurgeCache(1);
}

// --- names -------------------------------------------------------------------

int32_t PathRef::NameCompare(std::string const &a, std::string const &b, ComparePolicy policy) {
  // Policies outside 0..3 are reported but still compared case-insensitively, as are 0, 2 and 3.
  if (policy < 0 || policy > 3)
    PathReport(__FILE__, __LINE__, kDebugLevel2, "Unexpected PathRef::ComparePolicy");
  if (policy == kCompareExact) {
    int c = a.compare(b);
    // Normalises std::string::compare to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return StringUtils::CaseInsensitiveCompare(a, b);
}

bool PathRef::NameEquals(std::string const &a, std::string const &b, ComparePolicy policy) {
  return NameCompare(a, b, policy) == 0;
}

char const *PathRef::DisplayFormat() { return "pathref_display"; }
char const *PathRef::CommandLineFormat() { return "pathref_commandline"; }

// --- text ----------------------------------------------------------------------

MgErr PathRef::AppendNoThrow(std::string const &name) {
  // "." never changes the path, even when it is empty.
  if (name == ".") return mgNoErr;
  int32_t root = kNotAPathRoot;
  RootIndex(&root);
  // Appending below the null root drops the path and fails.
  if (element_ && root == kNullRoot) {
    AssignElement(nullptr, kAddReference, false);
    return mgArgErr;
  }
  // "" or ".." cancels a named last component: relative "a" plus ".." gives the relative root. An
  // element with an empty name is itself an up-level, so ".." after it, or at a root, falls
  // through and adds another.
  if ((name.empty() || name == "..") && element_ && element_->parent && !element_->name.empty()) {
    AssignElement(element_->parent, kAddReference, false);
    return mgNoErr;
  }
  // An empty path cannot be appended to.
  if (!element_) return mgArgErr;
  // ".." is stored as an empty name, which the writers emit as an up-level.
  PathItemElement *child = element_->FindOrCreateChild(name == ".." ? std::string() : name);
  if (!child) return mFullErr;
  // Adopts the one reference FindOrCreateChild hands the caller.
  AssignElement(child, kAdoptReference, false);
  return mgNoErr;
}

// Errors returned and exceptions thrown are handled alike: the path is emptied before VXExcept is
// thrown.
void PathRef::Append(StringType name) {
  MgErr err;
  try {
    err = AppendNoThrow(name);
  } catch (...) {
    err = MgErrOfCurrentException(__FILE__, __LINE__);
  }
  if (err != mgNoErr) {
    AssignElement(nullptr, kAddReference, false);
    ThrowVXExcept(err, kAppendText, __FILE__, __LINE__);
  }
}

// The buffer is made on first use and reused, so the returned reference shows only the latest
// conversion. On failure it is cleared before the throw.
std::string &PathRef::ToString(char const *format) {
  if (!text_) {
    text_ = new (std::nothrow) std::string;
    if (!text_) ThrowVXExcept(mFullErr, kToStringText, __FILE__, __LINE__);
  }
  MgErr err = ToStringNoThrow(text_, format);
  if (err != mgNoErr) {
    text_->clear();
    ThrowVXExcept(err, kToStringText, __FILE__, __LINE__);
  }
  return *text_;
}

MgErr PathRef::ToStringNoThrow(std::string *out, char const *format) const {
  if (!out || !format) return mgArgErr;
  for (FormatEntry const &entry : kFormats) {
    if (std::strcmp(entry.name, format) != 0) continue;
    // Command-line text needs a sane path with at least one component; root-only and empty paths
    // are refused.
    if (entry.writer == kWriterWin && std::strcmp(format, "pathref_commandline") == 0 &&
        (!element_ || element_->depth == 0 || !IsSane()))
      return mgArgErr;
    return ToStringNoThrowCore(out, format, entry.cacheKey, entry.writer);
  }
  return kUnknownFormatErr;
}

// Only this element's own cache is consulted (mode 1). The lock covers just the lookup and is
// released before the text is built.
MgErr PathRef::ToStringNoThrowCore(std::string *out, char const *, char const *cacheKey, int32_t writer) const {
  try {
    bool caching = element_ && TextCachingOn();
    if (caching) {
      PathLock lock(Paths().pathMutex);
      PathRef::CachedItem *item = element_->FindCachedItem(cacheKey, "CachedPathString", 1);
      if (item) {
        *out = static_cast<CachedPathString *>(item)->Text();
        return mgNoErr;
      }
    }

    PathTextFormatWin win;
    PathTextFormatUNIX unix;
    PathTextFormatPlatformIndependent independent;
    // All three writers are constructed; only the one `writer` names is used.
    PathTextFormat &w = writer == kWriterWin ? static_cast<PathTextFormat &>(win)
                        : writer == kWriterUnix ? static_cast<PathTextFormat &>(unix)
                                                : static_cast<PathTextFormat &>(independent);
    int32_t root = kNotAPathRoot;
    RootIndex(&root);
    int32_t count = Depth();
    std::string scratch;
    // The root decides the prefix. An empty path yields "" and success. Any other top, the null
    // root included, throws; the catch below turns that into the returned error.
    switch (root) {
      case kAbsoluteRoot:
        w.BeginAbsolute(*out, count);
        break;
      case kRelativeRoot:
        w.BeginRelative(*out, count);
        break;
      case kUNCRoot:
        w.BeginUNC(*out, scratch, count);
        break;
      default:
        out->clear();
        if (!element_) return mgNoErr;
        ThrowVXExcept(mgArgErr, kToStringCoreText, __FILE__, __LINE__);
    }
    // Filled from the last element upward, so chain[0] is the first component below the root: for
    // relative "a/b", chain is {a, b}.
    std::vector<PathItemElement const *> chain(static_cast<size_t>(count));
    PathItemElement const *e = element_;
    for (int32_t j = count - 1; j >= 0; --j, e = e->parent) chain[static_cast<size_t>(j)] = e;
    for (int32_t j = 0; j < count; ++j) {
      std::string const &name = chain[static_cast<size_t>(j)]->name;
      if (!name.empty())
        w.AppendName(*out, name, j);
      else
        w.AppendUpLevel(*out, j, count);
      // A separator goes between components and Finish after the last only; with count 0, neither
      // is called.
      if (j + 1 < count)
        w.AppendSeparator(*out);
      else
        w.Finish(*out, count);
    }

    // The text is cached without expiry. If the store fails, the item is deleted and that error is
    // returned while *out still holds the text.
    if (caching) {
      auto *item = new CachedPathString;
      item->Set(kNeverExpires, *out);
      MgErr err = element_->StoreCachedItem(cacheKey, item);
      if (err != mgNoErr) delete item;
      return err;
    }
    return mgNoErr;
  } catch (...) {
    return MgErrOfCurrentException(__FILE__, __LINE__);
  }
}

namespace {

// Reads `text` with one reader into `path`: 0 when the result is sane.
FUNDO_NODISCARD MgErr ReadWith(WidePathFormat::PathFormatReader const &reader, PathRef &path) {
  try {
    // Reader kinds 0, 1 and 2 pick the absolute, relative and UNC roots. Any other kind leaves the
    // path empty, so the first Append throws.
    static constexpr int32_t kRootOfKind[] = {PathRef::kAbsoluteRoot, PathRef::kRelativeRoot, PathRef::kUNCRoot};
    int32_t kind = reader.Kind();
    path = PathRef(kind >= 0 && kind <= 2 ? kRootOfKind[kind] : PathRef::kNotAPathRoot);
    std::string component;
    // Unix "/usr/bin" yields "usr" at (1,3), then "bin" at (5,3); the next position, 9, is past
    // the text, so IsValid ends the loop.
    for (auto it = reader.Begin(); reader.IsValid(it.position, it.length); reader.Next(it.position, it.length)) {
      reader.Component(it.position, it.length, component);
      path.Append(component);
    }
    // Even without exceptions, the reading counts only if the result is sane; an absolute text
    // with no components is still sane.
    return path.IsSane() ? mgNoErr : mgArgErr;
  } catch (...) {
    return MgErrOfCurrentException(__FILE__, __LINE__);
  }
}

}  // namespace

MgErr PathRef::ReadText(std::string const &text, char const *format) {
  using namespace WidePathFormat;
  if (!format) return kUnknownFormatErr;
  // Each reading goes into a fresh PathRef, so a failed read leaves *this unchanged.
  auto readOne = [&](PathFormatReader const &reader) {
    PathRef result;
    MgErr err = ReadWith(reader, result);
    if (err == mgNoErr) *this = result;
    return err;
  };
  // The three Windows-style names all read with the Windows reader.
  if (!std::strcmp(format, "pathref_display") || !std::strcmp(format, "pathref_commandline") ||
      !std::strcmp(format, "pathref_dos"))
    return readOne(PathFormatReaderWin(&text));
  if (!std::strcmp(format, "pathref_platformindependent"))
    return readOne(PathFormatReaderPlatformIndependent(&text));
  if (!std::strcmp(format, "pathref_unix")) return readOne(PathFormatReaderUnix(&text));
  if (std::strcmp(format, "pathref_platformagnostic") != 0) return kUnknownFormatErr;

  // The guess: a leading "/" is UNIX, "X:\" is Windows; otherwise the reading
  // with the most components wins, the earlier reader on a tie.
  size_t colon = text.find(':');
  size_t backslash = text.find('\\');
  size_t slash = text.find('/');
  // "/x" is taken as UNIX without trying the others.
  if (slash == 0) return readOne(PathFormatReaderUnix(&text));
  // A colon directly followed by a backslash, with no slash before the colon, as in "C:\a/b", is
  // read as Windows.
  if (colon != std::string::npos && backslash != std::string::npos && colon + 1 == backslash &&
      (slash == std::string::npos || slash > colon))
    return readOne(PathFormatReaderWin(&text));

  PathFormatReaderWin win(&text);
  PathFormatReaderMac mac(&text);
  PathFormatReaderUnix unix(&text);
  PathFormatReader const *readers[] = {&win, &mac, &unix};
  PathRef best;
  bool found = false;
  MgErr winErr = mgNoErr;
  for (size_t i = 0; i < 3; ++i) {
    PathRef candidate;
    MgErr err = ReadWith(*readers[i], candidate);
    if (i == 0) winErr = err;
    if (err != mgNoErr) continue;
    // The comparison is strict, so on equal depth the earlier reader keeps the win; for "a:b", the
    // Mac reading's two components beat the Unix reading's one.
    if (!found || candidate.Depth() > best.Depth()) {
      best = candidate;
      found = true;
    }
  }
  // When no reader yields a sane path, the Windows reader's error is reported.
  if (!found) return winErr;
  *this = best;
  return mgNoErr;
}

// --- the path module ----------------------------------------------------------

FUNDO_NODISCARD MgErr PathModuleStart() {
  PathState &s = Paths();
  // Every later call returns the first call's result, failure included, until PathModuleStop
  // resets it.
  if (s.moduleStarted) return s.moduleResult;
  s.moduleStarted = true;
  s.moduleResult = [&]() -> MgErr {
    // The mutex and storage come first; root creation needs the storage.
    MgErr err = ThMutexCreate(&s.pathMutex, "PathRef");
    if (err) return err;
    err = PathItemStorage::Start();
    if (err) return err;
    static char const *const kRootNames[] = {"[absolute]", "[relative]", "[unc]", "[NULL]"};
    static constexpr int32_t kRootSlotOf[] = {PathRef::kAbsoluteRoot, PathRef::kRelativeRoot, PathRef::kUNCRoot,
                                              PathRef::kNullRoot};
    PathItemElement *made[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
      made[i] = PathItemStorage::CreateElement(kRootNames[i], PathNameHash(kRootNames[i]), nullptr, 0);
      if (!made[i]) {
        // Only the roots made so far are released; the mutex and storage stay started.
        for (int32_t j = 0; j < i; ++j) made[j]->Release(false);
        return mFullErr;
      }
    }
    // Roots go to slots 0, 1, 2 and 4; slot 3 is set null.
    for (int32_t i = 0; i < 4; ++i) PathItemStorage::SetStandard(kRootSlotOf[i], made[i]);
    PathItemStorage::SetStandard(PathRef::kNotAPathRoot, nullptr);
    // The creation references are released only after all four roots are in their slots.
    for (PathItemElement *root : made) root->Release(false);
    return mgNoErr;
  }();
  return s.moduleResult;
}

void PathModuleStop() {
  PathState &s = Paths();
  if (!s.moduleStarted) return;
  // Storage is stopped only when its mutex or buffers exist.
  if (s.storageMutex || s.buffers) PathItemStorage::Stop();
  ThMutexDestroy(s.pathMutex);
  s.pathMutex = nullptr;
  // Clearing the flag and result lets the next PathModuleStart run again.
  s.moduleStarted = false;
  s.moduleResult = mgNoErr;
}
