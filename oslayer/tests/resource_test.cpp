#include "oslayer/resource.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "oslayer/module.h"
#include "testing/support/TestSupport.h"

OSLAYER_RESOURCE(kTestResourceA, "TEXT", 7, 5, "hello");
OSLAYER_RESOURCE(kTestResourceB, "CONFIG", 5004, 11, "a\r\nb\0c\r\nd\r\n");

namespace {

std::string Self() { return oslayer::module::fileName(oslayer::module::programModule()); }

TEST(OsResource, RecordsAreReadFromTheModuleFileByTypeAndId) {
  std::string bytes;
  ASSERT_TRUE(oslayer::resource::read(Self(), "TEXT", 7, bytes));
  EXPECT_EQ(bytes, "hello");
  ASSERT_TRUE(oslayer::resource::read(Self(), "CONFIG", 5004, bytes));
  EXPECT_EQ(bytes, std::string("a\r\nb\0c\r\nd\r\n", 11));
  EXPECT_FALSE(oslayer::resource::read(Self(), "TEXT", 8, bytes));
  EXPECT_FALSE(oslayer::resource::read(Self(), "CONFIGX", 5004, bytes));
}

TEST(OsResource, FilesThatAreNoModulesHaveNone) {
  suite_testing::TempDir dir;
  std::string bytes;
  EXPECT_FALSE(oslayer::resource::read(dir.file("missing"), "TEXT", 7, bytes));
  suite_testing::writeFile(dir.file("short"), "\x7f" "ELF");
  EXPECT_FALSE(oslayer::resource::read(dir.file("short"), "TEXT", 7, bytes));
  std::string file = suite_testing::readFile(Self());
  file.resize(file.size() / 2);  // section headers cut off
  suite_testing::writeFile(dir.file("cut"), file);
  EXPECT_FALSE(oslayer::resource::read(dir.file("cut"), "TEXT", 7, bytes));
}

// A names table of type SHT_NOBITS says nothing about the file's bytes:
// its offset and size are never used to read a name.
TEST(OsResource, NamesTableWithoutBytesIsRefused) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_shoff = sizeof header;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 2;
  header.e_shstrndx = 1;
  Elf64_Shdr sections[2]{};
  sections[0].sh_type = SHT_PROGBITS;
  sections[1].sh_type = SHT_NOBITS;
  sections[1].sh_offset = uint64_t{1} << 62;  // far outside any mapping
  sections[1].sh_size = 64;
  std::string file(reinterpret_cast<const char *>(&header), sizeof header);
  file.append(reinterpret_cast<const char *>(sections), sizeof sections);
  std::string bytes;
  EXPECT_FALSE(oslayer::resource::find(file, "CONFIG", 5004, bytes));
}

}  // namespace
