// File: regtool_args.h
//
// regtool's reading of its command line, apart from the store, so that it
// can be tested and fuzzed on its own: which command with which arguments,
// the TYPE names and the DATA texts of "set".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regtool {

struct Command {
  enum Kind { kHelp, kQuery, kSet, kDelete, kDump, kCheck };
  Kind kind = kHelp;
  // query/delete: KEY; set: KEY NAME TYPE DATA; delete: KEY [NAME].
  std::vector<std::string> operands;
};

// The command of argv[1..]; false with the usage error's text (as regtool
// prints it after "regtool: ") for a missing or unknown command or a wrong
// number of operands.
bool parseCommand(const std::vector<std::string> &args, Command *command, std::string *error);

// The type number of a TYPE operand ("REG_SZ", ...); false for any other name.
bool parseType(const std::string &name, uint32_t *type);
// The type's name; "REG_TYPE_<n>" for a number without one.
std::string typeName(uint32_t type);

// The bytes "set" stores for DATA: REG_SZ / REG_EXPAND_SZ the text and a NUL;
// REG_MULTI_SZ the parts separated by "|", each NUL-terminated, plus the
// closing NUL; REG_DWORD / REG_QWORD decimal or 0x hex (false when it is not
// a number or too large); anything else hex digit pairs (false otherwise).
bool parseData(uint32_t type, const std::string &text, std::vector<uint8_t> *out);

}  // namespace regtool
