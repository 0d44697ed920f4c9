// oslayer/tools/batchscript.h - the few batch commands the suite's clean-up
// files use, for the batchrun program.
//
// Commands (names ignoring case, arguments in double quotes or bare):
//   @echo off            ignored
//   :label               a jump target
//   ATTRIB -r "path"     clears the read-only attribute
//   del "path"           deletes a file ("| cls" after it is ignored)
//   rd "path"            removes an empty folder
//   if exist "path" goto label
//   goto label
// Paths are design or native path texts (oslayer/file). Every other line is
// skipped. A jump back to a label is a retry: retries are bounded by a count
// and separated by a delay. Once they are spent a jump back is not taken, so
// a target that never goes away ends the loop instead of looping for ever,
// and the lines after it (the file deleting itself) still run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oslayer::batch {

enum class Op { kNone, kLabel, kAttribClearReadOnly, kDelete, kRemoveFolder, kIfExistGoto, kGoto };

struct Command {
  Op op = Op::kNone;
  std::string path;   // ATTRIB, del, rd, if exist
  std::string label;  // :label, goto, if exist ... goto
};

// One line of a batch file.
Command parseLine(std::string_view line);
// Lines split at LF (a CR before it dropped).
std::vector<Command> parse(std::string_view text);

struct Limits {
  uint32_t retries = 600;   // jumps back before the script gives up
  uint32_t delayMs = 100;   // pause before each jump back
};

// Runs the commands; false when the retries ran out on the way.
bool run(const std::vector<Command> &commands, const Limits &limits);

}  // namespace oslayer::batch
