// oslayer/shelllink.cpp - the shell-link reader.
#include "oslayer/shelllink.h"

#include <cstring>

#include "oslayer/file.h"

namespace oslayer::shelllink {
namespace {

// The header's own size field. parse accepts only this value, and the item ID list, when present,
// starts right after it.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kLocalBasePath = 0x1;
constexpr uint32_t kNetworkLink = 0x2;

// Bounds-checked little-endian reads over a view of the link's bytes. Each read returns false
// rather than touch a byte past the end, which is what lets parse follow offsets taken from the
// file itself.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool u16(size_t at, uint32_t &out) const {
    // The two tests avoid computing at + 2 when at is already past the end; for example, at 0x50
    // in a 0x4C-byte file fails on the first test.
    if (at > bytes_.size() || bytes_.size() - at < 2) return false;
    out = static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at])) |
          static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at + 1])) << 8;
    return true;
  }
  bool u32(size_t at, uint32_t &out) const {
    uint32_t lo = 0, hi = 0;
    if (!u16(at, lo) || !u16(at + 2, hi)) return false;
    out = lo | hi << 16;
    return true;
  }
  // A NUL-terminated text that starts at `at` and ends before `end`.
  bool text(size_t at, size_t end, std::string &out) const {
    if (end > bytes_.size() || at >= end) return false;
    // The search may run past end, so a NUL found at or beyond end means the text is not
    // terminated inside its structure.
    size_t nul = bytes_.find('\0', at);
    if (nul == std::string_view::npos || nul >= end) return false;
    out.assign(bytes_.substr(at, nul - at));
    return true;
  }
  size_t size() const { return bytes_.size(); }
  std::string_view bytes_;
};

}  // namespace

bool parse(std::string_view bytes, std::string &target) {
  Reader r(bytes);
  uint32_t headerSize = 0, flags = 0;
  // The size check comes after the field is read, so a file shorter than the header is rejected
  // before the class ID comparison reads bytes 4 to 19.
  if (!r.u32(0, headerSize) || headerSize != kHeaderSize || r.size() < kHeaderSize) return false;
  if (std::memcmp(bytes.data() + 4, kLinkClassId, sizeof kLinkClassId) != 0) return false;
  if (!r.u32(20, flags)) return false;
  size_t at = kHeaderSize;
  if (flags & kHasIdList) {
    uint32_t idListSize = 0;
    if (!r.u16(at, idListSize)) return false;
    // Only the list's 2-byte size is read: a size of 0x14 moves at from 0x4C to 0x62. No bound is
    // checked here, because the next u32 read rejects an offset past the end.
    at += 2 + idListSize;
  }
  if (!(flags & kHasLinkInfo)) return false;
  uint32_t infoSize = 0, infoHeaderSize = 0, infoFlags = 0, localOffset = 0, networkOffset = 0, suffixOffset = 0;
  // 0x1C covers the fields read up to offset 24. infoEnd then bounds every text taken from the
  // link information.
  if (!r.u32(at, infoSize) || infoSize < 0x1C || at + infoSize > r.size()) return false;
  size_t infoEnd = at + infoSize;
  if (!r.u32(at + 4, infoHeaderSize) || !r.u32(at + 8, infoFlags) || !r.u32(at + 16, localOffset) ||
      !r.u32(at + 20, networkOffset) || !r.u32(at + 24, suffixOffset))
    return false;
  std::string suffix;
  // The suffix offset, like the local and network offsets, is relative to the start of the link
  // information.
  if (suffixOffset != 0 && !r.text(at + suffixOffset, infoEnd, suffix)) return false;
  std::string base;
  if (infoFlags & kLocalBasePath) {
    if (!r.text(at + localOffset, infoEnd, base)) return false;
    target = base + suffix;
  } else if (infoFlags & kNetworkLink) {
    size_t link = at + networkOffset;
    uint32_t linkSize = 0, netNameOffset = 0;
    // 0x14 covers the net name offset at link + 8. The structure must end inside the link
    // information, and its name must end inside the structure.
    if (!r.u32(link, linkSize) || linkSize < 0x14 || link + linkSize > infoEnd || !r.u32(link + 8, netNameOffset))
      return false;
    if (!r.text(link + netNameOffset, link + linkSize, base)) return false;
    // A share name and suffix are joined with a backslash: \\srv\share and dir\a.txt give
    // \\srv\share\dir\a.txt. A local base path is concatenated directly.
    target = suffix.empty() ? base : base + "\\" + suffix;
  } else {
    return false;
  }
  // A base and suffix that are both empty still count as failure.
  return !target.empty();
}

bool Link::load(const std::string &path) {
  // Both are cleared first, so a failed load never leaves the previous link's target or state
  // behind.
  loaded_ = false;
  target_.clear();
  std::string bytes;
  if (!file::readAll(path, bytes)) return false;
  loaded_ = parse(bytes, target_);
  if (!loaded_) target_.clear();
  return loaded_;
}

}  // namespace oslayer::shelllink
