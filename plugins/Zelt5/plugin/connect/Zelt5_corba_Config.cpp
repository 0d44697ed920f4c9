/*
 * Finds the omniORB configuration file for the plug-in and, when no file exists, writes one from
 * an embedded resource. Registry reads all go through ReadValue, which opens a key, asks for the
 * value's size, reads the bytes and cuts them at the first NUL. ReadRegistryString adds a hive
 * path and rejects long values, while corba::ReadRegistryText always reads the local machine hive
 * and truncates instead. GetConfigFile tries the customer file, then the standard file in the
 * installation folder, then the one in the plug-in folder, and last extracts resource 5004 from
 * the odsplug library into the plug-in folder. Paths are built with "\" between parts and go
 * through Native before any file system call.
 */
#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oslayer/file.h"
#include "oslayer/module.h"
#include "oslayer/registry.h"
#include "oslayer/resource.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/log/Log.h"

namespace Zelt5 {
namespace {

// The source name given to every log call of this file.
constexpr const char *kConfigSource = "Zelt5_corba_Config";

// The text of a value, up to its first NUL; false on any failure.
bool ReadValue(oslayer::reg::Key root, const std::u16string &subKey, const std::u16string &valueName,
               uint32_t access, std::u16string &text) {
  namespace reg = oslayer::reg;
  reg::Key key = nullptr;
  // A key that fails to open returns before anything is held, so there is no key to close.
  if (reg::openKey(root, ToUtf8Text(subKey).c_str(), access, &key) != reg::Error::kSuccess) return false;
  std::string name = ToUtf8Text(valueName);
  uint32_t size = 0;
  // A null buffer asks only for the size; data is then allocated with that size, which may be
  // zero.
  uint32_t rc = reg::queryValue(key, name.c_str(), nullptr, nullptr, &size);
  std::string data(size, '\0');
  // The second read runs only when the size query worked and the value is non-empty; a zero-size
  // value keeps the first result and yields empty text.
  if (rc == reg::Error::kSuccess && size > 0)
    rc = reg::queryValue(key, name.c_str(), nullptr, reinterpret_cast<uint8_t *>(data.data()), &size);
  static_cast<void>(reg::closeKey(key));  // a read-only key: nothing to lose on close
  if (rc != reg::Error::kSuccess) return false;
  // The second read may report fewer bytes than were allocated; taking the minimum keeps the cut
  // inside the buffer (allocated 10, reported 8, kept 8).
  data.resize(std::min<size_t>(size, data.size()));
  // When there is no NUL, find gives npos and substr keeps every byte; "abc\0x" becomes "abc".
  text = FromUtf8Text(data.substr(0, data.find('\0')));
  return true;
}

// A design path text ("\" between parts) as a native path; empty when it has none.
std::string Native(const std::u16string &design) {
  std::string native;
  // A path that cannot be converted comes back empty, which Exists treats as missing.
  return oslayer::file::nativePath(ToUtf8Text(design), native) ? native : std::string();
}

// An empty path counts as missing without a call to access.
bool Exists(const std::string &native) { return !native.empty() && ::access(native.c_str(), F_OK) == 0; }

bool WriteBytes(const std::string &bytes, const std::string &target) {
  // O_TRUNC replaces any existing file; mode 0644 applies only when the file is created.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  // A single write is made; fewer bytes written than given returns false.
  return written == static_cast<ssize_t>(bytes.size());
}

}  // namespace
}  // namespace Zelt5

namespace Zelt5 {

// The default configuration file, carried in the plug-in file itself.
OSLAYER_RESOURCE(kConfigRecord, "CONFIG", 5004, 459,
                 "############################################################################\r\n"
                 "# giopMaxMsgSize\r\n"
                 "#\r\n"
                 "#    This value defines the ORB-wide limit on the size of GIOP message \r\n"
                 "#    (excluding the header). If this limit is exceeded, the ORB will\r\n"
                 "#    refuse to send or receive the message and raise a MARSHAL exception.\r\n"
                 "#\r\n"
                 "#    Valid values = (n >= 8192)\r\n"
                 "#\r\n"
                 "# giopMaxMsgSize = 2097152    # 2 MBytes. is the default\r\n"
                 "giopMaxMsgSize = 262144000    # 250 MBytes.\r\n");

// The copy is made on the first call from the resource's bytes and its declared size of 459, which
// the test checks.
const std::string &ConfigResource() {
  static const std::string bytes(kConfigRecord.bytes, kConfigRecord.size);
  return bytes;
}

std::u16string ReadRegistryString(const std::string &rootKeyPath, const std::u16string &subKey,
                                  const std::u16string &valueName, uint32_t extraAccess) {
  oslayer::reg::Hive hive;
  std::string rest;
  // A root path that does not parse gives empty text.
  if (!oslayer::reg::parseKeyPath(rootKeyPath, &hive, &rest)) return {};
  std::u16string text;
  if (!ReadValue(oslayer::reg::hiveKey(hive), subKey, valueName, oslayer::reg::Access::kRead | extraAccess, text))
    return {};
  // The design's buffer holds 2000 bytes of UTF-16.
  if ((text.size() + 1) * 2 > 2000) return {};
  // Reached only when the text and its terminator fit: 999 characters need 2000 bytes and pass,
  // 1000 need 2002 and read as empty.
  return text;
}

std::u16string ReadMachineRegistryString(const std::u16string &subKey, const std::u16string &valueName) {
  // Asks for no access beyond plain reading.
  return ReadRegistryString("HKLM", subKey, valueName, 0);
}

bool WriteResourceToFile(const std::string &type, uint16_t id, const std::string &target) {
  // The address of kConfigRecord names the module file of this plug-in itself.
  return ExtractResourceToFile(oslayer::module::modulePathOf(&kConfigRecord), type, id, target);
}

bool ExtractResourceToFile(const std::string &modulePath, const std::string &type, uint16_t id,
                           const std::string &target) {
  // Read from the file as data: none of the module's code runs.
  std::string bytes;
  // The target is written only after the read succeeded; a failed read leaves it untouched.
  return oslayer::resource::read(modulePath, type, id, bytes) && WriteBytes(bytes, target);
}

namespace corba {

// Unlike ReadRegistryString, a long value is truncated here rather than rejected.
std::u16string ReadRegistryText(const std::u16string &subKey, const std::u16string &valueName) {
  std::u16string text;
  if (!ReadValue(oslayer::reg::hiveKey(oslayer::reg::Hive::LocalMachine), subKey, valueName,
                 oslayer::reg::Access::kRead, text))
    return {};
  if (text.size() > 1999) text.resize(1999);
  return text;
}

// Every empty return is preceded by an error log, and every found file by an info log.
std::u16string GetConfigFile(qor::util::file::log::ILog &log) {
  // The one sub-key holding pluginDirEx, kdsDir and binDir.
  const std::u16string key = u"Software\\Tarnwell\\Common\\KDS";
  std::u16string pluginDirEx = ReadRegistryText(key, u"pluginDirEx");
  if (pluginDirEx.empty()) {
    log.Error(kConfigSource, __LINE__) << u"pluginDirEx not assigned in registry.";
    return {};
  }
  std::u16string kdsDir = ReadRegistryText(key, u"kdsDir");
  if (kdsDir.empty()) {
    log.Error(kConfigSource, __LINE__) << u"kdsDir not assigned in registry.";
    return {};
  }
  // p is the plug-in folder and k the installation folder; both are derived only after both
  // registry values are present.
  const std::u16string p = pluginDirEx + u"\\DataPlugins\\Zelt5_64";
  const std::u16string k = kdsDir + u"\\DataPlugins\\Zelt5";
  const std::u16string custom = p + u"\\odsplug_omniorb_custom.cfg";
  // A customer file in the plug-in folder wins over both standard files.
  if (Exists(Native(custom))) {
    log.Info(kConfigSource, __LINE__, 1u) << u"Found customer config file at '" << custom << u"'";
    return custom;
  }
  // The installation folder is checked before the plug-in folder.
  for (const std::u16string &standard : {k + u"\\odsplug_omniorb.cfg", p + u"\\odsplug_omniorb.cfg"}) {
    if (Exists(Native(standard))) {
      log.Info(kConfigSource, __LINE__, 1u) << u"Found config file at '" << standard << u"'";
      return standard;
    }
  }
  // The extracted file always goes to the plug-in folder, whichever folder held the library.
  const std::u16string target = p + u"\\odsplug_omniorb.cfg";
  std::string library = Native(k + u"\\odsplug.dll");
  // nativeFileName maps the library name to the platform's file name; the test finds it as
  // libodsplug.so.
  if (!Exists(oslayer::module::nativeFileName(library))) {
    // binDir is read only when the library is not in the installation folder.
    std::u16string binDir = ReadRegistryText(key, u"binDir");
    if (binDir.empty()) {
      log.Error(kConfigSource, __LINE__) << u"binDir not assigned in registry.";
      return {};
    }
    library = Native(binDir + u"\\odsplug.dll");
    if (!Exists(oslayer::module::nativeFileName(library))) {
      log.Error(kConfigSource, __LINE__) << u"odsplug.dll not found in kdsBin dir.(" << target << u")";
      return {};
    }
  }
  library = oslayer::module::nativeFileName(library);
  const std::string folder = Native(p);
  // mkdir creates only the last level, so its parent must already exist.
  if (!Exists(folder) && ::mkdir(folder.c_str(), 0755) != 0) {
    log.Error(kConfigSource, __LINE__) << u"Unable to create '" << p << u"' directory.";
    return {};
  }
  // The type and id match kConfigRecord, but they are read from the found library file, not from
  // this plug-in.
  if (!ExtractResourceToFile(library, "CONFIG", 5004, Native(target))) {
    log.Error(kConfigSource, __LINE__) << u"unable to extract config file from odsplug.dll resource.";
    return {};
  }
  log.Info(kConfigSource, __LINE__, 1u) << u"Extracted config file from resource of odsplug.dll to '" << target << u"'";
  return target;
}

}  // namespace corba
}  // namespace Zelt5
