// fundo/strings/StringUtils.cpp - C, Pascal, LStr and std::string helpers.
#include "fundo/strings/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "fundo/debug/VXExcept.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "oslayer/text.h"

namespace {

// Folds one character through the OS text layer, not through gCase. PStrCaseCmp and StrNCaseCmp
// use this, so the locale service never changes their results.
unsigned char Lowered(char c) { return static_cast<unsigned char>(oslayer::text::toLower(c)); }

// C-locale folding until the service fills the tables from the runtime library.
struct CaseTables {
  // Indexed by the unsigned byte value, so every char maps to a slot. LowerCase, UpperCase, the
  // std::string comparisons and HashString all read these tables.
  unsigned char lower[256];
  unsigned char upper[256];
  // A constexpr constructor gives gCase constant initialization, so the ASCII tables are ready
  // before any dynamic initializer or service start can read them.
  constexpr CaseTables() : lower(), upper() {
    for (int i = 0; i < 256; ++i) {
      // ASCII-only fold: 'A' (65) becomes 97, and bytes outside A-Z, including 128-255, map to
      // themselves.
      lower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
      upper[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
  }
};
CaseTables gCase;

}  // namespace

// The output buffer must hold 256 bytes. Text longer than 255 is cut to 255, and a null text
// yields an empty Pascal string.
int32_t CToPStr(char const *text, PStr out) {
  if (!out) return 0;
  size_t n = text ? std::strlen(text) : 0;
  if (n > 255) n = 255;
  std::memmove(out + 1, text ? text : "", n);
  out[0] = static_cast<unsigned char>(n);
  return static_cast<int32_t>(n);
}

// The output needs text[0] + 1 bytes. A null source gives an empty C string and a return of 0.
int32_t PToCStr(ConstPStr text, char *out) {
  if (!out) return 0;
  int32_t n = text ? text[0] : 0;
  if (n) std::memmove(out, text + 1, static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

PStr PStrCpy(PStr destination, ConstPStr source) {
  // Copies the length byte plus that many data bytes. memmove tolerates overlapping buffers.
  if (destination && source) std::memmove(destination, source, static_cast<size_t>(source[0]) + 1);
  return destination;
}

int32_t PStrCmp(ConstPStr a, ConstPStr b) {
  // A null string sorts before any non-null one, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  int32_t common = std::min(a[0], b[0]);
  for (int32_t i = 1; i <= common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // After a common prefix the shorter string sorts first. "ab" against "abcd" returns 2 - 4 = -2.
  return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
}

PStr PStrCat(PStr destination, ConstPStr source) {
  if (!destination || !source) return destination;
  // Appends only what fits in 255 bytes. With a destination length of 250 and a source length of
  // 10, 5 bytes are appended.
  int32_t room = 255 - destination[0];
  int32_t n = std::min<int32_t>(source[0], room);
  // The source may be the destination itself: move, not copy.
  std::memmove(destination + 1 + destination[0], source + 1, static_cast<size_t>(n));
  destination[0] = static_cast<unsigned char>(destination[0] + n);
  return destination;
}

int32_t PPrintf(PStr out, char const *format, ...) {
  if (!out || !format) return 0;
  char text[256];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full would-be length. A 300-character result is clamped to 255, which is
  // what the 256-byte buffer actually holds.
  int written = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  int32_t n = written < 0 ? 0 : std::min(written, 255);
  std::memcpy(out + 1, text, static_cast<size_t>(n));
  out[0] = static_cast<unsigned char>(n);
  return n;
}

int32_t PStrCaseCmp(ConstPStr a, ConstPStr b) {
  if (a == b) return 0;
  if (!a || !b) return a ? 1 : -1;
  int32_t la = a[0], lb = b[0];
  int32_t common = std::min(la, lb);
  for (int32_t i = 1; i <= common; ++i) {
    if (a[i] == b[i]) continue;
    // Identical bytes skip folding. Otherwise the function returns the difference of the folded
    // values, not just -1 or 1.
    int32_t ca = Lowered(static_cast<char>(a[i])), cb = Lowered(static_cast<char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return la - lb;
}

bool PStrCaseEqual(ConstPStr a, ConstPStr b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Checking the lengths first lets strings of different lengths fail without a character scan.
  return a[0] == b[0] && PStrCaseCmp(a, b) == 0;
}

// Matches are found left to right without overlap: "aaa" with pattern "aa" replaces at 0, then
// copies the last 'a'. The result is built in a local buffer, so out may be the same buffer as
// source.
bool PStrReplace(PStr out, ConstPStr source, char const *pattern, char const *replacement) {
  if (!out || !source) return false;
  size_t patternLength = pattern ? std::strlen(pattern) : 0;
  if (patternLength == 0) {
    PStrCpy(out, source);
    return false;
  }
  if (!replacement) replacement = "";
  size_t replacementLength = std::strlen(replacement);
  unsigned char built[256];
  size_t n = 0;
  bool replaced = false;
  size_t length = source[0];
  char const *text = reinterpret_cast<char const *>(source + 1);
  for (size_t i = 0; i < length;) {
    if (i + patternLength <= length && std::memcmp(text + i, pattern, patternLength) == 0) {
      // Overflow past 255 returns false before anything is written, leaving out untouched.
      if (n + replacementLength > 255) return false;
      std::memcpy(built + 1 + n, replacement, replacementLength);
      n += replacementLength;
      i += patternLength;
      replaced = true;
    } else {
      if (n + 1 > 255) return false;
      built[1 + n++] = static_cast<unsigned char>(text[i++]);
    }
  }
  built[0] = static_cast<unsigned char>(n);
  std::memcpy(out, built, n + 1);
  return replaced;
}

int32_t StrLen(char const *text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

char *StrCpy(char *destination, char const *source) {
  // A null source writes an empty string into the destination.
  if (destination) std::memmove(destination, source ? source : "", std::strlen(source ? source : "") + 1);
  return destination;
}

// Returns the new total length. The destination must already have room for both strings.
int32_t StrCat(char *destination, char const *source) {
  if (!destination) return 0;
  size_t n = std::strlen(destination);
  size_t m = source ? std::strlen(source) : 0;
  std::memmove(destination + n, source ? source : "", m);
  destination[n + m] = '\0';
  return static_cast<int32_t>(n + m);
}

// Like strncpy, it pads with zeros up to n and writes no terminator when the source has n or more
// characters.
char *StrNCpy(char *destination, char const *source, int32_t n) {
  if (!destination || n <= 0) return destination;
  if (!source) source = "";
  int32_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = '\0';
  return destination;
}

int32_t StrNCaseCmp(char const *a, char const *b, int32_t n) {
  if (!a) a = "";
  if (!b) b = "";
  for (int32_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // The loop stops once both strings end. If only a ends, the result is minus b's byte. If only
    // b ends, the result is 1. When n <= 0 it returns 0.
    if (ca == 0 && cb == 0) return 0;
    if (cb == 0) return 1;
    if (ca == 0) return -static_cast<int32_t>(cb);
    int32_t la = Lowered(a[i]), lb = Lowered(b[i]);
    if (la != lb) return la - lb;
  }
  return 0;
}

bool StrNCaseEqual(char const *a, char const *b, int32_t n) { return StrNCaseCmp(a, b, n) == 0; }

int32_t StrNextCharIndex(char const *text, int32_t position) {
  // At the terminator, or with a null text, it steps one past position. Otherwise the offset is
  // whatever charNext returns, measured from text.
  if (!text || text[position] == '\0') return position + 1;
  return static_cast<int32_t>(oslayer::text::charNext(text + position) - text);
}

// ASCII digits only, whatever the locale.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

namespace StringUtils {

unsigned char LowerCase(unsigned char c) { return gCase.lower[c]; }
unsigned char UpperCase(unsigned char c) { return gCase.upper[c]; }

// Folded bytes are compared as int8_t, so bytes of 128 and above rank below ASCII. A byte 0xE9
// becomes -23, which sorts before 'a' (97).
int32_t CaseInsensitiveCompare(std::string const &a, std::string const &b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto ca = static_cast<int8_t>(gCase.lower[static_cast<unsigned char>(a[i])]);
    auto cb = static_cast<int8_t>(gCase.lower[static_cast<unsigned char>(b[i])]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool CaseInsensitiveEquals(std::string const &a, std::string const &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (gCase.lower[static_cast<unsigned char>(a[i])] != gCase.lower[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

// A function-local static, so the returned reference stays valid for the whole program.
std::string const &EmptyNarrowString() {
  static std::string const empty;
  return empty;
}

// A negative n hashes up to the terminator. With upper set, characters are folded through
// gCase.upper. Bytes are sign-extended before being added. For "AB": 65, then 65*16 + 66 = 1106.
uint32_t HashString(char const *text, int32_t n, bool upper) {
  if (!text) return 0;
  uint32_t h = 0;
  for (int32_t i = 0; (n < 0 || i < n) && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (upper) c = gCase.upper[c];
    h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    if (h > 0x0FFFFFFFu) {
      // The top 4 bits are XORed back in at bit 4 and then cleared. This keeps h within 28 bits,
      // so the next multiply by 16 still fits in 32 bits.
      h ^= (h >> 28) << 4;
      h &= 0x0FFFFFFFu;
    }
  }
  return h;
}

bool IsQuoted(std::string const &text) {
  if (text.empty()) return false;
  char first = text.front(), last = text.back();
  // A single-character string such as "\"" counts as quoted, because front and back are the same
  // character.
  return (first == '"' && last == '"') || (first == '\'' && last == '\'');
}

// Returns the number of pieces, not the length of the output. The separator appears only between
// pieces.
int32_t Join(std::vector<std::string> const &pieces, std::string const &separator, std::string &out) {
  out.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return static_cast<int32_t>(pieces.size());
}

void ReplaceAll(std::string &text, std::string const &from, std::string const &to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains from never loops.
  // Replacing "a" with "aa" in "a" gives "aa".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Each character of delimiters splits on its own. In mode 1 empty pieces are dropped. In any other
// mode ",a,," yields "", "a", "", "", and an empty text yields one empty piece.
void Split(std::string const &text, std::string const &delimiters, std::vector<std::string> &out, int32_t mode) {
  out.clear();
  std::string piece;
  for (char c : text) {
    if (delimiters.find(c) != std::string::npos) {
      if (mode != 1 || !piece.empty()) out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (mode != 1 || !piece.empty()) out.push_back(piece);
}

void Trim(std::string &text, int32_t flags) {
  // Only spaces and tabs count as blank. Newlines are kept.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (flags & kTrimEnd) {
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    text.erase(end);
  }
  if (flags & kTrimStart) {
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    text.erase(0, start);
  }
}

// Uses the C runtime's current locale rather than gCase.
void ToLower(std::string &text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Only bad_alloc becomes mFullErr. Other exceptions propagate to the caller.
FUNDO_NODISCARD MgErr AssignNoThrow(std::string *out, std::string const &text) {
  if (!out) return mgArgErr;
  try {
    *out = text;
  } catch (const std::bad_alloc &) {
    return mFullErr;
  }
  return mgNoErr;
}

FUNDO_NODISCARD MgErr AssignNoThrow(std::string *out, char const *text) {
  if (!out) return mgArgErr;
  try {
    out->assign(text ? text : "");
  } catch (const std::bad_alloc &) {
    return mFullErr;
  }
  return mgNoErr;
}

std::string ToNarrowString(ConstPStr text) {
  if (!text) return std::string();
  // The length comes from the length byte, so embedded zero bytes are kept.
  return std::string(reinterpret_cast<char const *>(text + 1), text[0]);
}

std::string ToNarrowString(LStr const *const *handle) {
  // A null handle, a null block or a count of zero or less all yield an empty string.
  if (!handle || !*handle || (*handle)->cnt <= 0) return std::string();
  return std::string(reinterpret_cast<char const *>((*handle)->str), static_cast<size_t>((*handle)->cnt));
}

FUNDO_NODISCARD MgErr ToNarrowStringNoThrow(LStrHandle handle, std::string *out) {
  if (!out) return mgArgErr;
  try {
    if (!handle || !*handle || (*handle)->cnt <= 0)
      out->clear();
    else
      out->assign(reinterpret_cast<char const *>((*handle)->str), static_cast<size_t>((*handle)->cnt));
  } catch (const std::bad_alloc &) {
    return mFullErr;
  }
  return mgNoErr;
}

FUNDO_NODISCARD MgErr ToNarrowStringNoThrow(ConstPStr text, std::string *out) {
  if (!out) return mgArgErr;
  try {
    if (!text)
      out->clear();
    else
      out->assign(reinterpret_cast<char const *>(text + 1), text[0]);
  } catch (const std::bad_alloc &) {
    return mFullErr;
  }
  return mgNoErr;
}

// Text longer than 255 bytes is cut short, yet the call still reports mgNoErr.
FUNDO_NODISCARD MgErr ToPStrNoThrow(std::string const &text, PStr out) {
  if (!out) return mgArgErr;
  size_t n = std::min<size_t>(text.size(), 255);
  std::memcpy(out + 1, text.data(), n);
  out[0] = static_cast<unsigned char>(n);
  return mgNoErr;
}

LStrHandle ToLStrHandle(std::string const &text) {
  LStrHandle handle = nullptr;
  // Starting from a null handle makes the callee allocate a fresh block, which the caller then
  // owns.
  return ToLStrHandle(text, &handle);
}

// Writes an int32 count followed by the bytes, with no terminator. It reuses and resizes *handle
// when it already holds a block.
LStrHandle ToLStrHandle(std::string const &text, LStrHandle *handle) {
  if (!handle) ThrowVXExcept(mgArgErr, "null LStr handle pointer", __FILE__, __LINE__);
  // Keeps the count header plus the data within int32 range.
  if (text.size() > static_cast<size_t>(INT32_MAX) - sizeof(int32_t)) throw std::bad_alloc();
  UHandle h = reinterpret_cast<UHandle>(*handle);
  if (DSSetHandleSizeOrNewHandle(&h, static_cast<uint32_t>(sizeof(int32_t) + text.size())) != mgNoErr) {
    *handle = reinterpret_cast<LStrHandle>(h);
    throw std::bad_alloc();
  }
  *handle = reinterpret_cast<LStrHandle>(h);
  int32_t count = static_cast<int32_t>(text.size());
  std::memcpy(*h, &count, sizeof count);
  if (count) std::memcpy(*h + sizeof count, text.data(), text.size());
  return *handle;
}

FUNDO_NODISCARD MgErr ToLStrHandleNoThrow(std::string const &text, LStrHandle *handle) {
  if (!handle) return mgArgErr;
  try {
    // The null-pointer VXExcept path cannot fire here because handle was checked above, so only
    // bad_alloc needs mapping.
    ToLStrHandle(text, handle);
  } catch (const std::bad_alloc &) {
    return mFullErr;
  }
  return mgNoErr;
}

}  // namespace StringUtils

// Starting the service replaces gCase with the C runtime's tolower and toupper results for all 256
// bytes. Stopping it leaves the tables as they are, and it declares no dependencies.
class StringUtilsLocaleCacheServiceObject : public RefcountedServiceObject_T<StringUtilsLocaleCacheServiceObject> {
 public:

  char const *Name() override { return "StringUtilsLocaleCache"; }
  void ListDependencies(IServiceDependencyList *) override {}
  FUNDO_NODISCARD MgErr DoStart() override {
    for (int i = 0; i < 256; ++i) {
      gCase.lower[i] = static_cast<unsigned char>(std::tolower(i));
      gCase.upper[i] = static_cast<unsigned char>(std::toupper(i));
    }
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

// Returns the shared instance from RefcountedServiceObject_T.
IServiceObject *StringUtilsLocaleCacheService() { return StringUtilsLocaleCacheServiceObject::Instance(); }
