// qor/kelp/Exception.h - the library's exception tree.
//
// Every failure of the library is thrown as one of these classes, stamped
// with the source file text and the line of the failing check, so what()
// plus File() and Line() name the check. All derive from std::exception.
//
//   try { s.Erase(99, 1); }
//   catch (const qor::kelp::exception::OutOfRange &e) { log(e.what(), e.File(), e.Line()); }
#pragma once

#include <cstdint>
#include <exception>

#include "qor/kelp/NarrowString.h"

namespace qor::kelp::exception {

class Exception : public std::exception {
 public:
  Exception() noexcept = default;
  Exception(const Exception &) = default;
  Exception &operator=(const Exception &) = default;
  ~Exception() override = default;

  const char *what() const noexcept override { return "unspecified exception"; }
  virtual uint32_t StatusCode() const noexcept { return 0xFFFFFFFFu; }

  void SetFile(const char *file) noexcept { file_ = file; }
  void SetLine(uint32_t line) noexcept { line_ = line; }
  // Source file text of the throw site; null when not stamped.
  const char *File() const noexcept { return file_; }
  // Source line of the throw site; 0 when not stamped.
  uint32_t Line() const noexcept { return line_; }

 private:
  uint32_t line_ = 0;
  const char *file_ = nullptr;
};

#define QOR_KELP_SIMPLE_EXCEPTION(Name, Base, Text, Status)                    \
  class Name : public Base {                                                   \
   public:                                                                     \
    const char *what() const noexcept override { return Text; }                \
    uint32_t StatusCode() const noexcept override { return Status; }           \
  };

QOR_KELP_SIMPLE_EXCEPTION(OutOfRange, Exception, "Out of range", 0x8ABC7007u)
QOR_KELP_SIMPLE_EXCEPTION(BoundExceeded, Exception, "A request was made that would exceed the bounds", 0x8ABC7007u)
QOR_KELP_SIMPLE_EXCEPTION(BufferOverflow, Exception, "Buffer overflowed", 0x8ABC7017u)
QOR_KELP_SIMPLE_EXCEPTION(DeserializationError, Exception, "Failed to deserialize", 0x8ABC7014u)
QOR_KELP_SIMPLE_EXCEPTION(InvalidArgument, Exception, "Invalid argument(s)", 0x8ABC700Fu)
QOR_KELP_SIMPLE_EXCEPTION(InvalidSequence, Exception, "Invalid UTF8 encoding sequence", 0x8ABC7030u)
QOR_KELP_SIMPLE_EXCEPTION(InvalidLocale, Exception, "Invalid locale", 0x8ABC7024u)

#undef QOR_KELP_SIMPLE_EXCEPTION

// The classes whose what() is the class text followed by a detail. The
// message is a deep copy, so copies outlive the object they came from.
#define QOR_KELP_DETAIL_EXCEPTION(Name, Base, Prefix)                          \
  class Name : public Base {                                                   \
   public:                                                                     \
    Name() = default;                                                          \
    explicit Name(const AnsiString &detail) : message_(Prefix) {               \
      message_ += detail;                                                      \
    }                                                                          \
    const char *what() const noexcept override { return message_.CStr(); }    \
    const AnsiString &Message() const noexcept { return message_; }            \
                                                                               \
   private:                                                                    \
    AnsiString message_;                                                       \
  };

QOR_KELP_DETAIL_EXCEPTION(OutOfRange2, OutOfRange, "Out of range: ")
QOR_KELP_DETAIL_EXCEPTION(BoundExceeded2, BoundExceeded, "A request was made that would exceed the bounds: ")
QOR_KELP_DETAIL_EXCEPTION(InvalidArgument2, InvalidArgument, "Invalid argument(s): ")

#undef QOR_KELP_DETAIL_EXCEPTION

}  // namespace qor::kelp::exception

namespace qor::kelp::detail {

// Builds E, stamps the throw site and throws it.
template <class E, class... Args>
[[noreturn]] void Throw(const char *file, uint32_t line, Args &&...args) {
  E e(static_cast<Args &&>(args)...);
  e.SetFile(file);
  e.SetLine(line);
  throw e;
}

}  // namespace qor::kelp::detail
