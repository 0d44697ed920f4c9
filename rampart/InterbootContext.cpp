// rampart/InterbootContext.cpp - the InterbootContext key and the resume registration.
#include "rampart/InterbootContext.h"

#include <vector>

#include "oslayer/registry.h"
#include "rampart/Prerequisites.h"

namespace rampart {

namespace reg = oslayer::reg;

namespace {

// Closes the key on every return path of the function it lives in.
struct KeyCloser {
  reg::Key key = nullptr;
  ~KeyCloser() {
    if (key != nullptr) (void)reg::closeKey(key);
  }
};

}  // namespace

int InterbootContextStore::WriteString(const std::string &name, const std::string &text) {
  std::string existing;
  // A value that can already be read is never overwritten; a missing key or value lets the write
  // go on.
  if (ReadString(name, existing) == 0) return 3;
  KeyCloser k;
  // Opens the key, creating it when absent.
  if (reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), keyName_.c_str(), 0, reg::Access::kAllAccess, &k.key,
                     nullptr) != 0) {
    return 1;
  }
  // The text's length, without a terminator, as the design writes it.
  return reg::setValue(k.key, name.c_str(), reg::Type::kSz, reinterpret_cast<const uint8_t *>(text.data()),
                       static_cast<uint32_t>(text.size())) == 0
             ? 0
             : 1;
}

int InterbootContextStore::WriteInt(const std::string &name, int32_t value) {
  return WriteString(name, std::to_string(value));
}

int InterbootContextStore::ReadString(const std::string &name, std::string &text) {
  KeyCloser k;
  if (reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), keyName_.c_str(), reg::Access::kQueryValue, &k.key) != 0) {
    return 1;
  }
  // The stored data has no terminator: the buffer gets one past the length
  // the store reports, so the text never runs past the value.
  std::vector<uint8_t> buffer(261);
  // One less than the buffer, so buffer[260] is left for the terminator.
  uint32_t length = 260;
  uint32_t type = 0;
  uint32_t rc = reg::queryValue(k.key, name.c_str(), &type, buffer.data(), &length);
  // On kMoreData, length holds the size needed; the buffer is made one larger and the query
  // repeated.
  if (rc == reg::Error::kMoreData) {
    buffer.assign(static_cast<size_t>(length) + 1, 0);
    rc = reg::queryValue(k.key, name.c_str(), &type, buffer.data(), &length);
  }
  if (rc != 0) return 1;
  buffer[length] = 0;
  text.assign(reinterpret_cast<const char *>(buffer.data()));  // up to the first NUL
  return 0;
}

int InterbootContextStore::ReadInt(const std::string &name, int32_t &value) {
  std::string text;
  int rc = ReadString(name, text);
  if (rc != 0) return rc;
  size_t consumed = 0;
  // "-12" consumes all 3 characters and gives 0 with -12; "12a" stops after 2, so value is 12 but
  // the result is 2.
  value = ParseDecimal(text, &consumed);
  return consumed == text.size() ? 0 : 2;
}

int InterbootContextStore::DeleteValue(const std::string &name) {
  KeyCloser k;
  if (reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), keyName_.c_str(), reg::Access::kSetValue, &k.key) != 0) {
    return 1;
  }
  // 1 as well when the value does not exist.
  return reg::deleteValue(k.key, name.c_str()) == 0 ? 0 : 1;
}

std::vector<std::pair<std::string, std::string>> InterbootContextStore::Values() {
  std::vector<std::pair<std::string, std::string>> out;
  KeyCloser k;
  if (reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), keyName_.c_str(), reg::Access::kRead, &k.key) != 0) {
    return out;
  }
  uint32_t count = 0;
  // The value count is read once; values are then fetched by index up to it.
  if (reg::queryInfoKey(k.key, nullptr, nullptr, &count, nullptr, nullptr) != 0) return out;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<char> name(16384);
    uint32_t nameLength = static_cast<uint32_t>(name.size());
    uint32_t dataLength = 0;
    // The first call asks only the data size; a value that fails either call is skipped.
    if (reg::enumValue(k.key, i, name.data(), &nameLength, nullptr, nullptr, &dataLength) != 0) continue;
    std::vector<uint8_t> data(static_cast<size_t>(dataLength) + 1, 0);
    // The first call overwrote nameLength with the name's length, so the capacity is restored.
    nameLength = static_cast<uint32_t>(name.size());
    if (reg::enumValue(k.key, i, name.data(), &nameLength, nullptr, data.data(), &dataLength) != 0) continue;
    // The data may lack a terminator; the text then stops at the first NUL.
    data[dataLength] = 0;
    out.emplace_back(std::string(name.data(), nameLength), std::string(reinterpret_cast<const char *>(data.data())));
  }
  return out;
}

void InterbootContextStore::DeleteKey() {
  (void)reg::deleteKey(reg::hiveKey(reg::Hive::CurrentUser), keyName_.c_str());
}

int32_t ParseDecimal(const std::string &text, size_t *consumed) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint32_t value = 0;
  // Stops at the first non-digit: "-42x" stops at index 3 with 42, giving -42.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');  // wraps like the design's arithmetic
  }
  if (consumed != nullptr) *consumed = i;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void RestoreReturnValues(InterbootContextStore &store, PrerequisiteList &list) {
  for (const auto &[name, data] : store.Values()) {
    // A value that is not a number gives its leading digits, or 0: "abc" applies 0.
    list.ApplyReturnValue(widen(name), ParseDecimal(data, nullptr));
  }
}

// A function-local static, made on first call and shared by every caller.
Text &ResumeCommand() {
  static Text command;
  return command;
}

Text &ResumeArguments() {
  static Text arguments;
  return arguments;
}

bool RegisterResumeAfterReboot(TextView command, TextView arguments) {
  if (command.empty()) return false;
  KeyCloser k;
  if (reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                     reg::Access::kAllAccess, &k.key, nullptr) != 0) {
    return false;
  }
  // Commands of 80 or more characters are named by their last 79: a 100-character one by the text
  // from index 21.
  Text valueName = command.size() >= 80 ? Text(command.substr(command.size() - 79)) : Text(command);
  std::string name = narrow(valueName);
  uint32_t length = 0;
  // A value already under that name with at most 200 bytes of data counts as registered and is
  // left alone; a longer one is overwritten.
  if (reg::queryValue(k.key, name.c_str(), nullptr, nullptr, &length) == 0 && length <= 200) return true;
  Text data(command);
  // Quoted only when arguments follow, the command is not already quoted and it holds a space:
  // C:\My App\setup.exe with /r becomes "C:\My App\setup.exe" /r.
  if (!arguments.empty() && command.front() != u'"' && command.find(u' ') != TextView::npos) {
    data = u"\"" + data + u"\"";
  }
  // No separator is added when the arguments already start with a space.
  if (!arguments.empty() && arguments.front() != u' ') data += u' ';
  data += arguments;
  std::string bytes = narrow(data);
  // The length without a terminator, as in WriteString.
  return reg::setValue(k.key, name.c_str(), reg::Type::kSz, reinterpret_cast<const uint8_t *>(bytes.data()),
                       static_cast<uint32_t>(bytes.size())) == 0;
}

}  // namespace rampart
