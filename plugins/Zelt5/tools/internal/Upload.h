// The upload mode's file reader and transaction guard.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "plugins/Zelt5/tools/internal/Modes.h"

namespace Zelt5utils {

// True when `buffer` holds the whole file; files above 2 GiB are refused.
bool ReadFileToMemory(ILog &log, const std::u16string &path, std::vector<uint8_t> &buffer);

// Starts a transaction when armed; at the end of its scope commits it, or
// aborts it when an exception is leaving the scope. Failures of either end
// are logged and swallowed.
class TransactionGuard {
 public:
  TransactionGuard(ILog &log, Session *session, bool armed);
  TransactionGuard(const TransactionGuard &) = delete;
  TransactionGuard &operator=(const TransactionGuard &) = delete;
  ~TransactionGuard();

 private:
  ILog &log_;
  Session *session_;
  bool armed_;
  int exceptions_;
};

}  // namespace Zelt5utils
