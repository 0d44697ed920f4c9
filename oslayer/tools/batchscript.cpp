// oslayer/tools/batchscript.cpp - parsing and running clean-up batch files.
#include "oslayer/tools/batchscript.h"

#include <chrono>
#include <thread>

#include "oslayer/file.h"
#include "oslayer/text.h"

namespace oslayer::batch {
namespace {

// Strips spaces, tabs and CRs at both ends, so CRLF files parse like LF files.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes the next word, or the text between double quotes, off the front.
std::string_view nextWord(std::string_view &rest) {
  rest = trim(rest);
  if (rest.empty()) return {};
  std::string_view word;
  // A quoted word may hold blanks; an unclosed quote takes the rest of the line.
  if (rest.front() == '"') {
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      word = rest.substr(1);
      rest = {};
    } else {
      word = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    }
    return word;
  }
  size_t end = rest.find_first_of(" \t");
  word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

}  // namespace

// Anything not recognised, or missing an argument, leaves the Command as default-constructed, and
// run steps past any op it does not act on.
Command parseLine(std::string_view line) {
  Command c;
  line = trim(line);
  if (line.empty()) return c;
  // A leading colon makes a label, named by the rest of the line, trimmed.
  if (line.front() == ':') {
    c.op = Op::kLabel;
    c.label = std::string(trim(line.substr(1)));
    return c;
  }
  std::string_view rest = line;
  std::string_view verb = nextWord(rest);
  if (text::equalsNoCase(verb, "ATTRIB")) {
    // Only "ATTRIB -r PATH" is understood; any other switch gives no command.
    if (!text::equalsNoCase(nextWord(rest), "-r")) return c;
    c.path = std::string(nextWord(rest));
    if (!c.path.empty()) c.op = Op::kAttribClearReadOnly;
  } else if (text::equalsNoCase(verb, "del") || text::equalsNoCase(verb, "rd")) {
    c.path = std::string(nextWord(rest));
    if (!c.path.empty()) c.op = text::equalsNoCase(verb, "del") ? Op::kDelete : Op::kRemoveFolder;
  } else if (text::equalsNoCase(verb, "goto")) {
    c.label = std::string(nextWord(rest));
    if (!c.label.empty()) c.op = Op::kGoto;
  } else if (text::equalsNoCase(verb, "if")) {
    // Accepts only the form "if exist PATH goto LABEL".
    if (!text::equalsNoCase(nextWord(rest), "exist")) return c;
    c.path = std::string(nextWord(rest));
    if (!text::equalsNoCase(nextWord(rest), "goto")) return c;
    c.label = std::string(nextWord(rest));
    if (!c.path.empty() && !c.label.empty()) c.op = Op::kIfExistGoto;
  }
  return c;
}

// Splits on LF, one command per line including empty ones, so indexes follow line order; a final
// newline adds no extra entry.
std::vector<Command> parse(std::string_view text) {
  std::vector<Command> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(parseLine(text.substr(pos, end - pos)));
    pos = end + 1;
  }
  return out;
}

bool run(const std::vector<Command> &commands, const Limits &limits) {
  uint32_t retries = 0;
  bool gaveUp = false;
  size_t i = 0;
  while (i < commands.size()) {
    const Command &c = commands[i];
    bool jump = false;
    switch (c.op) {
      case Op::kAttribClearReadOnly: {
        uint32_t a = file::attributes(c.path);
        // Read-only is cleared only when the path's attributes can be read.
        if (a != file::Attr::kInvalid) file::setAttributes(c.path, a & ~file::Attr::kReadOnly);
        break;
      }
      case Op::kDelete: file::deleteFile(c.path); break;
      case Op::kRemoveFolder: file::removeFolder(c.path); break;
      // Jumps when the path exists, judged by its attributes being readable.
      case Op::kIfExistGoto: jump = file::attributes(c.path) != file::Attr::kInvalid; break;
      case Op::kGoto: jump = true; break;
      default: break;
    }
    if (!jump) {
      ++i;
      continue;
    }
    // Labels are searched case-insensitively from the top, so the first of duplicate labels wins.
    size_t target = commands.size();
    for (size_t k = 0; k < commands.size(); ++k) {
      if (commands[k].op == Op::kLabel && text::equalsNoCase(commands[k].label, c.label)) {
        target = k;
        break;
      }
    }
    if (target == commands.size()) return true;  // a missing label ends the script
    // A jump to a label at or before this line is a retry loop. Each such jump costs one of
    // limits.retries and a pause of limits.delayMs, while forward jumps are free. With retries 2,
    // the third backward jump is skipped, the next line runs, and the script reports failure.
    if (target <= i) {
      if (retries >= limits.retries) {
        // Give up on the target and go on, so the file still deletes itself.
        gaveUp = true;
        ++i;
        continue;
      }
      ++retries;
      std::this_thread::sleep_for(std::chrono::milliseconds(limits.delayMs));
    }
    // Execution resumes on the line after the label.
    i = target + 1;
  }
  return !gaveUp;
}

}  // namespace oslayer::batch
