#include "plugins/Zelt5/plugin/internal/Utf.h"

#include "oslayer/codepage.h"

namespace Zelt5 {

std::string ToUtf8Text(const std::u16string &text) {
  if (text.empty()) return {};
  auto count = static_cast<int32_t>(text.size());
  int32_t need = oslayer::codepage::fromWide(oslayer::codepage::kUtf8, text.data(), count, nullptr, 0);
  if (need <= 0) return {};
  std::string out(static_cast<size_t>(need), '\0');
  int32_t written = oslayer::codepage::fromWide(oslayer::codepage::kUtf8, text.data(), count, out.data(), need);
  out.resize(static_cast<size_t>(written > 0 ? written : 0));
  return out;
}

std::u16string FromUtf8Text(const std::string &text) {
  if (text.empty()) return {};
  auto count = static_cast<int32_t>(text.size());
  int32_t need = oslayer::codepage::toWide(oslayer::codepage::kUtf8, text.data(), count, nullptr, 0);
  if (need <= 0) return {};
  std::u16string out(static_cast<size_t>(need), u'\0');
  int32_t written = oslayer::codepage::toWide(oslayer::codepage::kUtf8, text.data(), count, out.data(), need);
  out.resize(static_cast<size_t>(written > 0 ? written : 0));
  return out;
}

}  // namespace Zelt5
