// Path texts in every format: read, written back in every format, read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fundo/debug/VXExcept.h"
#include "fundo/paths/PathRef.h"
#include "fundo/startup/ServiceRegistry.h"

namespace {
const char *const kFormats[] = {"pathref_display",  "pathref_commandline",        "pathref_dos",
                                "pathref_unix",     "pathref_platformindependent", "pathref_platformagnostic"};
}

// The first byte picks the reading format among the six. The rest of the bytes are the path text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = FundoStartServices() == 0;
  if (!started || size == 0) return 0;
  const char *format = kFormats[data[0] % 6];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // A text the constructor refuses throws VXExcept, which ends this input at the outer catch.
  try {
    PathRef path(text, format);
    std::string out;
    for (const char *written : kFormats) {
      // A format the path cannot be written in is skipped; the other formats are still tried.
      if (path.ToStringNoThrow(&out, written) != 0) continue;
      // Each written form is read back in its own format, and a refusal there does not stop the
      // loop.
      try {
        PathRef again(out, written);
        (void)again.Depth();
      } catch (VXExcept const &) {
      }
    }
    std::string name;
    // Indices run from -Depth to Depth - 1, so negative indices are exercised too. A depth of 3
    // gives -3 through 2.
    for (int32_t i = -path.Depth(); i < path.Depth(); ++i) (void)path.GetComponent(i, &name);
  } catch (VXExcept const &) {
  }
  return 0;
}
