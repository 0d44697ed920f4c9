// Feeds arbitrary request text (UTF-8 bytes) to the method dispatch the host
// reaches through its parameter questions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/sdk/DispatchDa.h"
#include "qor/kelp/Exception.h"

namespace {

struct Echo {
  int32_t Reply(qor::kelp::StringBase &text) {
    text += u"!";
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Echo echo;
  static DcPluginLib::ToDispatch *table = [] {
    auto *t = new DcPluginLib::ToDispatch;
    t->Register(qor::kelp::StringBase(u"FileNameGet"),
                new DcPluginLib::ToCallFunctorTemplate<Echo>(&Echo::Reply, &echo));
    return t;
  }();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  try {
    qor::kelp::StringBase text(bytes.c_str());
    DataCache::ToIntMsgDa status;
    table->Dispatch(text, status);
  } catch (const qor::kelp::exception::Exception &) {
    // Bytes that are not text in the system code page are refused by the string library.
  }
  return 0;
}
