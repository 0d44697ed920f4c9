// A plug-in log whose lines the test reads back.
#pragma once

#include <string>
#include <vector>

#include "qor/log/LogImp.h"

namespace zelt5_test {

class CapturedLog : public qor::util::file::log::IAdditionalOutput {
 public:
  explicit CapturedLog(unsigned infoMask = 0x7) : mask_(infoMask) { log_.SetOutputs(0x8); }
  virtual ~CapturedLog() = default;
  void Write(const unsigned &type, const int &, const char16_t *text) override {
    types.push_back(type);
    std::u16string line(text);
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
    lines.push_back(line);
  }
  qor::util::file::log::ILogImp &log() { return log_; }
  // The text of the last line after its fixed-width head, "<none>" without lines.
  std::u16string Last() const { return lines.empty() ? u"<none>" : lines.back(); }
  bool LastEndsWith(const std::u16string &tail) const {
    return !lines.empty() && lines.back().size() >= tail.size() &&
           lines.back().compare(lines.back().size() - tail.size(), tail.size(), tail) == 0;
  }
  void Clear() {
    lines.clear();
    types.clear();
  }

  std::vector<std::u16string> lines;
  std::vector<unsigned> types;

 private:
  unsigned mask_;
  qor::util::file::log::ILogImp log_{nullptr, u"", mask_, this};
};

}  // namespace zelt5_test
