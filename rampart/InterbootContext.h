// rampart/InterbootContext.h - state that survives a reboot in the middle of
// the chain: each setup's exit code under HKEY_CURRENT_USER\<key>, and the
// registration of a command to run at the next logon.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rampart/Text.h"

namespace rampart {

class PrerequisiteList;

// Values are REG_SZ texts in the ANSI code page (UTF-8 here), integers as
// decimal text; a value once written is never overwritten while the key lives.
class InterbootContextStore {
 public:
  explicit InterbootContextStore(std::string keyName) : keyName_(std::move(keyName)) {}
  virtual ~InterbootContextStore() = default;

  // 0 written, 3 the value exists already.
  virtual int WriteInt(const std::string &name, int32_t value);
  virtual int WriteString(const std::string &name, const std::string &text);
  // 0; 2 when the text is not an optional '-' followed by decimal digits.
  virtual int ReadInt(const std::string &name, int32_t &value);
  // 0, or 1 when the key or value cannot be read.
  virtual int ReadString(const std::string &name, std::string &text);
  virtual int DeleteValue(const std::string &name);
  // Every value of the key, in enumeration order (empty when the key cannot be opened).
  virtual std::vector<std::pair<std::string, std::string>> Values();
  // Deletes the key (only when it has no sub-keys).
  void DeleteKey();

  const std::string &KeyName() const { return keyName_; }

 private:
  std::string keyName_;
};

// An optional '-' and the decimal digits that follow; *consumed counts the characters used.
int32_t ParseDecimal(const std::string &text, size_t *consumed);

// Hands every stored value to the list (ApplyReturnValue).
void RestoreReturnValues(InterbootContextStore &store, PrerequisiteList &list);

// The command to run at the next logon; this program never sets them.
Text &ResumeCommand();
Text &ResumeArguments();
// An empty command registers nothing: there would be nothing to run, and
// nothing would ever remove the registration. Otherwise a value under the
// user's Run key.
bool RegisterResumeAfterReboot(TextView command, TextView arguments);

}  // namespace rampart
