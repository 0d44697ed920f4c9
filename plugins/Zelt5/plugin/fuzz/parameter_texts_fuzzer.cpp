// Feeds arbitrary parameter and context texts (UTF-8 bytes) to the readers
// the host's texts reach: the tokenizer under every set the plug-in uses,
// the order-by table against the test host's model, and a debug level
// written as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static suite_testing::kdshost::HostModel *model = [] {
    auto *m = new suite_testing::kdshost::HostModel;
    m->CreateEntityByBaseName(qor::kelp::StringBase(u"A"), qor::kelp::StringBase(u"aotest"), 0)
        ->CreateAttribute(qor::kelp::StringBase(u"x"), 8, 0, 1);
    return m;
  }();
  static unsigned mask = 0;
  static qor::util::file::log::ILogImp *log = new qor::util::file::log::ILogImp(nullptr, u"", mask, nullptr);

  std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::u16string text = Zelt5::FromUtf8(bytes.c_str()).CStr() ? Zelt5::FromUtf8(bytes.c_str()).CStr() : u"";
  const char16_t *sets[][2] = {{u";", u";"}, {u"=", u"="}, {u".", u"."}, {u"", u""}, {u" \t", u"=\r\n"}};
  for (const auto &set : sets) {
    Zelt5::Tokenizer tokens(text);
    size_t taken = 0;
    while (const std::u16string *token = tokens.NextToken(set[0], set[1])) {
      if (token->size() > text.size() || ++taken > text.size() + 1) __builtin_trap();  // must end
    }
  }
  Zelt5::BuildOrderByTable(model, *log, text);
  Zelt5::DebugLevelFromText(qor::kelp::StringBase(text.c_str()));
  return 0;
}
