// fundo/debug/VXExcept.h - the runtime's exception and the entry-point convention.
//
// Errors travel inside the runtime as VXExcept (an MgErr plus where it was
// thrown); every flat entry point turns whatever escapes its body back into
// an MgErr:
//
//   MgErr SomeEntry(int x) {
//     return RunEntryPoint(__FILE__, __LINE__, [&] { return DoTheWork(x); });
//   }
#pragma once

#include <exception>
#include <type_traits>

#include "fundo/FundoTypes.h"
#include "fundo/debug/StackChain.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class VXExcept : public std::exception {
 public:
  VXExcept(int32_t errorCode, char const *message, char const *file, int32_t line);
  VXExcept(const VXExcept &other);
  VXExcept &operator=(const VXExcept &other);
  ~VXExcept() override;

  char const *what() const noexcept override;
  FUNDO_NODISCARD virtual MgErr ErrorCode() const;
  virtual char const *File() const;
  virtual int32_t Line() const;
  virtual char const *Message() const;
  virtual StackChain const &CallChain() const;
  virtual StackChain &CallChain();

 private:
  MgErr errorCode_;
  char message_[128];
  char file_[32];
  int32_t line_;
  char text_[256];
  StackChainFS<16> chain_;
};

[[noreturn]] void ThrowVXExcept(int32_t errorCode, char const *message, char const *file, int32_t line);

// Only inside a catch block: converts the exception being handled. A foreign
// exception (not derived from std::exception) is reported at level 3 and
// rethrown unchanged.
VXExcept GetExceptionInCatch_FileAndLine(char const *file, int32_t line);

// Only inside a catch block: the MgErr of the exception being handled; a
// foreign one, after its level-3 report, answers 42. Nothing escapes.
FUNDO_NODISCARD inline MgErr MgErrOfCurrentException(char const *file, int32_t line) noexcept {
  try {
    return GetExceptionInCatch_FileAndLine(file, line).ErrorCode();
  } catch (...) {
    return mgGenericErr;
  }
}

// Runs an entry point's body; nothing escapes. The body returns MgErr (or
// nothing, counting as 0). An exception becomes its MgErr; a foreign one,
// after its level-3 report, becomes 42.
template <class Body>
FUNDO_NODISCARD MgErr RunEntryPoint(char const *file, int32_t line, Body &&body) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body &>>) {
      body();
      return mgNoErr;
    } else {
      return static_cast<MgErr>(body());
    }
  } catch (...) {
    return MgErrOfCurrentException(file, line);
  }
}

#define FUNDO_ENTRY_POINT(...) RunEntryPoint(__FILE__, __LINE__, [&]() __VA_ARGS__)

FUNDO_API_END
