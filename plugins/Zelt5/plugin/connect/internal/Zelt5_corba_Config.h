// plugins/Zelt5/plugin/connect/internal/Zelt5_corba_Config.h - where the plug-in's omniORB
// configuration file comes from: the installation's registry values, the
// customer and standard files, and the standard file written from the
// plug-in's embedded "CONFIG" resource.
#pragma once

#include <cstdint>
#include <string>

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

// A text value of the registry store, empty on any failure. A value that
// needs more than 2000 bytes as UTF-16 reads as empty.
std::u16string ReadRegistryString(const std::string &rootKeyPath, const std::u16string &subKey,
                                  const std::u16string &valueName, uint32_t extraAccess);
std::u16string ReadMachineRegistryString(const std::u16string &subKey, const std::u16string &valueName);

// Writes a resource compiled into the module file at `modulePath` to
// target, reading the file as data; false when there is none or a byte was
// not written.
bool ExtractResourceToFile(const std::string &modulePath, const std::string &type, uint16_t id,
                           const std::string &target);
// The same from the plug-in's own file.
bool WriteResourceToFile(const std::string &type, uint16_t id, const std::string &target);

// The exact bytes of the "CONFIG" resource (id 5004).
const std::string &ConfigResource();

namespace corba {

// HKLM "Software\Tarnwell\Common\KDS": a value cut to 1999 characters.
std::u16string ReadRegistryText(const std::u16string &subKey, const std::u16string &valueName);
// The configuration file to give the ORB, or empty; logs what it finds.
std::u16string GetConfigFile(qor::util::file::log::ILog &log);

}  // namespace corba
}  // namespace Zelt5
