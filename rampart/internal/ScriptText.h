// rampart/internal/ScriptText.h - the bytes a setup hands back to us: the
// "#!" line of a downloaded script and the exit code a setup stand-in
// writes into its exit-code file. Both come from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rampart {

// The interpreter a script's first line names, and the one argument the
// rest of the line makes ("#!/bin/sh -e" -> {"/bin/sh", "-e"}); empty
// without a "#!" line naming an absolute path. A CR before the line end is
// dropped; `firstLine` is the text before the first LF.
std::vector<std::string> ParseInterpreterLine(std::string_view firstLine);

// The exit code of an exit-code file: a decimal number after optional white
// space, taken modulo 2^32; false when the text does not begin with one.
bool ParseReportedExitCode(const std::string &text, uint32_t &code);

}  // namespace rampart
