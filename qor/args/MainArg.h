// qor/args/MainArg.h - one command line as tokens, with option lookup.
//
// The option syntax of the ODS tools: an option key is a whole token (by
// convention one that starts with a slash) and its value is the token after
// it. The object also keeps narrow copies of the tokens as an argument count
// and vector, the form the ORB's initialisation takes, so "-ORB..." options
// on the same line reach the ORB.
//
//   qor::util::str::MainArg args(u"odsfetch.exe", nullptr, commandLine);
//   if (const char16_t *mode = args.GetValue(u"/mode")) ...
//
// The object crosses from one deliverable into another by const reference,
// so its members and their order are fixed; every deliverable compiles the
// same class.
//
// Tokenizing: blanks and tabs separate tokens (runs count as one); a double
// quote opens a span that the next double quote closes, kept as one token
// without the quotes, even when empty. There is no escape character, so an
// argument cannot hold a double quote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qor::util::str {

class MainArg {
 public:
  // programName null stands for "application.exe"; options null adds
  // nothing (an empty options text still adds one blank).
  MainArg(const char16_t *programName, const char16_t *options, const char16_t *commandLine);
  MainArg(const MainArg &) = delete;
  MainArg &operator=(const MainArg &) = delete;
  ~MainArg();

  // Rebuilds every member from the prefix and commandLine (null: prefix
  // only); answers the number of tokens.
  int64_t Parse(const char16_t *commandLine);

  // The token after the last occurrence of key (exact, case-sensitive), or
  // null when key is absent or is the last token. Valid until the next Parse.
  const char16_t *GetValue(const char16_t *key) const;

  // The narrow pair is handed to the ORB, which may lower the count.
  int64_t &NarrowCount() { return narrowCount_; }
  char **NarrowVector() { return narrowVector_.data(); }
  int64_t NarrowCount() const { return narrowCount_; }
  int64_t WideCount() const { return wideCount_; }
  const char16_t *const *WideVector() const { return wideVector_.data(); }
  const std::u16string &FullLine() const { return fullLine_; }
  const std::vector<std::u16string> &Tokens() const { return wideTokens_; }
  const std::vector<std::string> &NarrowTokens() const { return narrowTokens_; }

  // The splitting rule alone, for the line as a whole.
  static std::vector<std::u16string> Tokenize(const std::u16string &line);

 private:
  std::vector<std::string> narrowTokens_;
  std::vector<std::u16string> wideTokens_;
  std::vector<char *> narrowVector_;
  int64_t narrowCount_ = 0;
  std::vector<char16_t *> wideVector_;
  int64_t wideCount_ = 0;
  std::u16string prefix_;
  std::u16string fullLine_;
  std::map<std::u16string, size_t> index_;
};

}  // namespace qor::util::str
