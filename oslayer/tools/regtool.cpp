// regtool - reads and writes the suite's settings store from the command line.
//
//   regtool query KEY                    the values of KEY, in creation order
//   regtool set KEY NAME TYPE DATA       creates KEY (and its parents) and writes one value
//   regtool delete KEY [NAME]            deletes one value, or KEY with everything below it
//   regtool dump                         every key and value of the store
//   regtool check                        checks the whole store file; prints nothing when sound
//   regtool --help | -h
//
// KEY is "HIVE\path": HKLM, HKCU, HKCR, HKU or their long forms (HKEY_LOCAL_MACHINE ...),
// ignoring case. NAME "" or "(Default)" is the key's default value.
//
// Output format (other programs' tests parse it; keep it stable):
//   query: one line per value, "<name>\t<TYPE>\t<data>\n", the default value named "(Default)".
//     TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE
//     (any other type number prints as REG_TYPE_<n> with its data in hex).
//     REG_SZ / REG_EXPAND_SZ: the text up to its first NUL (not expanded).
//     REG_MULTI_SZ: the parts separated by "|".
//     REG_DWORD / REG_QWORD: decimal (data of another size prints as hex bytes).
//     REG_BINARY / REG_NONE: lowercase hex bytes, no separators.
//   dump: for every key, depth first, sub-keys in name order, a line "HKLM\path" followed
//     by its values as in query, each line indented by two blanks. Hives come in the order
//     HKCR, HKCU, HKLM, HKU and only when they hold anything.
//
// set: REG_SZ / REG_EXPAND_SZ are stored with a trailing NUL; REG_MULTI_SZ from parts
// separated by "|" (each part NUL-terminated, plus the closing NUL); REG_DWORD / REG_QWORD
// from decimal or 0x hex; REG_BINARY / REG_NONE from hex digits.
//
// Exit codes: 0 success; 2 bad arguments, unknown hive, type or number, missing key or
// value; 1 any other failure of the store (e.g. a damaged store file, a full disk).
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "oslayer/tools/regtool_args.h"

namespace reg = oslayer::reg;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStore = 1;
constexpr int kExitUsage = 2;

const char *const kUsage =
    "usage: regtool query KEY\n"
    "       regtool set KEY NAME TYPE DATA\n"
    "       regtool delete KEY [NAME]\n"
    "       regtool dump\n"
    "       regtool check\n"
    "KEY is HKLM|HKCU|HKCR|HKU (or HKEY_...) followed by \\path.\n"
    "NAME \"\" or \"(Default)\" is the default value.\n"
    "TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (parts separated by |), REG_DWORD,\n"
    "REG_QWORD (decimal or 0x hex), REG_BINARY or REG_NONE (hex bytes).\n";

// Reports a failure of the store; a damaged file gets a message naming it,
// and a full disk one that says so, lest anyone look for damage there.
int storeFailure(const char *what, const std::string &key, uint32_t rc) {
  if (rc == reg::Error::kDiskFull) {
    std::fprintf(stderr, "regtool: registry store %s: the disk is full (error %u)\n", reg::storePath().c_str(), rc);
    return kExitStore;
  }
  if (rc == reg::Error::kBadDatabase || rc == reg::Error::kRegistryIoFailed ||
      rc == reg::Error::kRegistryCorrupt) {
    std::fprintf(stderr, "regtool: registry store %s is damaged or unreadable (error %u)\n",
                 reg::storePath().c_str(), rc);
    return kExitStore;
  }
  if (rc == reg::Error::kInvalidParameter) {
    std::fprintf(stderr, "regtool: bad key \"%s\": empty or over-long part\n", key.c_str());
    return kExitUsage;
  }
  if (rc == reg::Error::kFileNotFound) {
    std::fprintf(stderr, "regtool: %s: \"%s\" not found\n", what, key.c_str());
    return kExitUsage;
  }
  std::fprintf(stderr, "regtool: %s \"%s\" failed with error %u\n", what, key.c_str(), rc);
  return kExitStore;
}

std::string hex(const std::vector<uint8_t> &data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string dataText(uint32_t type, const std::vector<uint8_t> &data) {
  const char *chars = reinterpret_cast<const char *>(data.data());
  switch (type) {
    case reg::Type::kSz:
    case reg::Type::kExpandSz:
      return std::string(chars, strnlen(chars, data.size()));
    case reg::Type::kMultiSz: {
      std::string out;
      size_t pos = 0;
      bool first = true;
      while (pos < data.size()) {
        size_t len = strnlen(chars + pos, data.size() - pos);
        if (len == 0) break;  // the empty part that closes the list
        if (!first) out += '|';
        first = false;
        out.append(chars + pos, len);
        pos += len + 1;
      }
      return out;
    }
    case reg::Type::kDword:
      if (data.size() == 4) {
        uint32_t v = 0;
        std::memcpy(&v, data.data(), 4);
        return std::to_string(v);
      }
      return hex(data);
    case reg::Type::kQword:
      if (data.size() == 8) {
        uint64_t v = 0;
        std::memcpy(&v, data.data(), 8);
        return std::to_string(v);
      }
      return hex(data);
    default:
      return hex(data);
  }
}

// Closes a key this tool opened a moment ago: that cannot fail, and the
// tool's answer is already decided by the call made on the key.
void closeOpened(reg::Key key) { (void)reg::closeKey(key); }

bool parseKey(const std::string &text, reg::Hive *hive, std::string *sub) {
  if (reg::parseKeyPath(text, hive, sub)) return true;
  std::fprintf(stderr, "regtool: bad key \"%s\": it must start with HKLM, HKCU, HKCR or HKU\n",
               text.c_str());
  return false;
}

// Reads every value of an open key in creation order.
struct Value {
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
};

uint32_t readValues(reg::Key key, std::vector<Value> *out) {
  uint32_t maxName = 0, maxData = 0;
  uint32_t rc = reg::queryInfoKey(key, nullptr, nullptr, nullptr, &maxName, &maxData);
  if (rc) return rc;
  std::vector<char> name(maxName + 1);
  std::vector<uint8_t> data(maxData + 1);
  for (uint32_t i = 0;; ++i) {
    uint32_t nameLen = static_cast<uint32_t>(name.size());
    uint32_t dataLen = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    rc = reg::enumValue(key, i, name.data(), &nameLen, &type, data.data(), &dataLen);
    if (rc == reg::Error::kNoMoreItems) return reg::Error::kSuccess;
    if (rc == reg::Error::kMoreData) {  // changed under us by another process: grow and retry
      name.resize(std::max<size_t>(name.size(), nameLen + 1));
      data.resize(std::max<size_t>(data.size(), dataLen + 1));
      --i;
      continue;
    }
    if (rc) return rc;
    out->push_back(Value{std::string(name.data(), nameLen), type,
                         std::vector<uint8_t>(data.begin(), data.begin() + dataLen)});
  }
}

uint32_t readSubKeys(reg::Key key, std::vector<std::string> *out) {
  std::vector<char> name(256);
  for (uint32_t i = 0;; ++i) {
    uint32_t len = static_cast<uint32_t>(name.size());
    uint32_t rc = reg::enumKey(key, i, name.data(), &len);
    if (rc == reg::Error::kNoMoreItems) return reg::Error::kSuccess;
    if (rc == reg::Error::kMoreData) {
      name.resize(len + 1);
      --i;
      continue;
    }
    if (rc) return rc;
    out->emplace_back(name.data(), len);
  }
}

void printValues(const std::vector<Value> &values, const char *indent) {
  for (const auto &v : values) {
    std::printf("%s%s\t%s\t%s\n", indent, v.name.empty() ? "(Default)" : v.name.c_str(),
                regtool::typeName(v.type).c_str(), dataText(v.type, v.data).c_str());
  }
}

int cmdQuery(const std::string &keyText) {
  reg::Hive hive;
  std::string sub;
  if (!parseKey(keyText, &hive, &sub)) return kExitUsage;
  reg::Key key = nullptr;
  uint32_t rc = reg::openKey(reg::hiveKey(hive), sub.c_str(), reg::Access::kRead, &key);
  if (rc) return storeFailure("key", keyText, rc);
  std::vector<Value> values;
  rc = readValues(key, &values);
  closeOpened(key);
  if (rc) return storeFailure("reading key", keyText, rc);
  printValues(values, "");
  return kExitOk;
}

int cmdSet(const std::string &keyText, std::string name, const std::string &typeName,
           const std::string &dataText) {
  reg::Hive hive;
  std::string sub;
  if (!parseKey(keyText, &hive, &sub)) return kExitUsage;
  uint32_t type = 0;
  if (!regtool::parseType(typeName, &type)) {
    std::fprintf(stderr, "regtool: unknown type \"%s\"\n", typeName.c_str());
    return kExitUsage;
  }
  std::vector<uint8_t> data;
  if (!regtool::parseData(type, dataText, &data)) {
    if (type == reg::Type::kDword || type == reg::Type::kQword)
      std::fprintf(stderr, "regtool: bad number \"%s\" for %s\n", dataText.c_str(), typeName.c_str());
    else
      std::fprintf(stderr, "regtool: bad hex data \"%s\" for %s\n", dataText.c_str(), typeName.c_str());
    return kExitUsage;
  }
  if (name == "(Default)") name.clear();
  reg::Key key = nullptr;
  uint32_t rc = reg::createKey(reg::hiveKey(hive), sub.c_str(), 0, reg::Access::kAllAccess, &key, nullptr);
  if (rc) return storeFailure("creating key", keyText, rc);
  rc = reg::setValue(key, name.c_str(), type, data.data(),
                     static_cast<uint32_t>(data.size()));
  closeOpened(key);
  if (rc) return storeFailure("setting a value of", keyText, rc);
  return kExitOk;
}

// Deletes everything below key, then nothing else.
uint32_t deleteChildren(reg::Key key) {
  std::vector<std::string> children;
  if (uint32_t rc = readSubKeys(key, &children)) return rc;
  for (const auto &child : children) {
    reg::Key sub = nullptr;
    uint32_t rc = reg::openKey(key, child.c_str(), reg::Access::kAllAccess, &sub);
    if (rc) return rc;
    rc = deleteChildren(sub);
    closeOpened(sub);
    if (rc) return rc;
    if ((rc = reg::deleteKey(key, child.c_str()))) return rc;
  }
  return reg::Error::kSuccess;
}

int cmdDelete(const std::string &keyText, const std::string *valueName) {
  reg::Hive hive;
  std::string sub;
  if (!parseKey(keyText, &hive, &sub)) return kExitUsage;
  if (!valueName && sub.empty()) {
    std::fprintf(stderr, "regtool: refusing to delete the hive \"%s\" itself\n", keyText.c_str());
    return kExitUsage;
  }
  reg::Key key = nullptr;
  uint32_t rc = reg::openKey(reg::hiveKey(hive), sub.c_str(), reg::Access::kAllAccess, &key);
  if (rc) return storeFailure("key", keyText, rc);
  if (valueName) {
    std::string name = *valueName == "(Default)" ? std::string() : *valueName;
    rc = reg::deleteValue(key, name.c_str());
    closeOpened(key);
    if (rc) return storeFailure("value", keyText + "\\" + *valueName, rc);
    return kExitOk;
  }
  rc = deleteChildren(key);
  closeOpened(key);
  if (!rc) rc = reg::deleteKey(reg::hiveKey(hive), sub.c_str());
  if (rc) return storeFailure("deleting key", keyText, rc);
  return kExitOk;
}

// Prints key (already open) and everything below it; false on a store failure.
uint32_t dumpKey(reg::Key key, const std::string &path, bool isHive) {
  std::vector<Value> values;
  std::vector<std::string> children;
  uint32_t rc = readValues(key, &values);
  if (!rc) rc = readSubKeys(key, &children);
  if (rc) return rc;
  if (isHive && values.empty() && children.empty()) return reg::Error::kSuccess;
  std::printf("%s\n", path.c_str());
  printValues(values, "  ");
  for (const auto &child : children) {
    reg::Key sub = nullptr;
    rc = reg::openKey(key, child.c_str(), reg::Access::kRead, &sub);
    if (rc) return rc;
    rc = dumpKey(sub, path + "\\" + child, false);
    closeOpened(sub);
    if (rc) return rc;
  }
  return reg::Error::kSuccess;
}

int cmdDump() {
  const struct {
    const char *name;
    reg::Hive hive;
  } hives[] = {{"HKCR", reg::Hive::ClassesRoot},
               {"HKCU", reg::Hive::CurrentUser},
               {"HKLM", reg::Hive::LocalMachine},
               {"HKU", reg::Hive::Users}};
  for (const auto &h : hives) {
    uint32_t rc = dumpKey(reg::hiveKey(h.hive), h.name, true);
    if (rc) {
      std::fflush(stdout);
      return storeFailure("dumping", h.name, rc);
    }
  }
  return kExitOk;
}

int cmdCheck() {
  uint32_t rc = reg::checkStore();
  return rc ? storeFailure("checking", reg::storePath(), rc) : kExitOk;
}

int usageError(const char *why) {
  std::fprintf(stderr, "regtool: %s (try regtool --help)\n", why);
  return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  regtool::Command command;
  std::string error;
  if (!regtool::parseCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error))
    return usageError(error.c_str());
  const std::vector<std::string> &op = command.operands;
  switch (command.kind) {
    case regtool::Command::kHelp:
      std::fputs(kUsage, stdout);
      return kExitOk;
    case regtool::Command::kQuery:
      return cmdQuery(op[0]);
    case regtool::Command::kSet:
      return cmdSet(op[0], op[1], op[2], op[3]);
    case regtool::Command::kDelete:
      return cmdDelete(op[0], op.size() == 2 ? &op[1] : nullptr);
    case regtool::Command::kDump:
      return cmdDump();
    case regtool::Command::kCheck:
      return cmdCheck();
  }
  return kExitUsage;
}
