/*
 * Finds a resource record by type and id in the ".suite_rsrc" section of a 64-bit ELF file. read
 * loads the whole file and passes it to find, which checks the ELF header, walks the section
 * headers and scans that section's records. Each record has a 16-byte head: an 8-byte type, a
 * 2-byte id at offset 8 and a 4-byte size at offset 12. Its data follows, padded to a multiple of
 * 8.
 */
#include "oslayer/resource.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace oslayer::resource {

bool read(const std::string &path, const std::string &type, uint16_t id, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return find(file, type, id, bytes);
}

bool find(std::string_view file, const std::string &type, uint16_t id, std::string &bytes) {
  Elf64_Ehdr header;
  if (file.size() < sizeof header) return false;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
    return false;
  // Copies header `index` and accepts it only if its data lies inside the file. SHT_NOBITS
  // sections have no file data, so they pass anyway.
  auto sectionAt = [&](size_t index, Elf64_Shdr &section) {
    if (header.e_shoff > file.size()) return false;
    uint64_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (at > file.size() || file.size() - at < sizeof section) return false;
    std::memcpy(&section, file.data() + at, sizeof section);
    return section.sh_type == SHT_NOBITS || (section.sh_offset <= file.size() && file.size() - section.sh_offset >= section.sh_size);
  };
  Elf64_Shdr names;
  if (!sectionAt(header.e_shstrndx, names)) return false;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!sectionAt(i, section) || section.sh_type == SHT_NOBITS || section.sh_name >= names.sh_size) continue;
    const char *name = file.data() + names.sh_offset + section.sh_name;
    size_t room = names.sh_size - section.sh_name;
    // Skips a name that reaches the end of the string table without a NUL.
    if (strnlen(name, room) == room || std::strcmp(name, ".suite_rsrc") != 0) continue;
    const char *p = file.data() + section.sh_offset, *end = p + section.sh_size;
    while (end - p >= 16) {
      char recordType[9] = {};
      std::memcpy(recordType, p, 8);
      uint16_t recordId;
      uint32_t size;
      std::memcpy(&recordId, p + 8, 2);
      std::memcpy(&size, p + 12, 4);
      // For example, size 5 pads to 8, so the next record starts 24 bytes later. A record whose
      // padded data overruns the section ends the scan.
      uint64_t padded = (uint64_t{size} + 7) / 8 * 8;
      if (padded > static_cast<uint64_t>(end - p - 16)) break;
      // The ninth byte of recordType stays NUL, so an 8-character type still compares as a whole
      // string.
      if (type == recordType && id == recordId) {
        bytes.assign(p + 16, size);
        return true;
      }
      p += 16 + padded;
    }
  }
  return false;
}

}  // namespace oslayer::resource
