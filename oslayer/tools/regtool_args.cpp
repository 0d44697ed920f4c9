// regtool_args.cpp - regtool's command line, apart from the store.
#include "oslayer/tools/regtool_args.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "oslayer/registry.h"

namespace reg = oslayer::reg;

namespace regtool {
namespace {

struct TypeName {
  const char *name;
  uint32_t type;
};
// parseType and typeName both read this table, so each name maps to a number and back. A number
// not listed gets the REG_TYPE_<n> form in typeName.
const TypeName kTypes[] = {
    {"REG_NONE", reg::Type::kNone},   {"REG_SZ", reg::Type::kSz},
    {"REG_EXPAND_SZ", reg::Type::kExpandSz}, {"REG_BINARY", reg::Type::kBinary},
    {"REG_DWORD", reg::Type::kDword}, {"REG_MULTI_SZ", reg::Type::kMultiSz},
    {"REG_QWORD", reg::Type::kQword},
};

bool parseNumber(const std::string &text, uint64_t max, uint64_t *out) {
  // strtoull would accept leading blanks and a sign, and it negates a '-' value. Turning these
  // down here keeps "-1" from becoming the largest number.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // Base 16 is used only when "0x" has at least one character after it, and strtoull skips that
  // prefix itself, so "0x10" gives 16. A bare "0x" is read as decimal, stops at 'x' and fails the
  // end check.
  const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Cleared so that only an ERANGE from this call is seen.
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, isHex ? 16 : 10);
  // The whole operand must be the number: an inner NUL would end it early.
  if (errno || !end || end != text.c_str() + text.size() || v > max) return false;
  *out = v;
  return true;
}

bool parseHex(const std::string &text, std::vector<uint8_t> *out) {
  // An odd length fails. An empty text gives no bytes and true.
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "A0" gives 10 * 16 + 0 = 160. This appends to out, which parseData has already cleared.
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

bool parseCommand(const std::vector<std::string> &args, Command *command, std::string *error) {
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  if (args.empty()) return fail("no command given");
  const std::string &cmd = args[0];
  // The operands are stored before the command is known, so they are set even when the call fails.
  // On failure kind keeps its earlier value.
  command->operands.assign(args.begin() + 1, args.end());
  const size_t n = command->operands.size();
  // Help ignores any operands after it.
  if (cmd == "--help" || cmd == "-h") {
    command->kind = Command::kHelp;
    return true;
  }
  if (cmd == "query") {
    if (n != 1) return fail("query takes exactly one KEY");
    command->kind = Command::kQuery;
    return true;
  }
  if (cmd == "set") {
    if (n != 4) return fail("set takes KEY NAME TYPE DATA");
    command->kind = Command::kSet;
    return true;
  }
  if (cmd == "delete") {
    if (n != 1 && n != 2) return fail("delete takes KEY [NAME]");
    command->kind = Command::kDelete;
    return true;
  }
  if (cmd == "dump") {
    if (n != 0) return fail("dump takes no arguments");
    command->kind = Command::kDump;
    return true;
  }
  if (cmd == "check") {
    if (n != 0) return fail("check takes no arguments");
    command->kind = Command::kCheck;
    return true;
  }
  return fail("unknown command \"" + cmd + "\"");
}

bool parseType(const std::string &name, uint32_t *type) {
  for (const auto &t : kTypes) {
    if (name == t.name) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

std::string typeName(uint32_t type) {
  for (const auto &t : kTypes) {
    if (t.type == type) return t.name;
  }
  // For example, type 9 gives "REG_TYPE_9".
  return "REG_TYPE_" + std::to_string(type);
}

bool parseData(uint32_t type, const std::string &text, std::vector<uint8_t> *out) {
  std::vector<uint8_t> &data = *out;
  data.clear();
  switch (type) {
    case reg::Type::kSz:
    case reg::Type::kExpandSz:
      data.assign(text.begin(), text.end());
      data.push_back(0);
      return true;
    case reg::Type::kMultiSz:
      // "a|b" gives 'a',0,'b',0,0. An empty text gives a single 0, the closing NUL of an empty
      // list.
      for (char c : text) data.push_back(c == '|' ? 0 : static_cast<uint8_t>(c));
      if (!text.empty()) data.push_back(0);
      data.push_back(0);
      return true;
    case reg::Type::kDword:
    case reg::Type::kQword: {
      const bool dword = type == reg::Type::kDword;
      uint64_t v = 0;
      // The limit for REG_DWORD is 0xFFFFFFFF, so "4294967296" fails instead of being cut down.
      if (!parseNumber(text, dword ? 0xFFFFFFFFull : ~0ull, &v)) return false;
      data.resize(dword ? 4 : 8);
      if (dword) {
        uint32_t v32 = static_cast<uint32_t>(v);
        // The bytes are copied in the host's byte order, the same order dataText reads them back
        // in.
        std::memcpy(data.data(), &v32, 4);
      } else {
        std::memcpy(data.data(), &v, 8);
      }
      return true;
    }
    default:
      // Every other type number, REG_BINARY and REG_NONE included, is read as hex digit pairs.
      return parseHex(text, out);
  }
}

}  // namespace regtool
