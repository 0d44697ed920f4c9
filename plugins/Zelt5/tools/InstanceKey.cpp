/*
 * Resolves the "/instkey" option to an InstanceElement through the session's application
 * structure. A key starting with "/[" goes to getInstanceByAsamPath as UTF-8. Any other key is
 * split at blanks into an element token and an instance id. The element token is looked up by id
 * when it begins with a number, and by name otherwise. The instance id is either one 64-bit number
 * or separate high and low halves. ScanInt64 reads all the numbers, and the negative return codes
 * say which part of the key was missing.
 */
#include "plugins/Zelt5/tools/InstanceKey.h"

#include <limits>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/internal/Resolve.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
constexpr const char *kInstanceKeySource = "Zelt5utils_helper";

// Only space and tab separate tokens; CR and LF stay inside a token and are trimmed from the
// entity later.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Runs of blanks count as one separator, and leading or trailing blanks give no empty tokens. For
// example, "  A  1 " gives {"A", "1"}.
std::vector<std::u16string> SplitBlanks(const std::u16string &text) {
  std::vector<std::u16string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos == text.size()) break;
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

// Reads white space, a sign and digits; false when no digit was read.
template <typename Char>
bool ScanInt64(const Char *p, int64_t &value) {
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // When no digit follows the optional sign the function returns false and leaves value untouched.
  if (!(*p >= '0' && *p <= '9')) return false;
  uint64_t magnitude = 0;
  // The limit is 2^63 for negative numbers, so INT64_MIN can be reached, and 2^63-1 for positive
  // ones.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool saturated = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // This test keeps magnitude*10+digit at or below the limit without wrapping. Once it fails,
    // the remaining digits are still consumed, and "9223372036854775808" ends as
    // 9223372036854775807.
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (saturated) magnitude = limit;
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without
  // signed overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Splits value into its upper and lower 32 bits as signed halves. For example, 0x100000002 gives
// high 1 and low 2, and -1 gives -1 for both halves.
ods::T_LONGLONG Halves(int64_t value) {
  ods::T_LONGLONG out;
  out.high = static_cast<CORBA::Long>(static_cast<uint64_t>(value) >> 32);
  out.low = static_cast<CORBA::Long>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  return out;
}

}  // namespace

int64_t ParseInt64(const char16_t *text) {
  int64_t value = 0;
  // A null text or one without digits gives 0.
  return text != nullptr && ScanInt64(text, value) ? value : 0;
}

// Returning -21 leaves parts untouched, and -22 sets only the entity. With three or more tokens,
// tokens 2 and 3 are the high and low halves, each cut to 32 bits, and any further tokens are
// ignored. "15 0 1234" gives high 0 and low 1234, while "MeaResult 1234" splits the single 64-bit
// id into high 0 and low 1234.
int ParseInstanceKey(const std::u16string &value, InstanceKeyParts &parts) {
  const std::vector<std::u16string> tokens = SplitBlanks(value);
  if (tokens.empty()) return -21;
  parts.entity.clear();
  Zelt5::MakeUtf8(parts.entity, Zelt5::Trimmed(tokens[0], u"\r\n \t"));
  if (tokens.size() < 2) return -22;
  if (tokens.size() >= 3) {
    parts.instanceHigh = static_cast<int32_t>(ParseInt64(tokens[1].c_str()));
    parts.instanceLow = static_cast<int32_t>(ParseInt64(tokens[2].c_str()));
  } else {
    const int64_t id = ParseInt64(tokens[1].c_str());
    parts.instanceHigh = static_cast<int32_t>(static_cast<uint64_t>(id) >> 32);
    parts.instanceLow = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id)));
  }
  // The entity counts as an id whenever it begins with an integer. "15" gives id 15, and so does
  // "15abc". For "MeaResult" the flag is false and entityId keeps its previous value.
  parts.entityIsId = ScanInt64(parts.entity.c_str(), parts.entityId);
  return 0;
}

// Returns -20 without "/instkey", -382 for an empty key, and -21 or -22 from ParseInstanceKey.
// Otherwise it returns 0 with result set from the server call; any CORBA exception from those
// calls propagates to the caller.
int GetInstanceElement(ILog &log, const MainArg &args, Session *session, ods::InstanceElement_var &result) {
  const char16_t *key = args.GetValue(u"/instkey");
  if (key == nullptr) {
    log.Error(kInstanceKeySource, 42) << u"no instkey given";
    return -20;
  }
  const std::u16string value(key);
  log.Info(kInstanceKeySource, 45, 1u) << u"  Convert '" << key << u"' to InstanceElement";
  if (value.empty()) {
    log.Error(kInstanceKeySource, 49) << u"inst key empty";
    return -382;
  }
  // A key of length three or more starting with "/[" is treated as an ASAM path, such as
  // "/[Test]Run1".
  if (value.size() > 2 && value[0] == u'/' && value[1] == u'[') {
    ods::ApplicationStructure_var structure = session->getApplicationStructure();
    log.Info(kInstanceKeySource, 56, 2u) << u"    Call getInstanceByAsamPath('" << key << u"')";
    std::string path;
    Zelt5::MakeUtf8(path, value);
    result = structure->getInstanceByAsamPath(path.c_str());
    return 0;
  }
  InstanceKeyParts parts;
  switch (ParseInstanceKey(value, parts)) {
    case -21:
      log.Error(kInstanceKeySource, 65) << u"instkey contains no entity name";
      return -21;
    case -22:
      log.Error(kInstanceKeySource, 72) << u"instkey contains no id";
      return -22;
    default:
      break;
  }
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  ods::ApplicationElement_var element;
  if (parts.entityIsId) {
    log.Info(kInstanceKeySource, 92, 2u) << u"     ApplicationStructure::getElementById(" << static_cast<long long>(parts.entityId)
                              << u")";
    element = structure->getElementById(Halves(parts.entityId));
  } else {
    log.Info(kInstanceKeySource, 96, 2u) << u"     ApplicationStructure::getElementByName('" << parts.entity.c_str() << u"')";
    element = structure->getElementByName(parts.entity.c_str());
  }
  ods::T_LONGLONG id;
  id.high = parts.instanceHigh;
  id.low = parts.instanceLow;
  // The combined unsigned number is for the log line only; the request uses the two halves as they
  // are.
  const unsigned long long shown =
      (static_cast<unsigned long long>(static_cast<uint32_t>(id.high)) << 32) | static_cast<uint32_t>(id.low);
  log.Info(kInstanceKeySource, 99, 2u) << u"     ApplicationElement::getInstanceById(" << shown << u")";
  result = element->getInstanceById(id);
  return 0;
}

}  // namespace Zelt5utils
