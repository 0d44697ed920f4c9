// fundo/paths/FileManager.cpp - the path and file manager services and the
// file-system operations on paths.
#include "fundo/paths/FileManager.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/paths/internal/PathState.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/threads/ThMutex.h"
#include "oslayer/com.h"
#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/shelllink.h"

using fundo_internal::PathReport;

namespace {

// Set by the path manager's start and read through PathManagerStarted; until it is set,
// FileNameCharIndexAfter steps through names one byte at a time.
std::atomic<bool> g_pathManagerStarted{false};
// Made at file manager start and destroyed at its stop. ApplyUmask holds it while it reads the
// creation mask by swapping in 0 and then putting the old mask back.
ThMutex g_fileManagerLock = nullptr;

// The native text of the program's own file. GetApplicationPath fills it on its first call and
// sets the flag below; later calls reuse the text.
char g_applicationFile[kNativePathSize];
bool g_applicationFileFilled = false;

// ".lnk" compared without case.
bool EndsInLnk(char const *text, size_t length) {
  // The dot is checked on its own and only the three letters are compared without case. For
  // example, "a.LNK" (length 5) has '.' at index 1 and "LNK" matches "lnk".
  return length >= 4 && text[length - 4] == '.' && StrNCaseEqual(text + length - 3, "lnk", 3);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Exists(char const *path) { return oslayer::file::attributes(path) != oslayer::file::Attr::kInvalid; }

// Lists the tracked malloc and memory manager services as dependencies. Start sets the started
// flag before PathModuleStart, so name stepping switches to StrNextCharIndex from then on.
class PathManagerServiceObject final : public RefcountedServiceObject_T<PathManagerServiceObject> {
 public:
  char const *Name() override { return "PathManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(TrackedMallocFreeService());
    list->Add(MemoryManagerService());
  }
  FUNDO_NODISCARD MgErr DoStart() override {
    g_pathManagerStarted = true;
    return PathModuleStart();
  }
  FUNDO_NODISCARD MgErr DoStop() override {
    PathModuleStop();
    return mgNoErr;
  }
};

class FileManagerServiceObject final : public RefcountedServiceObject_T<FileManagerServiceObject> {
 public:
  char const *Name() override { return "FileManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(MemoryManagerService());
  }
  // Lists PathManagerService as a dependency. A failed lock creation still lets the start succeed,
  // with the lock left null.
  FUNDO_NODISCARD MgErr DoStart() override {
    // Critical-error dialogs do not exist here; a missing lock only means
    // the creation mask is read unguarded.
    if (ThMutexCreate(&g_fileManagerLock, "FileManager") != mgNoErr) g_fileManagerLock = nullptr;
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override {
    if (g_fileManagerLock) ThMutexDestroy(g_fileManagerLock);
    g_fileManagerLock = nullptr;
    return mgNoErr;
  }
};

}  // namespace

IServiceObject *PathManagerService() { return PathManagerServiceObject::Instance(); }
IServiceObject *FileManagerService() { return FileManagerServiceObject::Instance(); }

bool PathManagerStarted() { return g_pathManagerStarted.load(); }

// --- names -------------------------------------------------------------------

bool FileNameCaseEqual(ConstPStr a, ConstPStr b) { return PStrCaseEqual(a, b); }

// Before the path manager starts, every character counts as one byte. Afterwards, StrNextCharIndex
// may step over several bytes of one character.
int32_t FileNameCharIndexAfter(char const *text, int32_t index) {
  return PathManagerStarted() ? StrNextCharIndex(text, index) : index + 1;
}

// name is a Pascal string (length byte first). The result ORs kFileNameEndsInDot,
// kFileNameForbiddenChar and kFileNameReservedName, and is 0 for an acceptable name. A non-null
// bad must hold a NUL-terminated text with room for each forbidden character appended. For
// example, "a:b." returns ends-in-dot and forbidden-char, and appends ":" to bad.
int32_t FileNameCheck(ConstPStr name, char *bad) {
  int32_t length = name[0];
  char const *text = reinterpret_cast<char const *>(name + 1);
  int32_t result = (length > 0 && text[length - 1] == '.') ? kFileNameEndsInDot : 0;
  // The Pascal text has no terminator, so a NUL-terminated copy is made for StrNextCharIndex to
  // walk.
  std::string chars(text, static_cast<size_t>(length));
  for (int32_t i = 0; i < length; i = FileNameCharIndexAfter(chars.c_str(), i)) {
    // Only characters one byte wide are tested, so a byte inside a multi-byte character is never
    // taken for a forbidden one.
    bool singleByte = FileNameCharIndexAfter(chars.c_str(), i) == i + 1;
    // strchr also finds the terminator, so an embedded '\0' byte would match without the second
    // test.
    if (singleByte && std::strchr("\"*/:<>?\\|", text[i]) && text[i] != '\0') {
      result |= kFileNameForbiddenChar;
      if (bad) {
        size_t n = std::strlen(bad);
        bad[n] = text[i];
        bad[n + 1] = '\0';
      }
    }
  }
  // Device names as Pascal strings, with the first byte holding the length. They are compared
  // against the whole name without case, so "con" is reserved but "con.txt" is not.
  static unsigned char const *const kReserved[] = {
      reinterpret_cast<unsigned char const *>("\003AUX"), reinterpret_cast<unsigned char const *>("\006CLOCK$"),
      reinterpret_cast<unsigned char const *>("\003CON"), reinterpret_cast<unsigned char const *>("\003NUL"),
      reinterpret_cast<unsigned char const *>("\003PRN")};
  bool reserved = false;
  for (ConstPStr r : kReserved) reserved = reserved || FileNameCaseEqual(name, r);
  // Exactly four characters: COM or LPT in any case followed by a single digit, such as "lpt1".
  if (length == 4 && (StrNCaseEqual(text, "COM", 3) || StrNCaseEqual(text, "LPT", 3)) && text[3] >= '0' &&
      text[3] <= '9')
    reserved = true;
  if (reserved) result |= kFileNameReservedName;
  return result;
}

// True when some component ends in ".lnk", meaning the four characters are followed by a separator
// or the end. For example, "a.lnk/b" is true and "a.lnkx" is false.
bool HasShortcutComponent(char const *text) {
  size_t length = std::strlen(text);
  for (size_t i = 0; i + 4 <= length; ++i) {
    if (text[i] == '.' && StrNCaseEqual(text + i + 1, "lnk", 3) && (i + 4 == length || IsSeparator(text[i + 4])))
      return true;
  }
  return false;
}

// --- errors --------------------------------------------------------------------

FUNDO_NODISCARD MgErr MgErrFromLastError() {
  // Groups the OS layer's last error codes into MgErr kinds; any code not listed becomes mgIOErr.
  switch (oslayer::lasterror::get()) {
    case 2:
    case 3:
    case 21:
    case 53:
    case 267:
      return mgNotFoundErr;
    case 5:
    case 33:
      return mgAccessDeniedErr;
    case 8:
      return mFullErr;
    case 32:
      return mgFileInUseErr;
    case 39:
    case 112:
      return mgDiskFullErr;
    case 80:
    case 183:
      return mgExistsErr;
    case 87:
    case 123:
    case 158:
      return mgArgErr;
    case 206:
      return mgNameTooLongErr;
    default:
      return mgIOErr;
  }
}

// --- native text and the file system ----------------------------------------

FUNDO_NODISCARD MgErr PathToNativeText(Path path, char text[kNativePathSize], bool resolveShortcuts) {
  // A file-system path with at least one component is required; a bare root has no native text
  // here.
  if (!FIsFileSystemPath(path) || FDepth(path) < 1) return mgArgErr;
  int32_t root = PathRef::kNotAPathRoot;
  path->RootIndex(&root);
  if (root == PathRef::kUNCRoot) return mgNotFoundErr;  // no native form
  int32_t depth = path->Depth();
  // The native text is "/" followed by the components joined with '/'. count tracks its length:
  // components "C:", "dir", "f.txt" give "/C:/dir/f.txt", with count 3, then 7, then 13.
  std::string native = "/";
  std::string component;
  MgErr err = path->GetComponent(0, &component);
  if (err) return err;
  native += component;
  int32_t count = static_cast<int32_t>(component.size()) + 1;
  unsigned char pascal[256];
  // Component 0 is taken as it stands, without the name check; each later component must pass
  // FileNameCheck.
  for (int32_t i = 1; i < depth; ++i) {
    err = path->GetComponent(i, &component);
    if (err) return err;
    // Only a name over 255 characters fails to convert, and the next line refuses it.
    static_cast<void>(StringUtils::ToPStrNoThrow(component, pascal));
    if (component.size() > 255 || FileNameCheck(pascal, nullptr) != 0) return mgArgErr;
    count += 1 + static_cast<int32_t>(component.size());
    // count must stay below kNativePathSize so that the terminator still fits in text.
    if (count >= kNativePathSize) return mgNameTooLongErr;
    native += '/';
    native += component;
  }
  if (native.size() >= kNativePathSize) return mgNameTooLongErr;
  std::memcpy(text, native.c_str(), native.size() + 1);
  // Shortcut resolution rewrites text in place. When nothing resolves, text stays as built.
  if (resolveShortcuts && HasShortcutComponent(text)) ResolveShortcutsInPath(text);
  return mgNoErr;
}

// Returns 0 for nothing there or an error, 1 for a file, 2 for a folder. A path of depth 0 counts
// as a folder. A sharing violation counts as a file, because something occupies the name.
int32_t FileKind(Path path) {
  if (!FIsFileSystemPath(path)) return 0;
  if (FDepth(path) == 0) return 2;
  char native[kNativePathSize];
  if (PathToNativeText(path, native, true) != mgNoErr) return 0;
  uint32_t attributes = oslayer::file::attributes(native);
  if (attributes == oslayer::file::Attr::kInvalid)
    return oslayer::lasterror::get() == oslayer::file::Error::kSharingViolation ? 1 : 0;
  return (attributes & oslayer::file::Attr::kDirectory) ? 2 : 1;
}

// The OS call only exchanges the mask, so it is read by setting 0 and then restored. The lock
// keeps another thread from reading the 0 in between. For example, 0777 with a mask of 022 gives
// 0755.
int32_t ApplyUmask(int32_t mode) {
  ThMutexLock(g_fileManagerLock);
  uint32_t mask = oslayer::file::exchangeCreationMask(0);
  oslayer::file::exchangeCreationMask(mask);
  ThMutexUnlock(g_fileManagerLock);
  return mode & ~static_cast<int32_t>(mask);
}

FUNDO_NODISCARD MgErr CreateDirectoryAt(Path path, int32_t) {
  // The path's cached state is purged before anything else, since the file system is about to
  // change under it.
  if (path) path->PurgeCache();
  if (!FIsFileSystemPath(path)) return mgArgErr;
  unsigned char last[256];
  MgErr err = FPathLastComponent(path, last);
  if (err) return err;
  if (last[0] == 0 || FileNameCheck(last, nullptr) != 0) return mgArgErr;
  char native[kNativePathSize];
  err = PathToNativeText(path, native, true);
  if (err) return err;
  return oslayer::file::createFolder(native) == 0 ? mgNoErr : MgErrFromLastError();
}

// Recursive. An existing folder succeeds, and a file in the way fails. Otherwise the parent tree
// is made first and then this folder; the recursion stops at a folder that exists, a root counting
// as one.
FUNDO_NODISCARD MgErr CreateDirectoryTree(Path path) {
  if (!FIsFileSystemPath(path)) return mgArgErr;
  switch (FileKind(path)) {
    case 2:
      return mgNoErr;
    case 1:
      return mgGenericErr;  // a file stands where the folder must go
    default:
      break;
  }
  return FUNDO_ENTRY_POINT({
    Path parent = nullptr;
    MgErr err = path->ConvertToPath(&parent);
    if (!err) err = FParentPath(parent, &parent);
    if (!err) err = CreateDirectoryTree(parent);
    FDestroyPath(&parent);
    if (err) return err;
    return CreateDirectoryAt(path, ApplyUmask(0777));
  });
}

// --- the application's own file --------------------------------------------

uint32_t GetApplicationFileText(char *buffer, int32_t size) {
  // Always returns 0, so callers read the result from buffer. The report only checks that a dot
  // sits four characters from the end.
  if (!buffer || size <= 0) return 0;
  GetModuleFilePath(MGModuleHandle(), buffer, static_cast<uint32_t>(size));
  size_t length = std::strlen(buffer);
  if (length < 4 || buffer[length - 4] != '.')
    PathReport(__FILE__, __LINE__, kDebugSerious, "app name should end in .EXE: \"", buffer, "\"");
  return 0;
}

FUNDO_NODISCARD MgErr GetApplicationPath(Path out) {
  if (!out) return mgArgErr;
  // The text is filled only on the first call; it is the same for the life of the process.
  if (!g_applicationFileFilled) {
    MGAppInterface *app = MGApp();
    if (app && app->AppQuery16() != 0) app->AppQuery17();
    GetApplicationFileText(g_applicationFile, kNativePathSize);
    g_applicationFileFilled = true;
  }
  return FUNDO_ENTRY_POINT({
    // The program's file is a native text: read in the UNIX form.
    PathRef read(std::string(g_applicationFile), "pathref_unix");
    return read.ConvertToPath(&out);
  });
}

// Replaces out first with the program's path and then with that path's parent.
void GetApplicationFolder(Path out) {
  // The program's file always lies in a folder; were there none, out keeps the
  // program's path, the nearest answer this void entry can give.
  if (GetApplicationPath(out) == mgNoErr) static_cast<void>(FParentPath(out, &out));
}

// --- shortcuts -----------------------------------------------------------------

bool ResolveInApartment(ShortcutRequest *request) {
  // With initializeCom set, this call makes and ends COM on its own thread. request->path is
  // overwritten only when the link resolves to a non-empty target that fits.
  if (request->initializeCom) {
    int32_t hr = oslayer::com::initialize();
    if (hr < 0) {
      PathReport(__FILE__, __LINE__, kDebugSerious, "Failed to initialize COM in ResolveInApartment. Error Code: ",
                 DbgFmtHex(hr));
      return false;
    }
  }
  bool resolved = false;
  oslayer::shelllink::Link link;
  if (link.load(request->path) && link.resolve() && !link.path().empty() &&
      link.path().size() < static_cast<size_t>(kNativePathSize)) {
    std::memcpy(request->path, link.path().c_str(), link.path().size() + 1);
    resolved = true;
  }
  if (request->initializeCom) oslayer::com::uninitialize();
  return resolved;
}

// A name ending in ".lnk" is resolved directly. Otherwise, a name that exists (when longer than
// three characters) is no shortcut, and name+".lnk" is tried instead, with the name restored if
// that does not exist. existence lets a caller skip the check.
bool Win32ResolveShortCut(char path[kNativePathSize], int32_t existence) {
  size_t length = std::strlen(path);
  if (length > 3 && EndsInLnk(path, length)) {
    // a shortcut by name
  } else {
    if (length > 3) {
      bool exists = existence == kExistenceUnknown ? Exists(path) : existence == kExists;
      if (exists) return false;
    }
    // Four characters plus the terminator must fit after the name.
    if (length + 4 >= static_cast<size_t>(kNativePathSize)) return false;
    std::memcpy(path + length, ".lnk", 5);
    if (!Exists(path)) {
      path[length] = '\0';
      return false;
    }
  }

  int32_t hr = oslayer::com::initialize();
  // This thread's COM mode differs from the one asked for. join waits, so request and path stay
  // valid while the helper uses them.
  if (hr == oslayer::com::kChangedMode) {
    // This thread's apartment cannot hold the link object: resolve on a
    // helper thread that makes its own.
    ShortcutRequest request{path, true};
    bool result = false;
    try {
      std::thread helper([&] { result = ResolveInApartment(&request); });
      helper.join();
    } catch (std::system_error const &e) {
      PathReport(__FILE__, __LINE__, kDebugSerious, "Failed to create ResolveInApartment thread. Error Code: ",
                 static_cast<int32_t>(e.code().value()));
      return false;
    }
    return result;
  }
  // kOk means this call was the one that started COM, and kFalse means COM was already started.
  // The uninitialize below balances either.
  if (hr == oslayer::com::kOk)
    PathReport(__FILE__, __LINE__, kDebugLevel2, "Win32ResolveShortCut called from thread that wasn't CoInitialized().");
  else if (hr != oslayer::com::kFalse) {
    PathReport(__FILE__, __LINE__, kDebugSerious, "CoInitialize failed. Error Code: ", DbgFmtHex(hr));
    return false;
  }
  ShortcutRequest request{path, false};
  bool result = ResolveInApartment(&request);
  oslayer::com::uninitialize();
  return result;
}

bool ResolveShortcutsInPath(char path[kNativePathSize]) {
  std::string copy(path);
  bool any = false;
  char name[kNativePathSize];
  for (size_t at = 0; at < copy.size(); ++at) {
    if (!IsSeparator(copy[at]) || at == 0) continue;
    if (at > static_cast<size_t>(kNativePathSize - 1)) break;
    std::memcpy(name, copy.data(), at);
    name[at] = '\0';
    if (!Win32ResolveShortCut(name, kExistenceUnknown)) continue;
    std::string target(name);
    // A trailing separator is dropped so the rest, which starts with one, does not double it.
    if (!target.empty() && IsSeparator(target.back())) target.pop_back();
    copy = target + copy.substr(at);
    at = target.size();
    any = true;
  }
  if (copy.size() < static_cast<size_t>(kNativePathSize)) {
    std::memcpy(name, copy.c_str(), copy.size() + 1);
    if (Win32ResolveShortCut(name, kExistenceUnknown)) {
      copy = name;
      any = true;
    }
  }
  if (!any || copy.size() > static_cast<size_t>(kNativePathSize - 1)) return false;
  std::memcpy(path, copy.c_str(), copy.size() + 1);
  return true;
}

// --- list helpers ------------------------------------------------------------

int32_t PStrListSize(void const *block) {
  // The layout is an int32 count followed by that many Pascal strings. For count 2 with "ab" and
  // "c", the size is 4+3+2=9.
  auto const *bytes = static_cast<unsigned char const *>(block);
  int32_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  int32_t size = sizeof count;
  for (int32_t i = 0; i < count; ++i) size += 1 + bytes[size];
  return size;
}

// The layout is an int32 count followed by that many UHandle entries. newCount 0 frees the whole
// list and sets *list to null.
FUNDO_NODISCARD MgErr ResizeHandleList(UHandle *list, int32_t newCount) {
  if (!list) return mgArgErr;
  if (newCount < 0) return mgArgErr;
  int32_t oldCount = 0;
  if (*list) std::memcpy(&oldCount, **list, sizeof oldCount);
  auto slotAt = [&](int32_t i) { return **list + sizeof(int32_t) + static_cast<size_t>(i) * sizeof(UHandle); };
  // Entries past newCount are disposed from the last one down before the block shrinks, while
  // their slots can still be read.
  for (int32_t i = oldCount - 1; i >= newCount; --i) {
    UHandle entry = nullptr;
    std::memcpy(&entry, slotAt(i), sizeof entry);
    DSDisposeHandle(entry);
  }
  if (newCount == 0) {
    DSDisposeHandle(*list);
    *list = nullptr;
    return mgNoErr;
  }
  // Entries are handles, so a slot holds a pointer here; new slots come cleared.
  uint32_t size = static_cast<uint32_t>(sizeof(int32_t) + static_cast<size_t>(newCount) * sizeof(UHandle));
  if (MgErr err = DSSetHSzOrNewHClr(list, size)) return err;
  std::memcpy(**list, &newCount, sizeof newCount);
  return mgNoErr;
}
