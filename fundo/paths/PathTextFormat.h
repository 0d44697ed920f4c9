// fundo/paths/PathTextFormat.h - writing paths as text and reading them back.
//
// Writers: the Windows form (display, command line, DOS: drive letters,
// backslashes, "\\server\share"), the UNIX form ("/usr/lib") and the
// platform-independent form (slashes, "//server/share"). Readers: the same
// three and a colon-separated reader that only serves the platform-agnostic
// guess. Each is made on the stack for one conversion.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/Export.h"

// Declares the path text writers, whose methods append a path's parts to a caller's std::string,
// and the readers, which walk a borrowed text as components given by a start position and a
// length. The platform-independent writer derives from the UNIX writer and overrides only the two
// Begin calls and AppendName, so its separator, up-level and Finish are the UNIX ones. The Windows
// writer derives from the base. Among readers, the Windows reader builds on the
// platform-independent one, which sits with the UNIX reader on the dotted reader, while the Mac
// reader derives from the base directly.
FUNDO_API_BEGIN

class PathTextFormat {
 public:
  virtual ~PathTextFormat() = default;
  virtual void BeginAbsolute(std::string &out, int32_t count);
  virtual void BeginRelative(std::string &out, int32_t count) = 0;
  virtual void BeginUNC(std::string &out, std::string &scratch, int32_t count);
  virtual void AppendName(std::string &out, std::string const &name, int32_t index);
  virtual void AppendSeparator(std::string &out) = 0;
  virtual void AppendEllipsis(std::string &out);
  virtual void AppendUpLevel(std::string &out, int32_t index, int32_t count) = 0;
  virtual void Finish(std::string &out, int32_t count);

 protected:
  // Kept in the writer object between its calls for the derived forms to share; both start false.
  bool absolute_ = false;
  bool unc_ = false;
};

class PathTextFormatUNIX : public PathTextFormat {
 public:
  void BeginAbsolute(std::string &out, int32_t count) override;
  void BeginRelative(std::string &out, int32_t count) override;
  void AppendSeparator(std::string &out) override;
  void AppendUpLevel(std::string &out, int32_t index, int32_t count) override;
  void Finish(std::string &out, int32_t count) override;
};

class PathTextFormatPlatformIndependent : public PathTextFormatUNIX {
 public:
  void BeginAbsolute(std::string &out, int32_t count) override;
  void BeginRelative(std::string &out, int32_t count) override;
  void AppendName(std::string &out, std::string const &name, int32_t index) override;
};

class PathTextFormatWin : public PathTextFormat {
 public:
  void BeginAbsolute(std::string &out, int32_t count) override;
  void BeginRelative(std::string &out, int32_t count) override;
  void BeginUNC(std::string &out, std::string &scratch, int32_t count) override;
  void AppendName(std::string &out, std::string const &name, int32_t index) override;
  void AppendSeparator(std::string &out) override;
  void AppendUpLevel(std::string &out, int32_t index, int32_t count) override;
};

namespace WidePathFormat {

constexpr uint32_t kNone = 0xFFFFFFFFu;

class PathFormatReader {
 public:
  // A component is named by the text index where it starts and its length, the same pair that
  // Next, First, Component and IsValid take.
  struct Iterator {
    PathFormatReader const *reader;
    uint32_t position;
    uint32_t length;
  };

  // Keeps only the pointer, so the string must stay alive as long as the reader is used.
  explicit PathFormatReader(std::string const *text) : text_(text) {}
  virtual ~PathFormatReader() = default;
  // 0 absolute, 1 relative, 2 UNC.
  virtual int32_t Kind() const = 0;
  virtual Iterator Begin() const;
  virtual void Next(uint32_t &position, uint32_t &length) const;
  virtual void First(uint32_t &position, uint32_t &length) const;
  virtual void Component(uint32_t position, uint32_t length, std::string &out) const;
  virtual bool IsValid(uint32_t position, uint32_t length) const;
  virtual bool IsSeparatorAt(uint32_t i) const = 0;
  virtual uint32_t NextCharIndex(uint32_t i) const;
  virtual uint32_t FirstComponentStart() const;
  virtual uint32_t FindSeparator(uint32_t from) const;
  virtual bool Substring(uint32_t position, uint32_t length, std::string &out) const;

 protected:
  bool SeparatorByte(uint32_t i, char separator) const;
  // Cuts the string's size to 32 bits, the width every position here uses.
  uint32_t Size() const { return static_cast<uint32_t>(text_->size()); }
  std::string const *text_;
};

// Adds no Kind or IsSeparatorAt, so it stays abstract; its concrete forms below supply both.
class PathFormatReaderDotted : public PathFormatReader {
 public:
  using PathFormatReader::PathFormatReader;
  void Next(uint32_t &position, uint32_t &length) const override;
  virtual void SkipDotComponents(uint32_t &position, uint32_t &length) const;
};

class PathFormatReaderPlatformIndependent : public PathFormatReaderDotted {
 public:
  using PathFormatReaderDotted::PathFormatReaderDotted;
  int32_t Kind() const override;
  void First(uint32_t &position, uint32_t &length) const override;
  void Component(uint32_t position, uint32_t length, std::string &out) const override;
  bool IsSeparatorAt(uint32_t i) const override;
};

class PathFormatReaderUnix : public PathFormatReaderDotted {
 public:
  using PathFormatReaderDotted::PathFormatReaderDotted;
  int32_t Kind() const override;
  void First(uint32_t &position, uint32_t &length) const override;
  void Component(uint32_t position, uint32_t length, std::string &out) const override;
  bool IsSeparatorAt(uint32_t i) const override;
  uint32_t NextCharIndex(uint32_t i) const override;
};

// Has its own constructor instead of inheriting one: kind_ is private and has no setter, so the
// constructor alone decides what Kind answers.
class PathFormatReaderWin : public PathFormatReaderPlatformIndependent {
 public:
  explicit PathFormatReaderWin(std::string const *text);
  int32_t Kind() const override { return kind_; }
  void Next(uint32_t &position, uint32_t &length) const override;
  void First(uint32_t &position, uint32_t &length) const override;
  void Component(uint32_t position, uint32_t length, std::string &out) const override;
  bool IsSeparatorAt(uint32_t i) const override;
  // Answers 0 inline, where the other readers use the base's out-of-line FirstComponentStart.
  uint32_t FirstComponentStart() const override { return 0; }
  virtual uint32_t FindColon(uint32_t from) const;

 private:
  int32_t kind_;
};

// Derives from the base rather than the dotted reader, so it keeps the base Next and has no
// SkipDotComponents.
class PathFormatReaderMac : public PathFormatReader {
 public:
  using PathFormatReader::PathFormatReader;
  int32_t Kind() const override;
  bool IsSeparatorAt(uint32_t i) const override;
};

}  // namespace WidePathFormat

// The drive letter a display text "\dir" stands on. There are no drives
// here: the letter is fixed.
char CurrentDriveLetter();

FUNDO_API_END
