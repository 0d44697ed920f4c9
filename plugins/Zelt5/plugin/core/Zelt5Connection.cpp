/*
 * Builds the texts a server connection starts from: the name-service URL, the option list and the
 * session text, with a masked twin for the log. It also reads reference files in UTF-16LE, UTF-8
 * or ANSI, trims references and splits paths. Every function works on strings and files alone.
 */
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"

#include <fstream>
#include <iterator>

#include "oslayer/codepage.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"

namespace Zelt5 {

std::u16string BuildNameServiceUrl(int32_t method, const std::u16string &server, const std::u16string &port) {
  // With server "host" and port "2809" this gives "corbaname::host:2809"; an empty port leaves
  // just "corbaname::host".
  if (method == kNameServer) return u"corbaname::" + server + (port.empty() ? u"" : u":" + port);
  // The "/NameService" suffix comes only with a port, so an empty port gives just
  // "corbaloc::host".
  if (method == kLocator) return u"corbaloc::" + server + (port.empty() ? u"" : u":" + port + u"/NameService");
  return {};
}

// With additionalAuth "A=1" and openMode "READ" this gives "A=1,OPENMODE=READ"; either part alone
// appears without a comma.
std::u16string BuildSessionOptions(const PluginParameters &parameters) {
  std::u16string options = parameters.additionalAuth;
  if (!parameters.openMode.empty()) {
    if (!options.empty()) options += u',';
    options += u"OPENMODE=" + parameters.openMode;
  }
  return options;
}

SessionText BuildSessionText(const std::u16string &user, const std::u16string &password,
                             const std::u16string &options, const std::u16string &clientInfoToken) {
  SessionText out;
  // Without a user and password no USER item is written, and the text then starts with the
  // options.
  if (!user.empty() || !password.empty()) {
    out.text = u"USER=" + user + u",PASSWORD=" + password;
    out.logText = u"USER=" + user + u",PASSWORD=" + MaskedSecret(password);
  }
  // Keeps text and logText in step; a comma goes in only when something precedes the item, so
  // neither string starts with a comma.
  auto append = [&](const std::u16string &item, const std::u16string &logItem) {
    if (!out.text.empty()) out.text += u',';
    if (!out.logText.empty()) out.logText += u',';
    out.text += item;
    out.logText += logItem;
  };
  // The options may carry a PASSWORD= item of their own.
  if (!options.empty()) append(options, MaskParameterSecrets(options));
  // The token goes into the log text unmasked. With user "u", password "p", options
  // "OPENMODE=READ" and token "T" the text is "USER=u,PASSWORD=p,OPENMODE=READ,CLIENTINFOTOKEN=T".
  if (!clientInfoToken.empty()) append(u"CLIENTINFOTOKEN=" + clientInfoToken, u"CLIENTINFOTOKEN=" + clientInfoToken);
  return out;
}

bool ReadTextFile(const std::string &path, std::u16string &text) {
  text.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files of 2^32 bytes or more are refused, as are read errors.
  if (in.bad() || data.size() >= (uint64_t{1} << 32)) return false;
  // Two NULs are appended so every scan below finds a terminator: the UTF-16 loop finds a zero
  // unit and find('\0') never returns npos.
  data.append(2, '\0');
  // Converts from `from` up to the first NUL: the first call measures the size, the second writes.
  // A failed or empty conversion leaves text empty, yet the function still returns true.
  auto decode = [&](size_t from, uint32_t codePage) {
    size_t nul = data.find('\0', from);
    auto count = static_cast<int32_t>(nul - from);
    if (count == 0) return;
    int32_t need = oslayer::codepage::toWide(codePage, data.data() + from, count, nullptr, 0);
    if (need <= 0) return;
    text.resize(static_cast<size_t>(need));
    int32_t written = oslayer::codepage::toWide(codePage, data.data() + from, count, text.data(), need);
    text.resize(static_cast<size_t>(written > 0 ? written : 0));
  };
  // The size of at least 4 is the BOM plus the two appended NULs, so a file of just FF FE takes
  // this branch and gives empty text.
  if (data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < data.size(); i += 2) {
      auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                        (static_cast<unsigned char>(data[i + 1]) << 8));
      if (unit == 0) break;
      text += unit;
    }
  } else if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    decode(3, oslayer::codepage::kUtf8);
  } else {
    decode(0, oslayer::codepage::kAnsi);
  }
  return true;
}

std::u16string TrimReferenceText(std::u16string text) {
  size_t last = text.find_last_not_of(u" \t\r\n");
  // Text made only of blanks has no last non-blank, so erase(0) empties it.
  text.erase(last == std::u16string::npos ? 0 : last + 1);
  return text;
}

void SplitPath(const std::u16string &path, std::u16string &drive, std::u16string &directory, std::u16string &name,
               std::u16string &extension) {
  constexpr auto npos = std::u16string::npos;
  size_t colon = path.find(u':');
  size_t separator = path.find_last_of(u"\\/");
  size_t dot = path.rfind(u'.');
  // A dot before the colon or before the last separator belongs to a folder name, so it is
  // dropped. With "dir.d/file" the extension is empty and the name is "file".
  if (dot != npos && ((colon != npos && dot < colon) || (separator != npos && dot < separator))) dot = npos;
  drive = colon == npos ? u"" : path.substr(0, colon + 1);
  size_t dirStart = colon == npos ? 0 : colon + 1;
  // A separator that comes before the colon, as in "a/b:c", does not count as a directory, and the
  // name then starts right after the colon.
  directory = separator == npos || separator < dirStart ? u"" : path.substr(dirStart, separator + 1 - dirStart);
  size_t nameStart = separator != npos && separator >= dirStart ? separator + 1 : dirStart;
  // Worked example: "C:\dir\app.exe" gives drive "C:", directory "\dir\" (from index 2 through the
  // separator at 6), name "app" and extension ".exe".
  name = path.substr(nameStart, (dot == npos ? path.size() : dot) - nameStart);
  extension = dot == npos ? u"" : path.substr(dot);
}

}  // namespace Zelt5
