// fundo/debug/VXExcept.cpp - the runtime's exception and the mapping of others onto it.
#include "fundo/debug/VXExcept.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

#include "fundo/debug/DebugStream.h"

namespace {

// The id with which a foreign exception's report is tagged in the debug stream.
constexpr uint32_t kForeignExceptionId = 0x5A3C0117u;

// Copies text into out and always ends it with a NUL, cutting it at size - 1 characters; a NULL
// text counts as empty. With size 4, "hello" becomes "hel". size must be at least 1.
void CopyCut(char *out, size_t size, char const *text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// The message and file are cut into fixed buffers first, then what() text is built from those
// copies. The call chain is recorded last, into the 16-slot chain.
VXExcept::VXExcept(int32_t errorCode, char const *message, char const *file, int32_t line)
    : errorCode_(errorCode), line_(line) {
  CopyCut(message_, sizeof message_, message);
  if (!file) file = "";
  size_t n = std::strlen(file);
  // A long path keeps its end, where the file name is.
  CopyCut(file_, sizeof file_, n < sizeof file_ ? file : file + (n - (sizeof file_ - 1)));
  std::snprintf(text_, sizeof text_, "VXExcept. Err=%d, File=%s, Line=%d, Detail='%s'", errorCode_, file_, line_,
                message_);
  chain_.Record(0);
}

// The buffers are copied whole with memcpy, and the chain through StackChainFS's defaulted copy,
// so a copy keeps the original's frames and count.
VXExcept::VXExcept(const VXExcept &other)
    : std::exception(other), errorCode_(other.errorCode_), line_(other.line_), chain_(other.chain_) {
  std::memcpy(message_, other.message_, sizeof message_);
  std::memcpy(file_, other.file_, sizeof file_);
  std::memcpy(text_, other.text_, sizeof text_);
}

VXExcept &VXExcept::operator=(const VXExcept &other) {
  if (this != &other) {
    std::exception::operator=(other);
    errorCode_ = other.errorCode_;
    line_ = other.line_;
    chain_ = other.chain_;
    std::memcpy(message_, other.message_, sizeof message_);
    std::memcpy(file_, other.file_, sizeof file_);
    std::memcpy(text_, other.text_, sizeof text_);
  }
  return *this;
}

VXExcept::~VXExcept() = default;

char const *VXExcept::what() const noexcept { return text_; }
MgErr VXExcept::ErrorCode() const { return errorCode_; }
char const *VXExcept::File() const { return file_; }
int32_t VXExcept::Line() const { return line_; }
char const *VXExcept::Message() const { return message_; }
StackChain const &VXExcept::CallChain() const { return chain_; }
StackChain &VXExcept::CallChain() { return chain_; }

void ThrowVXExcept(int32_t errorCode, char const *message, char const *file, int32_t line) {
  throw VXExcept(errorCode, message, file, line);
}

// The exception being handled is converted by rethrowing it. bad_alloc, bad_cast and VXExcept must
// be caught before std::exception, since they derive from it; otherwise they would all become
// mgGenericErr.
VXExcept GetExceptionInCatch_FileAndLine(char const *file, int32_t line) {
  // Outside a catch block there is nothing to rethrow; answer a plain failure
  // instead of terminating the process.
  if (!std::current_exception()) return VXExcept(mgGenericErr, "no exception being handled", file, line);
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return VXExcept(mFullErr, "converted from std::bad_alloc", file, line);
  } catch (const std::bad_cast &) {
    return VXExcept(mgGenericErr, "converted from std::bad_cast", file, line);
  } catch (const VXExcept &e) {
    // The copy keeps the thrower's file, line and call chain, not those passed in here.
    return e;
  } catch (const std::exception &) {
    return VXExcept(mgGenericErr, "converted from std::exception", file, line);
  } catch (...) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kForeignExceptionId,
                             "GetExceptionInCatch() called from inside catch(...) -- ", file, " Line ", line);
    throw;
  }
}
