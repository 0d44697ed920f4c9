// Feeds arbitrary bytes, read as the UTF-16LE INI text after its mark, to the
// INI parser, the record readers and the splitters of the texts they hold.
#include <cstddef>
#include <cstdint>

#include "rampart/Config.h"
#include "rampart/Ini.h"
#include "rampart/Properties.h"
#include "rampart/Searches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  rampart::Text text;
  for (size_t i = 2; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  rampart::IniDocument doc;
  doc.Parse(text);
  rampart::GeneralOptions general;
  rampart::ReadGeneralOptions(doc, general);
  rampart::LaunchConditions conditions;
  rampart::ReadGlobalLaunchConds(doc, conditions);
  rampart::ChainerSection chainer;
  rampart::ReadChainerSection(doc, chainer);
  for (int n = 1; n < 16; ++n) {
    rampart::Prerequisite p;
    if (!rampart::ReadPrerequisiteSections(doc, n, p)) break;
    rampart::SplitCommandLine(p.commandLine);
    rampart::NormalizePath(p.folder);
    for (const auto &s : p.searches) {
      rampart::Version v;
      rampart::ParseVersion(s.verMin, v);
      rampart::FormatVersion(v);
      if (!s.refContent.empty()) rampart::CompareRefContent(s.searchString, s.refContent.substr(1), s.refContent[0]);
    }
  }
  return 0;
}
