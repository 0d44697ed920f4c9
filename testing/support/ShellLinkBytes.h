// Shell link (".lnk") files made from the public layout, for tests of the
// link reader and of shortcut resolution.
#pragma once

#include <cstdint>
#include <string>

namespace suite_testing {

struct ShellLinkParts {
  std::string localBasePath;  // used when networkName is empty
  std::string networkName;    // "\\server\share"
  std::string commonPathSuffix;
  bool withIdList = true;
};

inline void PutU16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(std::string &out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

inline std::string ShellLinkBytes(ShellLinkParts const &parts) {
  std::string out;
  PutU32(out, 0x4C);
  static const unsigned char kClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.append(reinterpret_cast<const char *>(kClassId), sizeof kClassId);
  PutU32(out, (parts.withIdList ? 0x1u : 0u) | 0x2u);  // flags: ID list, link info
  out.append(0x4C - out.size(), '\0');                   // attributes, times, sizes, hot key...
  if (parts.withIdList) {
    PutU16(out, 6);
    out += std::string("\x04\x00\xAB\xCD\x00\x00", 6);  // one item of 4 bytes, then the terminator
  }
  // Link information: a 0x1C-byte header, then the texts.
  std::string body;
  uint32_t flags = 0, localOffset = 0, networkOffset = 0, suffixOffset = 0;
  std::string tail;
  uint32_t at = 0x1C;
  if (parts.networkName.empty()) {
    flags = 0x1;
    localOffset = at;
    tail += parts.localBasePath + '\0';
  } else {
    flags = 0x2;
    networkOffset = at;
    std::string link;
    PutU32(link, 0x14 + static_cast<uint32_t>(parts.networkName.size()) + 1);
    PutU32(link, 0);      // flags
    PutU32(link, 0x14);   // net name offset
    PutU32(link, 0);      // device name offset
    PutU32(link, 0);      // provider type
    link += parts.networkName + '\0';
    tail += link;
  }
  suffixOffset = at + static_cast<uint32_t>(tail.size());
  tail += parts.commonPathSuffix + '\0';
  std::string info;
  PutU32(info, 0x1C + static_cast<uint32_t>(tail.size()));
  PutU32(info, 0x1C);
  PutU32(info, flags);
  PutU32(info, 0);  // volume ID offset (none)
  PutU32(info, localOffset);
  PutU32(info, networkOffset);
  PutU32(info, suffixOffset);
  out += info + tail;
  return out;
}

}  // namespace suite_testing
