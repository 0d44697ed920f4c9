// The parsers of server answers and addresses on arbitrary bytes: HTTP status
// lines, numeric header values, FTP reply lines and SIZE answers, and the
// splitting of addresses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oslayer/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  uint32_t value = 0;
  bool continued = false;
  uint64_t size64 = 0;
  (void)oslayer::net::parseStatusLine(text, &value);
  (void)oslayer::net::parseNumber32(text, &value);
  (void)oslayer::net::parseFtpReplyLine(text, &value, &continued);
  (void)oslayer::net::parseFtpSize(text, &size64);
  oslayer::net::UrlParts parts;
  (void)oslayer::net::crackUrl(text, parts);
  return 0;
}
