// Where the ORB's configuration file comes from: registry values, the
// customer and standard files, and the file written from the plug-in's own
// CONFIG resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "oslayer/registry.h"
#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_Config.h"
#include "qor/log/LogImp.h"
#include "testing/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace reg = oslayer::reg;

// Narrows each unit by truncation, which keeps ASCII paths as they are.
std::string ConfigN(const std::u16string &s) { return std::string(s.begin(), s.end()); }

class ConfigFile : public ::testing::Test {
 protected:
  // The registry store points at a file of this test and is reset, so each test starts with no
  // values.
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    reg::resetStore();
  }
  void TearDown() override { reg::resetStore(); }
  // Writes a string value, NUL included, into the key that GetConfigFile reads.
  void SetValue(const char *name, const std::string &value) {
    reg::Key key = nullptr;
    ASSERT_EQ(reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "Software\\Tarnwell\\Common\\KDS", 0,
                             reg::Access::kAllAccess, &key, nullptr),
              0u);
    ASSERT_EQ(reg::setValue(key, name, reg::Type::kSz, reinterpret_cast<const uint8_t *>(value.c_str()),
                            static_cast<uint32_t>(value.size() + 1)),
              0u);
    EXPECT_EQ(reg::closeKey(key), 0u);
  }
  // Each call runs GetConfigFile with a new log that writes config.log.
  std::string Found() {
    unsigned mask = 0x7;
    std::u16string file = u"";
    for (char c : dir_.file("config.log")) file += static_cast<char16_t>(c);
    qor::util::file::log::ILogImp log(file.c_str(), u"t", mask, nullptr);
    return ConfigN(Zelt5::corba::GetConfigFile(log));
  }
  std::string LogText() {
    std::string bytes = suite_testing::readFile(dir_.file("config.log")), out;
    // Skips the first two bytes and keeps the low byte of each UTF-16LE unit, turning non-ASCII
    // units into '?'.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += bytes[i + 1] == 0 ? bytes[i] : '?';
    return out;
  }

  suite_testing::TempDir dir_;
};

// Goes through the lookup order step by step, removing the winning file each time, and then the
// extraction branch.
TEST_F(ConfigFile, CustomerFileThenInstallationThenPluginFolderThenTheResource) {
  const std::string plug = dir_.file("plug"), kds = dir_.file("kds");
  const std::string p = plug + "/DataPlugins/Zelt5_64", k = kds + "/DataPlugins/Zelt5";
  EXPECT_EQ(Found(), "");
  EXPECT_NE(LogText().find("pluginDirEx not assigned in registry."), std::string::npos);
  SetValue("pluginDirEx", plug);
  EXPECT_EQ(Found(), "");
  EXPECT_NE(LogText().find("kdsDir not assigned in registry."), std::string::npos);
  SetValue("kdsDir", kds);
  fs::create_directories(p);
  fs::create_directories(k);
  suite_testing::writeFile(p + "/odsplug_omniorb_custom.cfg", "c");
  suite_testing::writeFile(k + "/odsplug_omniorb.cfg", "k");
  suite_testing::writeFile(p + "/odsplug_omniorb.cfg", "p");
  // Found paths come back with "\" between parts although the files were made with "/".
  EXPECT_EQ(Found(), plug + "\\DataPlugins\\Zelt5_64\\odsplug_omniorb_custom.cfg");
  fs::remove(p + "/odsplug_omniorb_custom.cfg");
  EXPECT_EQ(Found(), kds + "\\DataPlugins\\Zelt5\\odsplug_omniorb.cfg");
  fs::remove(k + "/odsplug_omniorb.cfg");
  EXPECT_EQ(Found(), plug + "\\DataPlugins\\Zelt5_64\\odsplug_omniorb.cfg");
  // With the plug-in folder gone, no file is found and the library lookup starts.
  fs::remove_all(plug);
  // Nothing there: the library is looked for, in the installation and then binDir.
  EXPECT_EQ(Found(), "");
  EXPECT_NE(LogText().find("binDir not assigned in registry."), std::string::npos);
  SetValue("binDir", dir_.file("bin"));
  EXPECT_EQ(Found(), "");
  EXPECT_NE(LogText().find("odsplug.dll not found in kdsBin dir.("), std::string::npos);
  fs::create_directories(dir_.file("bin"));
  // Copies the built library under the file name that nativeFileName gives for odsplug.dll.
  fs::copy_file(suite_testing::builtProgram("libodsplug.so"), dir_.file("bin") + "/libodsplug.so");
  // Only the parent is made; GetConfigFile creates Zelt5_64 itself.
  fs::create_directories(plug + "/DataPlugins");
  EXPECT_EQ(Found(), plug + "\\DataPlugins\\Zelt5_64\\odsplug_omniorb.cfg");
  EXPECT_EQ(suite_testing::readFile(p + "/odsplug_omniorb.cfg"), Zelt5::ConfigResource());
  EXPECT_EQ(Zelt5::ConfigResource().size(), 459u);
  // A library without the resource writes nothing.
  fs::remove(p + "/odsplug_omniorb.cfg");
  // A library without the CONFIG resource replaces the one found in binDir.
  fs::copy_file(suite_testing::builtProgram("liboslayer.so"), dir_.file("bin") + "/libodsplug.so",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(Found(), "");
  EXPECT_NE(LogText().find("unable to extract config file from odsplug.dll resource."), std::string::npos);
}

}  // namespace
