// Content files are outside text to the test server's parser; generated
// sizes stay small here so one input never asks for gigabytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "testing/odsserver/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const odsserver::Model model = [] {
    odsserver::Model m;
    std::string error;
    odsserver::ParseModel("element\t10\tAoFile\tDoc\nelement\t11\tAoMeasurement\tMeas\nelement\t12\tAoSubMatrix\tMatrix\n",
                          m, error);
    return m;
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find("gen") != std::string::npos) {
    size_t run = 0;
    for (char c : text) {
      run = (c >= '0' && c <= '9') ? run + 1 : 0;
      if (run > 6) return 0;
    }
  }
  std::map<std::pair<size_t, int64_t>, odsserver::ContentInstance> out;
  std::map<std::string, std::pair<size_t, int64_t>> paths;
  std::string error;
  odsserver::ParseContent(text, model, out, paths, error);
  return 0;
}
