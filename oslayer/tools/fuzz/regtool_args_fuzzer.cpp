// regtool's command line: the input split at NUL bytes into arguments,
// read as a command; for "set" its KEY, TYPE and DATA as regtool reads
// them, without touching the store.
#include <cstdlib>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "oslayer/tools/regtool_args.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Starts with one empty argument and opens a new one at each NUL, so n NUL bytes give n+1
  // arguments: "query\0HKLM\\x" gives {"query", "HKLM\\x"}, and empty input gives {""}, which
  // parseCommand turns down as an unknown command.
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += char(data[i]);
  }
  regtool::Command command;
  std::string error;
  if (!regtool::parseCommand(args, &command, &error)) {
    // Any command that parseCommand turns down must come with a message.
    Check(!error.empty());
    return 0;
  }
  const std::vector<std::string> &op = command.operands;
  if (command.kind == regtool::Command::kQuery || command.kind == regtool::Command::kSet ||
      command.kind == regtool::Command::kDelete) {
    Check(!op.empty());
    oslayer::reg::Hive hive;
    std::string sub;
    // A key path that parses has used up at least its hive prefix, so the sub-key left over is
    // shorter than the operand.
    if (oslayer::reg::parseKeyPath(op[0], &hive, &sub)) Check(sub.size() < op[0].size());
  }
  if (command.kind == regtool::Command::kSet) {
    Check(op.size() == 4);
    uint32_t type = 0;
    if (!regtool::parseType(op[2], &type)) return 0;
    // parseType takes only exact names from the table, so naming the number again must give the
    // same text back.
    Check(regtool::typeName(type) == op[2]);
    std::vector<uint8_t> bytes;
    if (!regtool::parseData(type, op[3], &bytes)) return 0;
    if (type == oslayer::reg::Type::kDword) Check(bytes.size() == 4);
    if (type == oslayer::reg::Type::kQword) Check(bytes.size() == 8);
    // REG_SZ is the text and one closing NUL.
    if (type == oslayer::reg::Type::kSz) Check(bytes.size() == op[3].size() + 1 && bytes.back() == 0);
    // Binary data is two hex digits per byte.
    if (type == oslayer::reg::Type::kBinary) Check(bytes.size() * 2 == op[3].size());
  }
  return 0;
}
