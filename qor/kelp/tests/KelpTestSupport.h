// Helpers shared by the library's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qor/kelp/Exception.h"
#include "qor/kelp/StringBase.h"

namespace kelp_test {

// Runs f and checks that it throws E stamped with file and line.
template <class E, class F>
::testing::AssertionResult ThrowsAt(F &&f, const char *file, uint32_t line) {
  try {
    f();
  } catch (const E &e) {
    if (!e.File() || std::strcmp(e.File(), file) != 0 || e.Line() != line) {
      return ::testing::AssertionFailure() << "thrown at " << (e.File() ? e.File() : "(null)") << ":" << e.Line()
                                           << ", expected " << file << ":" << line;
    }
    return ::testing::AssertionSuccess();
  } catch (const std::exception &e) {
    return ::testing::AssertionFailure() << "other exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "nothing thrown";
}

// A heap copy of exactly the given bytes, so that AddressSanitizer reports
// any read behind them.
struct ExactBytes {
  explicit ExactBytes(const std::string &bytes) : size(bytes.size()), data(new char[bytes.size() ? bytes.size() : 1]) {
    std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  const char *begin() const { return data.get(); }
  const char *end() const { return data.get() + size; }
  size_t size;
  std::unique_ptr<char[]> data;
};

inline std::u16string Text(const qor::kelp::StringBase &s) { return std::u16string(s.Begin(), s.End()); }
template <class D>
std::string Text(const qor::kelp::NarrowString<D> &s) {
  return std::string(s.Begin(), s.End());
}

}  // namespace kelp_test
