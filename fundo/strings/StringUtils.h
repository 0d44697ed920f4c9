// fundo/strings/StringUtils.h - C strings, Pascal strings, LStr handles and std::string.
//
// A Pascal string (PStr) is a length byte followed by at most 255 characters,
// without a terminator. Case folding of single characters goes through the
// stand-in layer's CharLower-like helper; StringUtils' comparisons and hashes
// use the case tables of the "StringUtilsLocaleCache" service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

using PStr = unsigned char *;
using ConstPStr = unsigned char const *;

// Copies at most 255 characters; returns the stored length.
int32_t CToPStr(char const *text, PStr out);
// Copies the characters and a NUL; returns the length.
int32_t PToCStr(ConstPStr text, char *out);
PStr PStrCpy(PStr destination, ConstPStr source);
// Difference of the first differing lowered pair, else of the lengths.
int32_t PStrCaseCmp(ConstPStr a, ConstPStr b);
// Byte order (unsigned, case counts) over the common length, then the
// shorter first: negative, 0 or positive.
int32_t PStrCmp(ConstPStr a, ConstPStr b);
// Appends source; the result keeps at most 255 characters. Returns destination.
PStr PStrCat(PStr destination, ConstPStr source);
// Formats into a Pascal string, cut at 255 characters; returns the length.
int32_t PPrintf(PStr out, char const *format, ...) __attribute__((format(printf, 2, 3)));
bool PStrCaseEqual(ConstPStr a, ConstPStr b);
// Replaces every occurrence of pattern (left to right, not overlapping).
// false without a result when out would exceed 255 characters, else whether
// anything was replaced. An empty pattern replaces nothing.
bool PStrReplace(PStr out, ConstPStr source, char const *pattern, char const *replacement);

int32_t StrLen(char const *text);
char *StrCpy(char *destination, char const *source);
// Appends; returns the new length.
int32_t StrCat(char *destination, char const *source);
// Copies at most n characters and fills the rest of the n bytes with NUL.
char *StrNCpy(char *destination, char const *source, int32_t n);
int32_t StrNCaseCmp(char const *a, char const *b, int32_t n);
bool StrNCaseEqual(char const *a, char const *b, int32_t n);
int32_t StrNextCharIndex(char const *text, int32_t position);
bool IsDigit(int c);

namespace StringUtils {

// The case tables: filled from the runtime library's tolower/toupper by the
// "StringUtilsLocaleCache" service; ASCII folding until it has started.
unsigned char LowerCase(unsigned char c);
unsigned char UpperCase(unsigned char c);

// -1, 0 or 1.
int32_t CaseInsensitiveCompare(std::string const &a, std::string const &b);
bool CaseInsensitiveEquals(std::string const &a, std::string const &b);
std::string const &EmptyNarrowString();
// n = -1 hashes up to the NUL.
uint32_t HashString(char const *text, int32_t n, bool upper);
bool IsQuoted(std::string const &text);
int32_t Join(std::vector<std::string> const &pieces, std::string const &separator, std::string &out);
void ReplaceAll(std::string &text, std::string const &from, std::string const &to);
// Mode 1 drops empty pieces; any other mode keeps them.
void Split(std::string const &text, std::string const &delimiters, std::vector<std::string> &out,
           int32_t mode);
constexpr int32_t kTrimStart = 1;
constexpr int32_t kTrimEnd = 2;
void Trim(std::string &text, int32_t flags);
void ToLower(std::string &text);

FUNDO_NODISCARD MgErr AssignNoThrow(std::string *out, std::string const &text);
FUNDO_NODISCARD MgErr AssignNoThrow(std::string *out, char const *text);
std::string ToNarrowString(ConstPStr text);
// The characters of a counted-string handle ("" for NULL); throws
// std::bad_alloc when memory runs out.
std::string ToNarrowString(LStr const *const *handle);
FUNDO_NODISCARD MgErr ToNarrowStringNoThrow(LStrHandle handle, std::string *out);
// The characters of a Pascal string ("" for NULL); 1 for a NULL out.
FUNDO_NODISCARD MgErr ToNarrowStringNoThrow(ConstPStr text, std::string *out);
FUNDO_NODISCARD MgErr ToPStrNoThrow(std::string const &text, PStr out);
// Throws std::bad_alloc when memory fails.
LStrHandle ToLStrHandle(std::string const &text, LStrHandle *handle);
// A new handle holding the text; throws when memory runs out.
LStrHandle ToLStrHandle(std::string const &text);
FUNDO_NODISCARD MgErr ToLStrHandleNoThrow(std::string const &text, LStrHandle *handle);

}  // namespace StringUtils

FUNDO_API_END
