// plugins/Zelt5/plugin/Zelt5ContextInfoImp.cpp - the plug-in information context.
#include "plugins/Zelt5/plugin/Zelt5ContextInfoImp.h"

#include <cwctype>
#include <limits>

namespace Zelt5 {

int32_t InfoMaskToDebugLevel(unsigned mask) {
  // Mask 6 gives 3, mask 3 gives 2, mask 1 gives 1 and mask 0 gives 0.
  if (mask & 4u) return 3;
  if (mask & 2u) return 2;
  return int32_t(mask & 1u);
}

int32_t InfoMaskToDebugLevel(qor::util::file::log::ILogAdmin &log) { return InfoMaskToDebugLevel(log.GetInfoMask()); }

uint32_t DebugLevelFromText(const qor::kelp::StringBase &text) {
  const char16_t *p = text.CStr();
  if (!p) return 0;
  while (*p && std::iswspace(wint_t(*p))) ++p;
  bool negative = false;
  // A leading '+' is consumed but leaves the number positive.
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  uint64_t value = 0;
  bool overflow = false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + uint64_t(*p - u'0');
    if (value > std::numeric_limits<uint32_t>::max()) {
      overflow = true;
      // Clamping keeps value bounded, so further digits cannot wrap the 64-bit sum.
      value = std::numeric_limits<uint32_t>::max();
    }
  }
  if (overflow) return std::numeric_limits<uint32_t>::max();
  // "-5" gives 0u - 5, which is 4294967291.
  return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

const char16_t *CacheMeasurementModeText(int32_t mode) {
  static const char16_t *const names[] = {u"no", u"metaonly", u"byquery", u"byvaluematrix", u"bydatatypequery"};
  // The range check keeps the index inside the five names.
  return mode >= 0 && mode < 5 ? names[mode] : u"";
}

}  // namespace Zelt5
