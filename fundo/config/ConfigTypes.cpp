// fundo/config/ConfigTypes.cpp - the type registry and the sixteen core token types.
#include "fundo/config/ConfigTypes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include "fundo/debug/VXExcept.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/paths/PathRef.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/strings/StringUtils.h"
#include "fundo/threads/ThMutex.h"

namespace {

using Registry = std::map<int32_t, _ConfigTypeFuncs>;

// Null until GetConfigTypeRegistry constructs the map inside g_registryStorage.
// DestroyConfigTypeRegistry only clears the entries and leaves the map object in place.
Registry *g_registry = nullptr;
// Raw storage, aligned for the map, in which the registry is built on first use.
alignas(Registry) unsigned char g_registryStorage[sizeof(Registry)];
// The handle Locked checks first. While it is null, every registry operation except
// DestroyConfigTypeRegistry returns mgGenericErr without touching the map.
ThMutex g_registryMutex = nullptr;

constexpr char kQuote = '"';

// Wraps the text in double quotes as it stands; embedded quotes are not escaped.
std::string Quoted(std::string const &s) { return kQuote + s + kQuote; }

// A null handle or a size above UINT32_MAX yields 22 before any allocation. Any failure of
// DSSetHandleSize is also reported as 22.
FUNDO_NODISCARD MgErr Resize(UHandle handle, size_t size) {
  if (!handle || size > UINT32_MAX) return mgCfgNoMemoryErr;
  return DSSetHandleSize(handle, static_cast<uint32_t>(size)) == mgNoErr ? mgNoErr : mgCfgNoMemoryErr;
}

// Reads the leading int32 count with memcpy, so the handle's data need not be aligned. A null
// handle or a null master pointer counts as 0.
int32_t CountOf(UHandle handle) {
  int32_t count = 0;
  if (handle && *handle) std::memcpy(&count, *handle, sizeof count);
  return count;
}

// Precondition: the handle already holds at least four bytes.
void SetCount(UHandle handle, int32_t count) { std::memcpy(*handle, &count, sizeof count); }

// A null path gives empty text. A failed conversion is thrown as a VXExcept carrying the
// conversion's error code.
std::string DisplayText(PathRef const *path) {
  if (!path) return std::string();
  std::string text;
  MgErr err = path->ToStringNoThrow(&text, PathRef::DisplayFormat());
  if (err) ThrowVXExcept(err, "display text", __FILE__, __LINE__);
  return text;
}

// A path from its display text; 22 for memory, 21 for anything else.
FUNDO_NODISCARD MgErr PathFromDisplay(std::string const &text, PathRef &out) {
  try {
    out = PathRef(text, PathRef::DisplayFormat());
    return mgNoErr;
  } catch (std::bad_alloc const &) {
    return mgCfgNoMemoryErr;
  } catch (VXExcept const &e) {
    return e.ErrorCode() == mFullErr ? mgCfgNoMemoryErr : mgCfgParseErr;
  }
}

// When Split produces no pieces, one empty string is added, so the result is never an empty
// vector.
std::vector<std::string> SplitKeepingEmpty(std::string const &text) {
  std::vector<std::string> pieces;
  StringUtils::Split(text, ";", pieces, 0);
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

// Backslashes doubled, then ';' escaped.
std::string EscapeList(std::string const &s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == ';') out += "\\;";
    else out += c;
  }
  return out;
}

// The strings of an escaped list; the escaping backslashes counted.
std::vector<std::string> UnescapeList(std::string const &text, size_t *escapes) {
  std::vector<std::string> out;
  std::string current;
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      current += text[++i];
      ++count;
    } else if (c == ';') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!text.empty()) out.push_back(current);
  if (escapes) *escapes = count;
  return out;
}

// The first byte is the length; a null pointer gives an empty string.
std::string PStrText(ConstPStr p) { return p ? std::string(reinterpret_cast<char const *>(p + 1), p[0]) : std::string(); }

// Pascal strings back to back after a signed 32-bit count.
std::vector<std::string> PStrList(UHandle handle) {
  std::vector<std::string> out;
  int32_t count = CountOf(handle);
  if (count <= 0) return out;
  size_t size = DSGetHandleSize(handle);
  size_t at = sizeof(int32_t);
  for (int32_t i = 0; i < count && at < size; ++i) {
    size_t length = (*handle)[at];
    if (at + 1 + length > size) break;
    out.emplace_back(reinterpret_cast<char const *>(*handle + at + 1), length);
    at += 1 + length;
  }
  return out;
}

// The caller supplies size, the total byte count: 4 for the count plus 1 + length per string.
// Every string is checked against the one-byte length limit before the handle is resized, so a
// rejected list leaves the handle untouched.
FUNDO_NODISCARD MgErr StorePStrList(UHandle handle, std::vector<std::string> const &strings, size_t size) {
  for (std::string const &s : strings)
    if (s.size() > 255) return mgCfgParseErr;
  if (MgErr err = Resize(handle, size)) return err;
  SetCount(handle, static_cast<int32_t>(strings.size()));
  size_t at = sizeof(int32_t);
  for (std::string const &s : strings) {
    (*handle)[at] = static_cast<uint8_t>(s.size());
    std::memcpy(*handle + at + 1, s.data(), s.size());
    at += 1 + s.size();
  }
  return mgNoErr;
}

// A decimal number as sscanf("%ld") reads one: leading white space, a sign,
// digits; the rest ignored. Outside 32 bits it does not parse.
bool ReadInt32(char const *text, char const **end, int32_t *out) {
  errno = 0;
  char *stop = nullptr;
  long long v = std::strtoll(text, &stop, 10);
  if (stop == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  if (end) *end = stop;
  *out = static_cast<int32_t>(v);
  return true;
}

// --- readers and writers ---------------------------------------------------

FUNDO_NODISCARD MgErr ReadNStr(std::string const &text, void *value) {
  *static_cast<std::string *>(value) = text;
  return mgNoErr;
}
// The quotes are added here; the matching reader takes its text as given.
FUNDO_NODISCARD MgErr WriteNStr(void const *value, std::string *text) {
  *text = Quoted(*static_cast<std::string const *>(value));
  return mgNoErr;
}

// Replaces the whole vector. ReadENSV, by contrast, appends to whatever the vector already holds.
FUNDO_NODISCARD MgErr ReadNStV(std::string const &text, void *value) {
  *static_cast<std::vector<std::string> *>(value) = SplitKeepingEmpty(text);
  return mgNoErr;
}
FUNDO_NODISCARD MgErr WriteNStV(void const *value, std::string *text) {
  std::string joined;
  StringUtils::Join(*static_cast<std::vector<std::string> const *>(value), ";", joined);
  *text = Quoted(joined);
  return mgNoErr;
}

// Appends the unescaped strings after the existing elements; the vector is not cleared first.
FUNDO_NODISCARD MgErr ReadENSV(std::string const &text, void *value) {
  auto *out = static_cast<std::vector<std::string> *>(value);
  for (std::string &s : UnescapeList(text, nullptr)) out->push_back(std::move(s));
  return mgNoErr;
}
// Example: {"a;b", "c"} is written as "a\;b;c", with the surrounding quotes.
FUNDO_NODISCARD MgErr WriteENSV(void const *value, std::string *text) {
  std::string joined;
  bool first = true;
  for (std::string const &s : *static_cast<std::vector<std::string> const *>(value)) {
    if (!first) joined += ';';
    joined += EscapeList(s);
    first = false;
  }
  *text = Quoted(joined);
  return mgNoErr;
}

// The value is a handle resized to 1 + length bytes. Text over 255 bytes is refused before the
// handle changes.
FUNDO_NODISCARD MgErr ReadPStr(std::string const &text, void *value) {
  if (text.size() > 255) return mgCfgParseErr;
  auto handle = static_cast<UHandle>(value);
  if (MgErr err = Resize(handle, text.size() + 1)) return err;
  (*handle)[0] = static_cast<uint8_t>(text.size());
  std::memcpy(*handle + 1, text.data(), text.size());
  return mgNoErr;
}
// A null handle or a null master pointer writes "" (two quote characters).
FUNDO_NODISCARD MgErr WritePStr(void const *value, std::string *text) {
  auto handle = static_cast<UHandle>(const_cast<void *>(value));
  *text = Quoted(handle && *handle ? PStrText(*handle) : std::string());
  return mgNoErr;
}

// Case-insensitive and exact: "YES" stores 1, while "1" or " true" is a parse error. The result is
// stored as an int32, not a bool.
FUNDO_NODISCARD MgErr ReadBool(std::string const &text, void *value) {
  std::string lower = text;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int32_t result;
  if (lower == "true" || lower == "yes" || lower == "on")
    result = 1;
  else if (lower == "false" || lower == "no" || lower == "off")
    result = 0;
  else
    return mgCfgParseErr;
  *static_cast<int32_t *>(value) = result;
  return mgNoErr;
}
// Any nonzero int32 is written as True; the text is not quoted.
FUNDO_NODISCARD MgErr WriteBool(void const *value, std::string *text) {
  *text = *static_cast<int32_t const *>(value) ? "True" : "False";
  return mgNoErr;
}

FUNDO_NODISCARD MgErr ReadI32(std::string const &text, void *value) {
  int32_t v = 0;
  if (!ReadInt32(text.c_str(), nullptr, &v)) return mgCfgParseErr;
  *static_cast<int32_t *>(value) = v;
  return mgNoErr;
}
FUNDO_NODISCARD MgErr WriteI32(void const *value, std::string *text) {
  *text = std::to_string(*static_cast<int32_t const *>(value));
  return mgNoErr;
}

// sscanf ignores anything after the number, so "2.5kg" stores 2.5. Only text with no leading
// number fails.
FUNDO_NODISCARD MgErr ReadF32(std::string const &text, void *value) {
  float v = 0;
  if (std::sscanf(text.c_str(), "%f", &v) != 1) return mgCfgParseErr;
  *static_cast<float *>(value) = v;
  return mgNoErr;
}
// "%f" always prints six decimals: 1.5 becomes 1.500000, and 1e-7 becomes 0.000000. The largest
// float prints 47 characters with its sign, which fits in 64.
FUNDO_NODISCARD MgErr WriteF32(void const *value, std::string *text) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(*static_cast<float const *>(value)));
  *text = buffer;
  return mgNoErr;
}

// The value is a Path to fill. An out-of-memory result from ConvertToPath becomes 22; any other
// error is passed on unchanged.
FUNDO_NODISCARD MgErr ReadPath(std::string const &text, void *value) {
  auto *out = static_cast<Path *>(value);
  PathRef read;
  if (MgErr err = PathFromDisplay(text, read)) return err;
  MgErr err = read.ConvertToPath(out);
  return err == mFullErr ? mgCfgNoMemoryErr : err;
}
// The value is read as a PathRef. WritePthp instead takes a pointer to a Path, even though both
// types share ReadPath. Neither writer quotes its output.
FUNDO_NODISCARD MgErr WritePath(void const *value, std::string *text) {
  *text = DisplayText(static_cast<PathRef const *>(value));
  return mgNoErr;
}
FUNDO_NODISCARD MgErr WritePthp(void const *value, std::string *text) {
  auto const *path = static_cast<Path const *>(value);
  *text = DisplayText(path ? *path : nullptr);
  return mgNoErr;
}

// The handle layout is an int32 count followed by that many Path values. Spaces and ';' between
// entries are skipped, so " a; ;b" yields two paths.
FUNDO_NODISCARD MgErr ReadPLst(std::string const &text, void *value) {
  auto handle = static_cast<UHandle>(value);
  std::vector<Path> made;
  // Undoes a partial read: destroys every Path made so far and shrinks the handle to a zero count,
  // so no converted path is left without an owner.
  auto fail = [&](MgErr err) {
    for (Path &p : made) FDestroyPath(&p);
    if (Resize(handle, sizeof(int32_t)) == mgNoErr) SetCount(handle, 0);
    return err;
  };
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ';')) ++at;
    if (at >= text.size()) break;
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    PathRef path;
    if (MgErr err = PathFromDisplay(text.substr(at, end - at), path)) return fail(err);
    Path heap = nullptr;
    if (path.ConvertToPath(&heap) != mgNoErr) return fail(mgCfgNoMemoryErr);
    made.push_back(heap);
    at = end;
  }
  // The handle is resized only after every piece has converted, so a parse failure never leaves a
  // partly filled list.
  if (Resize(handle, sizeof(int32_t) + made.size() * sizeof(Path)) != mgNoErr) return fail(mgCfgNoMemoryErr);
  SetCount(handle, static_cast<int32_t>(made.size()));
  std::memcpy(*handle + sizeof(int32_t), made.data(), made.size() * sizeof(Path));
  return mgNoErr;
}
// Each Path is copied out with memcpy because the array starts four bytes into the handle.
FUNDO_NODISCARD MgErr WritePLst(void const *value, std::string *text) {
  auto handle = static_cast<UHandle>(const_cast<void *>(value));
  int32_t count = CountOf(handle);
  std::string joined;
  for (int32_t i = 0; i < count; ++i) {
    Path p = nullptr;
    std::memcpy(&p, *handle + sizeof(int32_t) + static_cast<size_t>(i) * sizeof(Path), sizeof p);
    if (i) joined += ';';
    joined += DisplayText(p);
  }
  *text = Quoted(joined);
  return mgNoErr;
}

// Empty text stores a zero count instead of the single empty string that SplitKeepingEmpty would
// give.
FUNDO_NODISCARD MgErr ReadCPSt(std::string const &text, void *value) {
  auto handle = static_cast<UHandle>(value);
  if (text.empty()) {
    if (MgErr err = Resize(handle, sizeof(int32_t))) return err;
    SetCount(handle, 0);
    return mgNoErr;
  }
  // With n pieces, the piece bytes total size - (n - 1). Adding n length bytes and the 4-byte
  // count gives size + 5. Example: "ab;c" needs 4 + (1+2) + (1+1) = 9 = 4 + 5.
  return StorePStrList(handle, SplitKeepingEmpty(text), text.size() + 5);
}
FUNDO_NODISCARD MgErr WriteCPSt(void const *value, std::string *text) {
  std::string joined;
  StringUtils::Join(PStrList(static_cast<UHandle>(const_cast<void *>(value))), ";", joined);
  *text = Quoted(joined);
  return mgNoErr;
}

FUNDO_NODISCARD MgErr ReadECPS(std::string const &text, void *value) {
  auto handle = static_cast<UHandle>(value);
  size_t escapes = 0;
  std::vector<std::string> strings = UnescapeList(text, &escapes);
  if (strings.empty()) {
    if (MgErr err = Resize(handle, sizeof(int32_t))) return err;
    SetCount(handle, 0);
    return mgNoErr;
  }
  // The same sum, less one byte per escaping backslash. Example: a\;b;c (6 bytes, 1 escape) stores
  // "a;b" and "c" in 4 + 4 + 2 = 10 = 6 - 1 + 5 bytes.
  return StorePStrList(handle, strings, text.size() - escapes + 5);
}
FUNDO_NODISCARD MgErr WriteECPS(void const *value, std::string *text) {
  std::string joined;
  bool first = true;
  for (std::string const &s : PStrList(static_cast<UHandle>(const_cast<void *>(value)))) {
    if (!first) joined += ';';
    joined += EscapeList(s);
    first = false;
  }
  *text = Quoted(joined);
  return mgNoErr;
}

// Spaces and ';' separate numbers, so "1; 2;;-3" and "1 2" both parse. Any other character between
// numbers, as in "1x", fails.
FUNDO_NODISCARD MgErr ReadI32L(std::string const &text, void *value) {
  auto handle = static_cast<UHandle>(value);
  std::vector<int32_t> numbers;
  char const *p = text.c_str();
  char const *end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == ';')) ++p;
    if (p >= end) break;
    int32_t v = 0;
    char const *stop = nullptr;
    if (!ReadInt32(p, &stop, &v)) {
      // On a parse error, the handle is reset to a zero count so the caller never sees a stale
      // list.
      if (Resize(handle, sizeof(int32_t)) == mgNoErr) SetCount(handle, 0);
      return mgCfgParseErr;
    }
    numbers.push_back(v);
    p = stop;
  }
  if (MgErr err = Resize(handle, sizeof(int32_t) * (1 + numbers.size()))) return err;
  SetCount(handle, static_cast<int32_t>(numbers.size()));
  std::memcpy(*handle + sizeof(int32_t), numbers.data(), numbers.size() * sizeof(int32_t));
  return mgNoErr;
}
// Unlike the other list writers, the output is not quoted.
FUNDO_NODISCARD MgErr WriteI32L(void const *value, std::string *text) {
  auto handle = static_cast<UHandle>(const_cast<void *>(value));
  int32_t count = CountOf(handle);
  std::string joined;
  for (int32_t i = 0; i < count; ++i) {
    int32_t v = 0;
    std::memcpy(&v, *handle + sizeof(int32_t) * (1 + static_cast<size_t>(i)), sizeof v);
    if (i) joined += ';';
    joined += std::to_string(v);
  }
  *text = joined;
  return mgNoErr;
}

// Any failure of the conversion is reported as 22.
FUNDO_NODISCARD MgErr ReadLStr(std::string const &text, void *value) {
  MgErr err = StringUtils::ToLStrHandleNoThrow(text, static_cast<LStrHandle *>(value));
  return err == mgNoErr ? mgNoErr : mgCfgNoMemoryErr;
}
// Copies cnt bytes from str; a null handle writes "".
FUNDO_NODISCARD MgErr WriteLStr(void const *value, std::string *text) {
  auto handle = static_cast<LStrHandle>(const_cast<void *>(value));
  std::string chars;
  if (handle && *handle) chars.assign(reinterpret_cast<char const *>((*handle)->str), static_cast<size_t>((*handle)->cnt));
  *text = Quoted(chars);
  return mgNoErr;
}

// The value is a pointer to a caller buffer, which must hold 256 bytes: one length byte plus up to
// 255 characters.
FUNDO_NODISCARD MgErr ReadP255(std::string const &text, void *value) {
  if (text.size() > 255) return mgCfgParseErr;
  unsigned char *buffer = *static_cast<unsigned char **>(value);
  buffer[0] = static_cast<unsigned char>(text.size());
  std::memcpy(buffer + 1, text.data(), text.size());
  return mgNoErr;
}
FUNDO_NODISCARD MgErr WriteP255(void const *value, std::string *text) {
  ConstPStr p = *static_cast<ConstPStr const *>(value);
  *text = Quoted(PStrText(p));
  return mgNoErr;
}

// Appends to the list. Empty text still constructs one PathRef from an empty string. If a piece
// throws, the paths already appended stay, and the exception is turned into an MgErr.
FUNDO_NODISCARD MgErr ReadPRfL(std::string const &text, void *value) {
  auto *out = static_cast<std::list<PathRef> *>(value);
  std::vector<std::string> pieces;
  StringUtils::Split(text, ";", pieces, 0);
  if (pieces.empty()) pieces.emplace_back();
  for (std::string const &piece : pieces) {
    try {
      out->emplace_back(piece, PathRef::DisplayFormat());
    } catch (...) {
      return MgErrOfCurrentException(__FILE__, __LINE__);
    }
  }
  return mgNoErr;
}
FUNDO_NODISCARD MgErr WritePRfL(void const *value, std::string *text) {
  std::string joined;
  bool first = true;
  for (PathRef const &path : *static_cast<std::list<PathRef> const *>(value)) {
    if (!first) joined += ';';
    joined += DisplayText(&path);
    first = false;
  }
  *text = Quoted(joined);
  return mgNoErr;
}

// Most types appear in kCoreTypes twice, under their four-character code and under a small integer
// code, with the same functions for both.
struct CoreType {
  CfgTypeCode code;
  CfgReader reader;
  CfgWriter writer;
};

// In registration order; stopping unregisters them backwards.
const CoreType kCoreTypes[] = {
    {kCfgNStr, ReadNStr, WriteNStr}, {kCfgNStV, ReadNStV, WriteNStV}, {kCfgENSV, ReadENSV, WriteENSV},
    {kCfgPStr, ReadPStr, WritePStr}, {2, ReadPStr, WritePStr},        {kCfgBool, ReadBool, WriteBool},
    {3, ReadBool, WriteBool},        {kCfgI32, ReadI32, WriteI32},    {4, ReadI32, WriteI32},
    {kCfgPath, ReadPath, WritePath}, {5, ReadPath, WritePath},        {kCfgPLst, ReadPLst, WritePLst},
    {6, ReadPLst, WritePLst},        {kCfgCPSt, ReadCPSt, WriteCPSt}, {8, ReadCPSt, WriteCPSt},
    {kCfgF32, ReadF32, WriteF32},    {9, ReadF32, WriteF32},          {kCfgI32L, ReadI32L, WriteI32L},
    {10, ReadI32L, WriteI32L},       {kCfgLStr, ReadLStr, WriteLStr}, {11, ReadLStr, WriteLStr},
    {kCfgP255, ReadP255, WriteP255}, {12, ReadP255, WriteP255},       {kCfgPthp, ReadPath, WritePthp},
    {13, ReadPath, WritePthp},       {kCfgECPS, ReadECPS, WriteECPS}, {14, ReadECPS, WriteECPS},
    {kCfgPRfL, ReadPRfL, WritePRfL},
};

// Registers the core types on start and removes them on stop, after the path and configuration
// manager services it lists as dependencies.
class ConfigCoreTypesServiceObject final : public RefcountedServiceObject_T<ConfigCoreTypesServiceObject> {
 public:
  char const *Name() override { return "ConfigCoreTypes"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(ConfigManagerService());
  }
  FUNDO_NODISCARD MgErr DoStart() override {
    // Results are ignored. A code that is already registered keeps its earlier functions, because
    // RegisterConfigType does not overwrite.
    for (CoreType const &t : kCoreTypes) (void)RegisterConfigType(t.code, t.reader, t.writer);
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override {
    // The i-- > 0 form visits indices from last to 0 without wrapping the unsigned counter.
    for (size_t i = std::size(kCoreTypes); i-- > 0;) (void)UnregisterConfigType(kCoreTypes[i].code);
    return mgNoErr;
  }
};

// Runs body with the registry mutex held. Any exception from body is caught and returned as an
// MgErr, so none escapes with the lock taken.
template <class Body>
FUNDO_NODISCARD MgErr Locked(Body &&body) {
  if (!g_registryMutex) return mgGenericErr;
  ThMutexGuard guard(&g_registryMutex);
  try {
    return body(GetConfigTypeRegistry());
  } catch (...) {
    return MgErrOfCurrentException(__FILE__, __LINE__);
  }
}

}  // namespace

IServiceObject *ConfigCoreTypesService() { return ConfigCoreTypesServiceObject::Instance(); }

// Builds the map in g_registryStorage on the first call and returns the same object afterwards. It
// takes no lock itself; callers hold the registry mutex around it.
std::map<int32_t, _ConfigTypeFuncs> &GetConfigTypeRegistry() {
  if (!g_registry) MGPlacementMake(g_registryStorage, &g_registry);
  return *g_registry;
}

FUNDO_NODISCARD MgErr CreateConfigTypeRegistryMutex() { return ThMutexCreate(&g_registryMutex, "ConfigTypeRegistryMutex"); }

// A code that is already present makes emplace fail, so this returns mgGenericErr and the earlier
// pair stays.
FUNDO_NODISCARD MgErr RegisterConfigType(CfgTypeCode code, CfgReader reader, CfgWriter writer) {
  return Locked([&](Registry &registry) -> MgErr {
    return registry.emplace(code, _ConfigTypeFuncs{reader, writer}).second ? mgNoErr : mgGenericErr;
  });
}

// Erasing a code that was never registered is not an error.
FUNDO_NODISCARD MgErr UnregisterConfigType(CfgTypeCode code) {
  return Locked([&](Registry &registry) -> MgErr {
    registry.erase(code);
    return mgNoErr;
  });
}

// The reader runs while the registry mutex is held, so parses go through one at a time.
FUNDO_NODISCARD MgErr ParseConfigValue(CfgTypeCode code, std::string const &text, void *value) {
  return Locked([&](Registry &registry) -> MgErr {
    auto it = registry.find(code);
    return it == registry.end() ? mgCfgUnknownTypeErr : it->second.reader(text, value);
  });
}

FUNDO_NODISCARD MgErr FormatConfigValue(CfgTypeCode code, void const *value, std::string *text) {
  return Locked([&](Registry &registry) -> MgErr {
    auto it = registry.find(code);
    return it == registry.end() ? mgCfgUnknownTypeErr : it->second.writer(value, text);
  });
}

// After this, Locked refuses every operation until CreateConfigTypeRegistryMutex is called again.
// The entries are cleared under the lock before the mutex is destroyed.
MgErr DestroyConfigTypeRegistry() {
  if (!g_registryMutex) return mgNoErr;
  {
    ThMutexGuard guard(&g_registryMutex);
    GetConfigTypeRegistry().clear();
  }
  ThMutexDestroy(g_registryMutex);
  g_registryMutex = nullptr;
  return mgNoErr;
}
