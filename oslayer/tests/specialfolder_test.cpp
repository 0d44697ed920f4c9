/*
 * Checks how special-folder ids resolve to paths. With HOME set and the override variables
 * cleared, each id gets a default under HOME or /opt. A CSIDL_ variable or an XDG variable then
 * takes its place, and tempFolder follows TMPDIR or falls back to /tmp/.
 */
#include "oslayer/specialfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sf = oslayer::specialfolder;

namespace {

TEST(SpecialFolder, EnvironmentFirstThenXdgAndHome) {
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DESKTOP_DIR");
  ::unsetenv("CSIDL_PROGRAM_FILES");
  ::unsetenv("CSIDL_APPDATA");
  struct Case {
    int csidl;
    const char *path;
  } defaults[] = {
      {sf::kProgramFiles, "/opt"}, {sf::kAppData, "/home/tester/.config"},
      {sf::kLocalAppData, "/home/tester/.local/share"}, {sf::kDesktopDirectory, "/home/tester/Desktop"},
      {sf::kStartup, "/home/tester/.config/autostart"}, {sf::kFonts, "/home/tester/.local/share/fonts"},
  };
  for (const auto &c : defaults) {
    std::string p;
    ASSERT_TRUE(sf::path(c.csidl, p)) << c.csidl;
    EXPECT_EQ(c.path, p) << c.csidl;
  }
  ::setenv("CSIDL_PROGRAM_FILES", "/srv/programs/", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  std::string p;
  ASSERT_TRUE(sf::path(sf::kProgramFiles, p));
  // The trailing slash of the CSIDL_PROGRAM_FILES value is dropped, while TMPDIR below keeps its
  // slash as given.
  EXPECT_EQ("/srv/programs", p);
  ASSERT_TRUE(sf::path(sf::kAppData, p));
  EXPECT_EQ("/cfg", p);
  // An id with no mapping reports failure rather than an empty path.
  EXPECT_FALSE(sf::path(99, p));
  ::unsetenv("CSIDL_PROGRAM_FILES");
  ::unsetenv("XDG_CONFIG_HOME");

  ::setenv("TMPDIR", "/var/tmp/x/", 1);
  EXPECT_EQ("/var/tmp/x/", sf::tempFolder());
  ::unsetenv("TMPDIR");
  EXPECT_EQ("/tmp/", sf::tempFolder());
}

}  // namespace
