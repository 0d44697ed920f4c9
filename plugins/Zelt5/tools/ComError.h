// plugins/Zelt5/tools/ComError.h - a failure carried as a result code of the
// component convention (0x80004003 for a missing element, ...), raised where
// the runner's modes expect an exception and report its code.
#pragma once

#include <cstdint>
#include <exception>

namespace Zelt5utils {

constexpr int32_t kResultFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kResultPointer = static_cast<int32_t>(0x80004003u);

class ComError : public std::exception {
 public:
  explicit ComError(int32_t result) noexcept : result_(result) {}
  int32_t Result() const noexcept { return result_; }
  const char *what() const noexcept override { return "component error"; }

 private:
  int32_t result_;
};

}  // namespace Zelt5utils
