/*
 * Describes the running program to the plug-in's peer as three values: the program's native file
 * name, its product version and the construction time in seconds. The constructor fills all three
 * once. ToXml wraps each escaped value in its own element, and ToToken scrambles that XML into
 * hex. GetProductVersion reads the file's sidecar version resource and returns the ProductVersion
 * string of the first translation as UTF-16, or empty when any step fails.
 */
#include "plugins/Zelt5/plugin/Zelt5ClientInfo.h"

#include <cstdio>
#include <ctime>

#include "oslayer/codepage.h"
#include "oslayer/module.h"
#include "oslayer/version.h"
#include "plugins/Zelt5/plugin/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/Zelt5Scrambler.h"

namespace Zelt5 {
namespace {

std::u16string FromUtf8(const std::string &text) {
  if (text.empty()) return {};
  auto count = static_cast<int32_t>(text.size());
  int32_t need = oslayer::codepage::toWide(oslayer::codepage::kUtf8, text.data(), count, nullptr, 0);
  // A failed or non-positive size count gives an empty result.
  std::u16string out(static_cast<size_t>(need > 0 ? need : 0), u'\0');
  if (need > 0) oslayer::codepage::toWide(oslayer::codepage::kUtf8, text.data(), count, out.data(), need);
  return out;
}

}  // namespace

ClientInfo::ClientInfo() {
  // The program's native file: its design name maps back to it.
  const std::string folder = oslayer::module::programFolder();
  // Cuts the folder and the following slash off the full program file name.
  const std::string designFile = oslayer::module::programFileName().substr(folder.size() + 1);
  const std::string path = folder + "/" + oslayer::module::nativeFileName(designFile);
  std::u16string drive, directory, extension;
  SplitPath(FromUtf8(path), drive, directory, application, extension);
  version = GetProductVersion(path);
  timestamp = static_cast<int64_t>(std::time(nullptr));
}

std::u16string ClientInfo::ToXml() const {
  char number[32];
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(timestamp));
  return u"<application>" + XmlEscape(application) + u"</application><version>" + XmlEscape(version) +
         u"</version><timestamp>" + XmlEscape(FromUtf8(number)) + u"</timestamp>";
}

std::u16string ClientInfo::ToToken() const { return ScrambleToHex(ToXml()); }

std::u16string GetProductVersion(const std::string &path) {
  oslayer::version::Resource resource;
  if (!oslayer::version::read(path, resource) || resource.translations.empty()) return {};
  const auto &pair = resource.translations.front();
  char query[64];
  // %04x prints lowercase hex, so language 0x0409 and code page 0x04B0 give "040904b0".
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion", pair.language, pair.codePage);
  std::string value;
  if (!oslayer::version::queryString(resource, query, value)) return {};
  return FromUtf8(value);
}

std::u16string GetModuleProductVersion(const std::string &designName) {
  std::string path = oslayer::module::loadedModulePath(oslayer::module::nativeFileName(designName));
  // A module that is not loaded gives an empty version.
  return path.empty() ? std::u16string() : GetProductVersion(path);
}

}  // namespace Zelt5
