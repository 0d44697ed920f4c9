// A fixture that runs the real rampart program in a fresh temporary folder:
// the program copied into a folder of the test's choice with its INI file
// (UTF-16LE with byte-order mark), its own settings store, UI journal, OS
// record, locale, temporary and run-time folders.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

namespace rampart::testing {

class RampartRun : public ::testing::Test {
 protected:
  void SetUp() override;

  // Copies rampart into <temp>/<folder> and answers its native folder.
  std::string installProgram(const std::string &folder);
  // Writes "<program folder>/rampart.ini" from UTF-8 lines joined with CR LF.
  void writeIni(const std::vector<std::string> &lines);
  // regtool set KEY NAME TYPE DATA on the test's store.
  void regSet(const std::string &key, const std::string &name, const std::string &type,
              const std::string &data);
  suite_testing::ChildResult run();
  // Starts rampart without waiting (see suite_testing::startProgram).
  int start();

  // The log as UTF-8 with every timestamp replaced by "T"; "<no log>" when
  // it does not exist, "<bad bom>" when it does not begin with FF FE.
  std::string log(const std::string &name = "run.log") const;
  std::string journal() const { return suite_testing::readFile(dir.file("journal.txt")); }
  // The native path in design form ('/' -> '\').
  static std::string design(const std::string &native);
  bool exists(const std::string &native) const;

  suite_testing::TempDir dir;
  std::string programFolder;  // native
  std::map<std::string, std::string> env;
};

// UTF-8 -> UTF-16LE bytes (no byte-order mark).
std::string utf16le(const std::string &utf8);

}  // namespace rampart::testing
