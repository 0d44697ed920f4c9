/*
 * Builds the token views of one command line. The constructor fixes a prefix made of the program
 * name and the options. Parse appends the command line to that prefix, splits the whole with
 * Tokenize, converts each token to the ANSI code page, and rebuilds the pointer vectors and the
 * key index. The pointer vectors point into the token strings, so they are valid only until the
 * next Parse clears and refills them. GetValue reads the index that Parse filled.
 */
#include "qor/args/MainArg.h"

#include "oslayer/codepage.h"

namespace qor::util::str {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Runs of blanks or tabs count as one separator, and leading or trailing ones yield no empty
// token.
void SplitByBlanks(std::u16string_view text, std::vector<std::u16string> &out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
}

// The system ANSI code page; what it cannot represent becomes its default
// character, in the narrow copy only.
std::string ToAnsi(const std::u16string &text) {
  // Two passes: the first asks for the needed size and the second writes; a failing count leaves
  // the token empty.
  if (text.empty()) return {};
  const auto count = static_cast<int32_t>(text.size());
  int32_t need = oslayer::codepage::fromWide(oslayer::codepage::kAnsi, text.data(), count, nullptr, 0);
  if (need <= 0) return {};
  std::string out(static_cast<size_t>(need), '\0');
  int32_t written = oslayer::codepage::fromWide(oslayer::codepage::kAnsi, text.data(), count, out.data(), need);
  out.resize(static_cast<size_t>(written > 0 ? written : 0));
  return out;
}

}  // namespace

MainArg::MainArg(const char16_t *programName, const char16_t *options, const char16_t *commandLine) {
  prefix_ = programName ? programName : u"application.exe";
  prefix_ += u' ';
  if (options) {
    prefix_ += options;
    prefix_ += u' ';
  }
  Parse(commandLine);
}

MainArg::~MainArg() = default;

std::vector<std::u16string> MainArg::Tokenize(const std::u16string &line) {
  std::vector<std::u16string> tokens;
  std::u16string_view view(line);
  size_t pos = 0;
  while (pos < view.size()) {
    size_t open = view.find(u'"', pos);
    if (open == std::u16string_view::npos) {
      SplitByBlanks(view.substr(pos), tokens);
      break;
    }
    if (open > pos) SplitByBlanks(view.substr(pos, open - pos), tokens);
    size_t close = view.find(u'"', open + 1);
    if (close == std::u16string_view::npos) {
      // An unclosed quote takes the rest of the line as one token.
      tokens.emplace_back(view.substr(open + 1));
      break;
    }
    // Adjacent quotes give an empty token.
    tokens.emplace_back(view.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return tokens;
}

int64_t MainArg::Parse(const char16_t *commandLine) {
  fullLine_ = prefix_;
  if (commandLine) fullLine_ += commandLine;
  narrowTokens_.clear();
  narrowVector_.clear();
  wideVector_.clear();
  index_.clear();
  narrowCount_ = 0;
  wideCount_ = 0;
  wideTokens_ = Tokenize(fullLine_);
  narrowTokens_.reserve(wideTokens_.size());
  for (size_t i = 0; i < wideTokens_.size(); ++i) {
    narrowTokens_.push_back(ToAnsi(wideTokens_[i]));
    // A repeated token overwrites its entry, so lookups find its last occurrence.
    index_[wideTokens_[i]] = i;
  }
  // Pointers are taken only after every string is in place, and they stay valid until the next
  // Parse clears the tokens.
  for (auto &t : narrowTokens_) narrowVector_.push_back(t.data());
  narrowCount_ = static_cast<int64_t>(narrowVector_.size());
  for (auto &t : wideTokens_) wideVector_.push_back(t.data());
  wideCount_ = static_cast<int64_t>(wideVector_.size());
  return wideCount_;
}

const char16_t *MainArg::GetValue(const char16_t *key) const {
  if (!key) return nullptr;
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  size_t next = it->second + 1;
  if (static_cast<int64_t>(next) >= wideCount_) return nullptr;
  return wideVector_[next];
}

}  // namespace qor::util::str
