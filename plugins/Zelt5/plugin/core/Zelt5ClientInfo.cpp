/*
 * Builds the record of which program opens a session: the program's file name without its
 * extension, its product version, and the current time in seconds. ToXml writes these as an
 * escaped XML fragment and ToToken scrambles that fragment into hex. GetProductVersion reads the
 * ProductVersion string of the first translation in a file's version resource.
 * GetModuleProductVersion does the same for a module that is already loaded, found through its
 * file path.
 */
#include "plugins/Zelt5/plugin/core/Zelt5ClientInfo.h"

#include <cstdio>
#include <ctime>

#include "oslayer/module.h"
#include "oslayer/version.h"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace Zelt5 {
namespace {

}  // namespace

ClientInfo::ClientInfo() {
  // The program's native file: its design name maps back to it.
  const std::string folder = oslayer::module::programFolder();
  // Drops the folder and the separator after it, then maps the remaining design name to the native
  // file so the version resource is read from the real file.
  const std::string designFile = oslayer::module::programFileName().substr(folder.size() + 1);
  const std::string path = folder + "/" + oslayer::module::nativeFileName(designFile);
  std::u16string drive, directory, extension;
  // Only the name part is kept as `application`; drive, directory and extension are discarded.
  SplitPath(FromUtf8Text(path), drive, directory, application, extension);
  version = GetProductVersion(path);
  timestamp = static_cast<int64_t>(std::time(nullptr));
}

std::u16string ClientInfo::ToXml() const {
  char number[32];
  // 32 bytes hold any 64-bit decimal with its sign, so the number is never cut.
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(timestamp));
  return u"<application>" + XmlEscape(application) + u"</application><version>" + XmlEscape(version) +
         u"</version><timestamp>" + XmlEscape(FromUtf8Text(number)) + u"</timestamp>";
}

std::u16string ClientInfo::ToToken() const { return ScrambleToHex(ToXml()); }

std::u16string GetProductVersion(const std::string &path) {
  oslayer::version::Resource resource;
  if (!oslayer::version::read(path, resource) || resource.translations.empty()) return {};
  const auto &pair = resource.translations.front();
  char query[64];
  // Each value is padded to four lowercase hex digits, for example language 0x0409 with code page
  // 0x04e4 gives "\StringFileInfo\040904e4\ProductVersion".
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion", pair.language, pair.codePage);
  std::string value;
  if (!oslayer::version::queryString(resource, query, value)) return {};
  return FromUtf8Text(value);
}

std::u16string GetModuleProductVersion(const std::string &designName) {
  void *module = oslayer::module::loaded(designName);
  if (!module) return {};
  std::string path = oslayer::module::fileName(module);
  // The handle is given back before the version is read, and the read goes through the file path,
  // not the module.
  oslayer::module::unload(module);
  return path.empty() ? std::u16string() : GetProductVersion(path);
}

}  // namespace Zelt5
