// fundo/paths/PathTextFormat.cpp - path writers and readers.
#include "fundo/paths/PathTextFormat.h"

#include "fundo/paths/FileManager.h"
#include "fundo/strings/StringUtils.h"

// --- writers -----------------------------------------------------------------

void PathTextFormat::BeginAbsolute(std::string &out, int32_t) {
  // Starts empty and records the absolute kind for Finish.
  absolute_ = true;
  out.clear();
}
// The unc_ flag lets PathTextFormatPlatformIndependent rewrite the first component.
void PathTextFormat::BeginUNC(std::string &out, std::string &, int32_t) {
  unc_ = true;
  out.clear();
}
void PathTextFormat::AppendName(std::string &out, std::string const &name, int32_t) { out += name; }
void PathTextFormat::AppendEllipsis(std::string &out) { out += "..."; }
// An absolute path of one component gets a trailing separator; with Windows, drive "C" becomes
// "C:" then "C:\". With two components, "C:\x", nothing is added.
void PathTextFormat::Finish(std::string &out, int32_t count) {
  if (absolute_ && count == 1) AppendSeparator(out);
}

void PathTextFormatUNIX::BeginAbsolute(std::string &out, int32_t) {
  absolute_ = true;
  // Absolute chains start with "/"; the absolute root alone writes "/".
  out.assign(1, '/');
}
void PathTextFormatUNIX::BeginRelative(std::string &out, int32_t count) {
  // An empty relative path writes "." rather than "".
  if (count == 0)
    out.assign(1, '.');
  else
    out.clear();
}
void PathTextFormatUNIX::AppendSeparator(std::string &out) { out += '/'; }
// Empty names, stored for "..", come back as "..".
void PathTextFormatUNIX::AppendUpLevel(std::string &out, int32_t, int32_t) { out += ".."; }
// No trailing separator in UNIX text, even for one component.
void PathTextFormatUNIX::Finish(std::string &, int32_t) {}

void PathTextFormatPlatformIndependent::BeginAbsolute(std::string &out, int32_t count) {
  absolute_ = true;
  // The "/" is written only when components follow, so the absolute root alone writes "".
  if (count > 0)
    out.assign(1, '/');
  else
    out.clear();
}
void PathTextFormatPlatformIndependent::BeginRelative(std::string &out, int32_t) { out.clear(); }
// The stored UNC first component "\\srv\shr" is written "//srv/shr"; other components are written
// as stored.
void PathTextFormatPlatformIndependent::AppendName(std::string &out, std::string const &name, int32_t index) {
  if (unc_ && index == 0) {
    for (char c : name) out += c == '\\' ? '/' : c;
  } else {
    out += name;
  }
}

void PathTextFormatWin::BeginAbsolute(std::string &out, int32_t) {
  absolute_ = true;
  // The drive colon comes from AppendName rather than a prefix.
  out.clear();
}
void PathTextFormatWin::BeginRelative(std::string &out, int32_t count) {
  if (count == 0)
    out.assign(1, '.');
  else
    out.clear();
}
// Does not set unc_, so the stored "\\srv\shr" is written unchanged.
void PathTextFormatWin::BeginUNC(std::string &out, std::string &, int32_t) { out.clear(); }
void PathTextFormatWin::AppendName(std::string &out, std::string const &name, int32_t index) {
  out += name;
  // Only the first component of an absolute path, the drive, gets a colon: "C" becomes "C:".
  if (absolute_ && index == 0) out += ':';
}
void PathTextFormatWin::AppendSeparator(std::string &out) { out += '\\'; }
void PathTextFormatWin::AppendUpLevel(std::string &out, int32_t, int32_t) { out += ".."; }

// A fixed drive letter, used when an absolute Windows text names no drive.
char CurrentDriveLetter() { return 'C'; }

// --- readers -----------------------------------------------------------------

namespace WidePathFormat {

namespace {
// A component with no following separator runs to the end of the text.
uint32_t EndOf(uint32_t separator, uint32_t size) { return separator == kNone ? size : separator; }
}  // namespace

bool PathFormatReader::SeparatorByte(uint32_t i, char separator) const {
  // Only a one-byte character can be a separator, so a byte inside a multi-byte character is never
  // mistaken for one.
  return i < Size() && NextCharIndex(i) == i + 1 && (*text_)[i] == separator;
}

uint32_t PathFormatReader::NextCharIndex(uint32_t i) const {
  // Multi-byte stepping once the path manager runs; one byte before.
  if (!PathManagerStarted()) return i + 1;
  return static_cast<uint32_t>(StrNextCharIndex(text_->c_str(), static_cast<int32_t>(i)));
}

// Steps by characters; kNone when no separator follows `from`.
uint32_t PathFormatReader::FindSeparator(uint32_t from) const {
  for (uint32_t i = from; i < Size(); i = NextCharIndex(i))
    if (IsSeparatorAt(i)) return i;
  return kNone;
}

uint32_t PathFormatReader::FirstComponentStart() const {
  // A leading separator is skipped; empty text or a lone separator has no component (kNone).
  if (IsSeparatorAt(0)) return Size() > 1 ? 1 : kNone;
  return Size() > 0 ? 0 : kNone;
}

void PathFormatReader::First(uint32_t &position, uint32_t &length) const {
  position = FirstComponentStart();
  if (position == kNone) {
    length = kNone;
    return;
  }
  // For "/usr/bin", the result is position 1 and length 3.
  length = EndOf(FindSeparator(position), Size()) - position;
}

void PathFormatReader::Next(uint32_t &position, uint32_t &length) const {
  // Steps past the separator that ended the current component. Past the end, length becomes 0 and
  // IsValid then fails on the position. Two adjacent separators give an empty component.
  position = position + length + 1;
  if (position >= Size()) {
    length = 0;
    return;
  }
  length = EndOf(FindSeparator(position), Size()) - position;
}

bool PathFormatReader::IsValid(uint32_t position, uint32_t length) const {
  // The sum is taken in 64 bits so a large length cannot wrap past the check.
  return position != kNone && length != kNone && position < Size() &&
         static_cast<uint64_t>(position) + length <= Size();
}

bool PathFormatReader::Substring(uint32_t position, uint32_t length, std::string &out) const {
  // Out of range, out is cleared; Component ignores the returned flag.
  if (position > Size() || static_cast<uint64_t>(position) + length > Size()) {
    out.clear();
    return false;
  }
  out.assign(*text_, position, length);
  return true;
}

void PathFormatReader::Component(uint32_t position, uint32_t length, std::string &out) const {
  Substring(position, length, out);
}

PathFormatReader::Iterator PathFormatReader::Begin() const {
  Iterator it{this, 0, 0};
  // The reader's First places the iterator on the first component.
  First(it.position, it.length);
  return it;
}

void PathFormatReaderDotted::SkipDotComponents(uint32_t &position, uint32_t &length) const {
  // Skips empty and "." components, as in "./a" or "a//b", stopping at the end of the text.
  while (position < Size() &&
         (length == 0 || (length == 1 && (*text_)[position] == '.')))
    PathFormatReader::Next(position, length);
}

void PathFormatReaderDotted::Next(uint32_t &position, uint32_t &length) const {
  PathFormatReader::Next(position, length);
  SkipDotComponents(position, length);
}

// Platform-independent: "/a/b", "//server/share/d"; "/" alone is relative.
int32_t PathFormatReaderPlatformIndependent::Kind() const {
  std::string const &t = *text_;
  // Empty text counts as absolute.
  if (t.empty()) return 0;
  if (t[0] != '/') return 1;
  if (t.size() == 1) return 1;
  // UNC needs "//" plus at least three more characters and another slash after them, as in
  // "//srv/shr"; "//ab" is absolute.
  if (t.size() >= 5 && t[1] == '/' && FindSeparator(2) != kNone) return 2;
  return 0;
}

bool PathFormatReaderPlatformIndependent::IsSeparatorAt(uint32_t i) const { return SeparatorByte(i, '/'); }

void PathFormatReaderPlatformIndependent::First(uint32_t &position, uint32_t &length) const {
  // For "//srv/shr/d", the first component is (0,9), "//srv/shr", ending at the separator after
  // the share or at the text's end.
  if (Kind() == 2) {
    position = 0;
    uint32_t server = FindSeparator(2);
    uint32_t shareEnd = server == kNone ? kNone : FindSeparator(server + 1);
    length = EndOf(shareEnd, Size());
    return;
  }
  PathFormatReader::First(position, length);
  // Relative texts drop leading "." and empty components.
  if (Kind() == 1) SkipDotComponents(position, length);
}

void PathFormatReaderPlatformIndependent::Component(uint32_t position, uint32_t length, std::string &out) const {
  Substring(position, length, out);
  if (position == 0 && Kind() == 2) {
    // The share's first component reads "\\server\share" in every format.
    if (IsSeparatorAt(0)) out[0] = '\\';
    if (IsSeparatorAt(1) && out.size() > 1) out[1] = '\\';
    uint32_t server = FindSeparator(2);
    if (server != kNone && server < length)
      out[server] = '\\';
    else
      out += '\\';
    return;
  }
  // ".." is stored as the empty name that marks an up-level.
  if (out == "..") out.clear();
}

int32_t PathFormatReaderUnix::Kind() const {
  // Empty text or a leading "/" reads as absolute; anything else is relative.
  if (text_->empty() || (*text_)[0] == '/') return 0;
  return 1;
}

bool PathFormatReaderUnix::IsSeparatorAt(uint32_t i) const { return SeparatorByte(i, '/'); }
// Always steps one byte, whatever the path manager's state.
uint32_t PathFormatReaderUnix::NextCharIndex(uint32_t i) const { return i + 1; }

void PathFormatReaderUnix::First(uint32_t &position, uint32_t &length) const {
  PathFormatReader::First(position, length);
  // Relative texts skip leading dot components, so "./a" begins at "a".
  if (Kind() == 1) SkipDotComponents(position, length);
}

void PathFormatReaderUnix::Component(uint32_t position, uint32_t length, std::string &out) const {
  Substring(position, length, out);
  if (out == "..") out.clear();
}

PathFormatReaderWin::PathFormatReaderWin(std::string const *text) : PathFormatReaderPlatformIndependent(text) {
  std::string const &t = *text_;
  uint32_t f = FindSeparator(0);
  // Rules in order: "\\" with at least 3 characters is UNC. A colon just before the first
  // backslash ("C:\"), empty text, a leading backslash, or a colon before any backslash ("C:x") is
  // absolute. Otherwise, as with "a\b", relative.
  if (t.size() >= 3 && t[0] == '\\' && t[1] == '\\')
    kind_ = 2;
  else if (f != kNone && f >= 2 && t[f - 1] == ':')
    kind_ = 0;
  else if (t.empty() || t[0] == '\\')
    kind_ = 0;
  else if (uint32_t c = FindColon(0); c != kNone && (f == kNone || c < f))
    kind_ = 0;
  else
    kind_ = 1;
}

bool PathFormatReaderWin::IsSeparatorAt(uint32_t i) const { return SeparatorByte(i, '\\'); }

// Steps by characters like FindSeparator; kNone when no colon is found.
uint32_t PathFormatReaderWin::FindColon(uint32_t from) const {
  for (uint32_t i = from; i < Size(); i = NextCharIndex(i))
    if ((*text_)[i] == ':') return i;
  return kNone;
}

void PathFormatReaderWin::First(uint32_t &position, uint32_t &length) const {
  PathFormatReaderPlatformIndependent::First(position, length);
  // The drive is replaced only for absolute texts. With neither colon nor backslash, the base
  // component stands.
  if (kind_ != 0) return;
  // The drive: up to the first colon, or to the first backslash.
  uint32_t colon = FindColon(0);
  uint32_t cut = colon != kNone ? colon : FindSeparator(0);
  // "C:\x" gives drive (0,1), "C"; "\a" gives an empty drive (0,0), which Component fills in.
  position = 0;
  if (cut != kNone) length = cut;
}

void PathFormatReaderWin::Next(uint32_t &position, uint32_t &length) const {
  PathFormatReaderPlatformIndependent::Next(position, length);
  if (position >= Size()) return;
  // "C::dir": a component that starts inside the drive's run of colons
  // starts after it.
  uint32_t firstSeparator = FindSeparator(0);
  uint32_t limit = firstSeparator != kNone ? firstSeparator : position + length;
  uint32_t colon = FindColon(0);
  if (colon == kNone || colon >= limit) return;
  uint32_t runEnd = colon;
  while (runEnd < Size() && (*text_)[runEnd] == ':') runEnd = NextCharIndex(runEnd);
  if (position < runEnd) {
    uint32_t end = position + length;
    position = runEnd;
    length = end > runEnd ? end - runEnd : 0;
  }
}

void PathFormatReaderWin::Component(uint32_t position, uint32_t length, std::string &out) const {
  PathFormatReaderPlatformIndependent::Component(position, length, out);
  // An absolute text without a drive, like "\a", reads as CurrentDriveLetter then "a".
  if (position == 0 && kind_ == 0 && out.empty()) out.assign(1, CurrentDriveLetter());
}

int32_t PathFormatReaderMac::Kind() const {
  std::string const &t = *text_;
  // Empty text is absolute, and a leading colon relative. Otherwise, any colon from the first
  // component on, as in "disk:x", makes it absolute.
  if (t.empty()) return 0;
  if (t[0] == ':') return 1;
  uint32_t start = FirstComponentStart();
  if (start == kNone) return 1;
  return t.find(':', start) != std::string::npos ? 0 : 1;
}

bool PathFormatReaderMac::IsSeparatorAt(uint32_t i) const { return SeparatorByte(i, ':'); }

}  // namespace WidePathFormat
