// oslayer/file.h - files and folders named by path texts of the design.
//
// A path text of the design separates its parts with '\'. Here such a text
// names a native file when its '\' become '/': "\tmp\a\b.txt" and
// "/tmp/a/b.txt" name the same file. A text with a drive letter
// ("c:\Program Files\x") or a UNC prefix ("\\server\share") has no native
// form: every call answers "not found" for it. Calls answer Win32-style
// error numbers (0 = success) and leave them in lasterror::get() where
// the design's call would.
//
// The read-only attribute is the file's missing owner write permission; a
// read-only file cannot be deleted until the attribute is cleared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oslayer/Export.h"

namespace oslayer::file {

namespace Error {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kSharingViolation = 32;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kDirNotEmpty = 145;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kFilenameExcedRange = 206;
}  // namespace Error

namespace Attr {
constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;
constexpr uint32_t kNormal = 0x80;
constexpr uint32_t kInvalid = 0xFFFFFFFF;
}  // namespace Attr

// The native form of a path text; false (out untouched) for a drive-letter,
// UNC or empty text.
OSLAYER_API bool nativePath(std::string_view design, std::string &native);
// The design form of a native path: every '/' becomes '\'.
OSLAYER_API std::string designPath(std::string_view native);

// Attributes of a file or folder; Attr::kInvalid when it cannot be found.
// Names beginning with '.' are hidden; a plain file is kArchive.
OSLAYER_API uint32_t attributes(const std::string &path);
// Only kReadOnly has an effect.
OSLAYER_API uint32_t setAttributes(const std::string &path, uint32_t attributes);

struct FindEntry {
  std::string name;  // the entry's name, without its folder
  uint32_t attributes = 0;
  uint64_t size = 0;
};
// The entries matching a path whose last part may hold '*' and '?' (a folder
// listed with "*" includes "." and ".."), in name order. kFileNotFound when
// none matches, kPathNotFound when the folder does not exist.
OSLAYER_API uint32_t find(const std::string &pattern, std::vector<FindEntry> &entries);

// Test seam: attributes() of exactly this path fails with `error` (a
// sharing violation, say) until cleared with an empty path.
OSLAYER_API void failAttributesOf(const std::string &path, uint32_t error);

// The process's file-creation mask: sets it and answers the previous one.
OSLAYER_API uint32_t exchangeCreationMask(uint32_t mask);

// One folder; its parent must exist. kAlreadyExists when it is there.
OSLAYER_API uint32_t createFolder(const std::string &path);
OSLAYER_API uint32_t deleteFile(const std::string &path);
// Removes an empty folder; kDirNotEmpty otherwise.
OSLAYER_API uint32_t removeFolder(const std::string &path);
// The bytes of a file; false when it cannot be read.
OSLAYER_API bool readAll(const std::string &path, std::string &bytes);

// The value of `key` in [section] of an INI text file (names compared
// ignoring ASCII case, value trimmed of blanks and one pair of surrounding
// quotes), else `defaultValue`. The file is read as bytes in the ANSI code
// page; a missing file answers the default.
OSLAYER_API std::string privateProfileString(const std::string &section, const std::string &key,
                                             const std::string &defaultValue,
                                             const std::string &iniPath);
// The same over the file's text (for callers that read it themselves).
OSLAYER_API std::string profileStringFromText(std::string_view text, const std::string &section,
                                              const std::string &key,
                                              const std::string &defaultValue);

}  // namespace oslayer::file
