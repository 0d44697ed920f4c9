// Every detection search kind against a seeded store, files with version
// sidecars and installed products: one program run, one prerequisite per case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "rampart/tests/RampartRun.h"

namespace rampart::testing {
namespace {

using suite_testing::writeFile;

// The log shows one of these two texts after each "T-Search result:" line, and each row below says
// which one its prerequisite must get.
constexpr const char *kFound = "An acceptable version was found.";
constexpr const char *kMissing = "No acceptable version found. It must be installed from package.";

// One prerequisite with a single search: type becomes SearchType1, and an empty verMin, verMax or
// refContent leaves that key out of the section, so the search has no bound or reference there.
struct Row {
  const char *type;
  const char *searchString;
  const char *verMin;
  const char *verMax;
  const char *refContent;
  bool found;
};

class Detection : public RampartRun {};

// All rows run as prerequisites of a single program run, so a wrong search kind shows up as a
// wrong result line for its own row without stopping the others.
TEST_F(Detection, EachSearchKindFindsWhatIsThereAndOnlyThat) {
  installProgram("app");
  const std::string pf = dir.file("pf");
  ::mkdir(pf.c_str(), 0755);
  ::mkdir((pf + "/Acme").c_str(), 0755);
  ::mkdir((pf + "/Acme/bin").c_str(), 0755);
  writeFile(pf + "/Acme/bin/acme.dll", "x");
  writeFile(pf + "/Acme/bin/acme.dll.version", "FileVersion=5.1.2.3\n[040904b0]\nProductName=Acme\n");
  writeFile(pf + "/Acme/bin/plain.dll", "x");
  // [ProgramFilesFolder] in the search strings resolves to pf through this variable, and
  // %ACME_HOME% expands to the bin folder in its design form.
  env["CSIDL_PROGRAM_FILES"] = pf;
  env["ACME_HOME"] = design(pf + "/Acme/bin");

  // Only the subkeys 1.5 and 2.0.1 exist under Versions, so the kind 1 row with VerMin 2.0 is
  // found and the one with VerMin 3.0 is not.
  regSet("HKLM\\SOFTWARE\\Acme\\Versions\\1.5", "x", "REG_SZ", "");
  regSet("HKLM\\SOFTWARE\\Acme\\Versions\\2.0.1", "x", "REG_SZ", "");
  // Version 3.2.1 lies inside 3.0 to 3.5 but under 3.3, which decides the two kind 2 rows that
  // read it.
  regSet("HKLM\\SOFTWARE\\Acme", "Version", "REG_SZ", "3.2.1");
  regSet("HKLM\\SOFTWARE\\Acme", "Count", "REG_DWORD", "12");
  regSet("HKLM\\SOFTWARE\\Acme", "Dir", "REG_SZ", design(pf + "/Acme/bin") + "\\");
  regSet("HKLM\\SOFTWARE\\Acme", "Blob", "REG_BINARY", "0102");
  // Both products carry the same upgrade code, at 4.5.6 and 1.0: the kind 4 row with VerMin 4.0 is
  // found because 4.5.6 meets it, and neither product reaches 5.0.
  const std::string products = "HKLM\\SOFTWARE\\oslayer\\Installer\\Products\\";
  regSet(products + "{10000000-0000-0000-0000-000000000001}", "VersionString", "REG_SZ", "4.5.6");
  regSet(products + "{10000000-0000-0000-0000-000000000001}", "UpgradeCode", "REG_SZ",
         "{20000000-0000-0000-0000-000000000002}");
  regSet(products + "{10000000-0000-0000-0000-000000000003}", "VersionString", "REG_SZ", "1.0");
  regSet(products + "{10000000-0000-0000-0000-000000000003}", "UpgradeCode", "REG_SZ",
         "{20000000-0000-0000-0000-000000000002}");
  const std::string components = "HKLM\\SOFTWARE\\oslayer\\Installer\\Components\\";
  // The first component has a Path, and its row is found; the second has only a State, and its row
  // is not.
  regSet(components + "{30000000-0000-0000-0000-000000000001}", "Path", "REG_SZ", "/opt/acme/x.so");
  regSet(components + "{30000000-0000-0000-0000-000000000002}", "State", "REG_DWORD", "2");

  // Rows follow the order the log is checked in, and each row's index plus one is its section
  // number.
  const Row rows[] = {
      {"0", "[ProgramFilesFolder]Acme\\bin\\acme.dll", "5.0", "", "", true},
      {"0", "[ProgramFilesFolder]acme.dll?2", "5.0", "", "", true},    // two folder levels down
      {"0", "[ProgramFilesFolder]acme.dll?1", "5.0", "", "", false},   // one level is not enough
      {"0", "[ProgramFilesFolder]Acme\\bin\\acme.dll", "6.0", "", "", false},
      {"0", "[ProgramFilesFolder]Acme\\bin\\acme.dll", "", "5.1.2.2", "", false},
      {"0", "[ProgramFilesFolder]Acme\\bin\\plain.dll", "", "", "", false},  // no version resource
      {"0", "%ACME_HOME%\\acme.dll", "5.1.2.3", "5.1.2.3", "", true},
      {"0", "!HKLM\\SOFTWARE\\Acme\\Dir!acme.dll", "1.0", "", "", true},
      {"0", "c:\\Program Files\\Acme\\acme.dll", "", "", "", false},
      {"1", "HKLM\\SOFTWARE\\Acme\\Versions", "2.0", "", "", true},
      {"1", "HKLM\\SOFTWARE\\Acme\\Versions", "3.0", "", "", false},
      {"2", "HKLM\\SOFTWARE\\Acme\\Version", "3.0", "3.5", "", true},
      {"2", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Version", "3.3", "", "", false},
      {"2", "HKLM\\SOFTWARE\\Acme\\Count", "1", "", "", false},  // raw DWORD data is no version text
      {"3", "{10000000-0000-0000-0000-000000000001}", "4.0", "", "", true},
      {"3", "{10000000-0000-0000-0000-000000000009}", "", "", "", false},
      {"4", "{20000000-0000-0000-0000-000000000002}", "4.0", "", "", true},
      {"4", "{20000000-0000-0000-0000-000000000002}", "5.0", "", "", false},
      {"5", "HKLM\\SOFTWARE\\Acme", "", "", "", true},
      {"5", "HKLM\\SOFTWARE\\None", "", "", "", false},
      {"5", "HKCC\\SOFTWARE\\Acme", "", "", "", false},
      {"6", "HKLM\\SOFTWARE\\None", "", "", "", true},
      {"7", "HKLM\\SOFTWARE\\Acme\\Version", "", "", "", true},
      {"8", "HKLM\\SOFTWARE\\Acme\\Version", "", "", "", false},
      {"8", "HKLM\\SOFTWARE\\None\\Version", "", "", "", true},
      {"9", "HKLM\\SOFTWARE\\Acme\\Count", "", "", "G10", true},
      {"9", "HKLM\\SOFTWARE\\Acme\\Count", "", "", "L10", false},
      {"9", "HKLM\\SOFTWARE\\Acme\\Version", "", "", "S3.2", true},
      {"9", "HKLM\\SOFTWARE\\Acme\\Blob", "", "", "C", false},  // binary values have no text
      {"10", "probe.exe", "", "", "WND_HIDE", false},           // no package, nothing to start
      {"11", "{30000000-0000-0000-0000-000000000001}", "", "", "", true},
      {"11", "{30000000-0000-0000-0000-000000000002}", "", "", "", false},
      {"42", "anything", "", "", "", true},
  };
  std::vector<std::string> ini = {"[GeneralOptions]", "[PREREQUISITES]"};
  const size_t count = sizeof rows / sizeof rows[0];
  // Numbering starts at 1: row 0 becomes App1=R1 and its section [R1], matching the names the log
  // check builds.
  for (size_t i = 0; i < count; ++i) ini.push_back("App" + std::to_string(i + 1) + "=R" + std::to_string(i + 1));
  for (size_t i = 0; i < count; ++i) {
    const Row &r = rows[i];
    ini.push_back("[R" + std::to_string(i + 1) + "]");
    ini.push_back("SetupFile=setup.exe");
    ini.push_back(std::string("SearchType1=") + r.type);
    ini.push_back(std::string("SearchString1=") + r.searchString);
    // The first character decides: an empty string yields no key at all rather than an empty
    // value.
    if (*r.verMin) ini.push_back(std::string("VerMin1=") + r.verMin);
    if (*r.verMax) ini.push_back(std::string("VerMax1=") + r.verMax);
    if (*r.refContent) ini.push_back(std::string("RefContent1=") + r.refContent);
  }
  ini.push_back("[PREREQ_CHAINER]");
  // The log file is what log() reads after the run, and without it there would be no search lines
  // to check.
  ini.push_back("LogFile=run.log");
  writeIni(ini);

  auto result = run();
  ASSERT_EQ(0, result.exitCode) << result.err;
  const std::string text = log();
  // The CRLF right after the name ties each result to its own row: "T-Searching for:R1\r\n" cannot
  // match the line of R10 through R19, and the result line must follow it directly.
  for (size_t i = 0; i < count; ++i) {
    const std::string expect = "T-Searching for:R" + std::to_string(i + 1) + "\r\nT-Search result:" +
                               (rows[i].found ? kFound : kMissing) + "\r\n";
    EXPECT_NE(std::string::npos, text.find(expect))
        << "row " << i + 1 << " kind " << rows[i].type << " " << rows[i].searchString;
  }
}

}  // namespace
}  // namespace rampart::testing
