// Clean-up at exit: the delete list, the batch files and what they remove.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "rampart/tests/RampartRun.h"
#include "testing/support/TestSeams.h"

namespace rampart::testing {
namespace {

using suite_testing::readFile;
using suite_testing::writeFile;

std::vector<std::string> filesIn(const std::string &folder, const std::string &suffix) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (struct dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Cleanup : public RampartRun {
 protected:
  // Waits up to ten seconds for `done`.
  template <typename F>
  bool eventually(F done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::string root() const { return dir.file("root"); }
  // Puts the batch interpreter where the program looks for it in every
  // build, beside itself (only builds with test seams let
  // OSLAYER_BATCH_INTERPRETER name another): the built one, or a script.
  void interpreterBesideTheProgram(const std::string &script = "") {
    const std::string target = programFolder + "/batchrun";
    writeFile(target, script.empty() ? readFile(suite_testing::builtProgram("batchrun")) : script);
    ::chmod(target.c_str(), 0755);
    env.erase("OSLAYER_BATCH_INTERPRETER");
  }
};

TEST_F(Cleanup, BatchFilesAreWrittenAsDesignedAndStartedInTheParentFolder) {
  installProgram("root/a/b");
  const std::string rec = dir.file("rec");
  ::mkdir(rec.c_str(), 0755);
  // records the batch file (the last argument), its start folder and its arguments
  interpreterBesideTheProgram("#!/bin/sh\nfor a; do f=$a; done\nn=$(basename \"$f\")\ncp \"$f\" \"" + rec +
                              "/$n\"\necho \"$*\" > \"" + rec + "/$n.args\"\npwd > \"" + rec + "/$n.cwd\"\n");
  writeIni({"[PREREQ_CHAINER]", "CleanupFolders=" + design(root())});
  ASSERT_EQ(0, run().exitCode);
  // the program, the interpreter beside it, and the two folders up to the root
  ASSERT_TRUE(eventually([&] { return filesIn(rec, ".cwd").size() == 4; }));

  int files = 0, folders = 0;
  for (const std::string &name : filesIn(rec, ".bat")) {
    const std::string text = readFile(rec + "/" + name);
    const std::string cwd = readFile(rec + "/" + name + ".cwd");
    // started to run once rampart has ended
    const std::string args = readFile(rec + "/" + name + ".args");
    EXPECT_EQ(0u, args.find("--after-parent ")) << args;
    EXPECT_NE(std::string::npos, args.find(" " + std::string(dir.file("tmp")) + "/" + name + "\n")) << args;
    const std::string batch = design(dir.file("tmp")) + "\\" + name;
    EXPECT_EQ(0u, name.find("EXE")) << name;
    EXPECT_EQ(name.size() - 8, name.find(".tmp.bat")) << name;
    EXPECT_EQ(std::string::npos, name.substr(3, name.size() - 11).find_first_not_of("0123456789ABCDEF")) << name;
    auto expect = [&](const std::string &target, const char *verb) {
      return "@echo off \r\nATTRIB -r \"" + target + "\" \r\n:try \r\n" + verb + " \"" + target +
             "\" \r\nif exist \"" + target + "\" goto try\r\nATTRIB -r \"" + batch + "\" \r\ndel \"" + batch +
             "\" | cls";
    };
    // the program's file as the file system names it
    const std::string program = design(programFolder) + "\\rampart";
    const std::string interpreter = design(programFolder) + "\\batchrun";
    if (text.find("del \"" + program) != std::string::npos) {
      ++files;
      EXPECT_EQ(expect(program, "del"), text);
      EXPECT_EQ(programFolder + "\n", cwd);
    } else if (text.find("del \"" + interpreter) != std::string::npos) {
      ++files;
      EXPECT_EQ(expect(interpreter, "del"), text);
      EXPECT_EQ(programFolder + "\n", cwd);
    } else if (text.find("rd \"" + design(root()) + "\\a\\b\"") != std::string::npos) {
      ++folders;
      EXPECT_EQ(expect(design(root()) + "\\a\\b", "rd"), text);
      EXPECT_EQ(root() + "/a\n", cwd);
    } else {
      ++folders;
      EXPECT_EQ(expect(design(root()) + "\\a", "rd"), text);
      EXPECT_EQ(root() + "\n", cwd);
    }
  }
  EXPECT_EQ(2, files);
  EXPECT_EQ(2, folders);
}

TEST_F(Cleanup, ProgramFolderAndTheOneBetweenGoButTheRootStays) {
  installProgram("root/a/b");
  interpreterBesideTheProgram();
  writeFile(root() + "/a/b/listed.txt", "x");
  writeFile(dir.file("outside.txt"), "x");
  writeFile(dir.file("rootx.txt"), "x");  // shares the root's text as a prefix
  writeIni({"[PREREQ_CHAINER]", "CleanupFolders=" + design(root()) + "\\",
            "CleanupFiles=" + design(root() + "/a/b/listed.txt") + "\x01\x01" + design(dir.file("outside.txt")) +
                "\x01" + design(dir.file("rootx.txt")) + "\x01" + "c:\\windows\\x.txt"});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_TRUE(eventually([&] { return !exists(root() + "/a"); }));
  EXPECT_TRUE(exists(root()));
  EXPECT_FALSE(exists(root() + "/a/b/listed.txt"));
  EXPECT_TRUE(exists(dir.file("outside.txt")));
  EXPECT_TRUE(exists(dir.file("rootx.txt")));
  EXPECT_TRUE(eventually([&] { return filesIn(dir.file("tmp"), ".bat").empty(); }));
}

TEST_F(Cleanup, AFolderThatKeepsOtherContentGetsNoBatchFileAndNeitherDoItsAncestors) {
  installProgram("root/a/b");
  const std::string rec = dir.file("rec");
  ::mkdir(rec.c_str(), 0755);
  interpreterBesideTheProgram("#!/bin/sh\nfor a; do f=$a; done\ncp \"$f\" \"" + rec + "/$(basename \"$f\")\"\n");
  // The log beside the program is written during the run: the folder never empties.
  writeIni({"[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe", "[PREREQ_CHAINER]", "LogFile=run.log",
            "CleanupFolders=" + design(root())});
  ASSERT_EQ(0, run().exitCode);
  // The program's own files still go: itself and the interpreter beside it.
  ASSERT_TRUE(eventually([&] { return filesIn(rec, ".bat").size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto written = filesIn(rec, ".bat");
  ASSERT_EQ(2u, written.size());
  const std::string texts = readFile(rec + "/" + written[0]) + readFile(rec + "/" + written[1]);
  EXPECT_NE(std::string::npos, texts.find("del \"" + design(programFolder) + "\\rampart\"")) << texts;
  EXPECT_NE(std::string::npos, texts.find("del \"" + design(programFolder) + "\\batchrun\"")) << texts;
  EXPECT_EQ(std::string::npos, texts.find("rd \"")) << texts;
}

TEST_F(Cleanup, AFolderThatNeverEmptiesEndsItsBatchRetries) {
  // Elsewhere the loops run their full 600 retries 100 ms apart, longer than this waits.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_BATCH_RETRY (a retry bound short enough to see the loops end)");
  installProgram("root/a/b");
  env["OSLAYER_BATCH_RETRY"] = "25,20";
  // Nothing is logged during the run, so the log appears beside the program
  // only after the clean-up looked: the folder batches start but never succeed.
  writeIni({"[PREREQ_CHAINER]", "LogFile=run.log", "CleanupFolders=" + design(root())});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_TRUE(eventually([&] { return !exists(programFolder + "/rampart"); }));
  EXPECT_TRUE(eventually([&] { return filesIn(dir.file("tmp"), ".bat").empty(); }))
      << "a batch file is still looping";
  EXPECT_TRUE(exists(programFolder + "/run.log"));
  EXPECT_FALSE(exists(programFolder + "/rampart.ini"));
  EXPECT_TRUE(exists(root() + "/a"));
}

// The interpreter where a user has it: beside the program, as installed.
TEST_F(Cleanup, WithTheInterpreterBesideTheProgram) {
  struct Case {
    const char *name;
    const char *install;     // below the test folder
    const char *root;        // CleanupFolders, below the test folder
    const char *gone;        // what must disappear
    const char *stays;       // what must remain
    bool interpreterStays;
  } cases[] = {
      {"two levels below the root", "t1/root/a/b", "t1/root", "t1/root/a", "t1/root", false},
      // The program's own folder is the root: the folder and the interpreter in it stay.
      {"the root holds the program", "t2/root", "t2/root", "t2/root/rampart", "t2/root", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    installProgram(c.install);
    interpreterBesideTheProgram();
    writeIni({"[PREREQ_CHAINER]", "CleanupFolders=" + design(dir.file(c.root))});
    ASSERT_EQ(0, run().exitCode);
    EXPECT_TRUE(eventually([&] { return !exists(dir.file(c.gone)); })) << c.gone;
    EXPECT_TRUE(eventually([&] { return filesIn(dir.file("tmp"), ".bat").empty(); }))
        << "a batch file is still looping";
    EXPECT_TRUE(exists(dir.file(c.stays)));
    EXPECT_EQ(c.interpreterStays, exists(programFolder + "/batchrun"));
  }
}

TEST_F(Cleanup, AnEmptyRootRemovesNoFolder) {
  installProgram("Downloads/setup");
  // Only an interpreter outside the program's folder lets that folder empty;
  // without test seams the program finds one only beside itself.
  if (!suite_testing::kTestSeams) interpreterBesideTheProgram();
  writeIni({"[PREREQ_CHAINER]", "CleanupFolders="});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_TRUE(eventually([&] { return !exists(programFolder + "/rampart"); }));
  EXPECT_FALSE(exists(programFolder + "/rampart.ini"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(exists(programFolder)) << "the emptied folder must stay";
  EXPECT_TRUE(exists(dir.file("Downloads")));
  SUITE_SKIP_WITHOUT_SEAMS(
      "OSLAYER_BATCH_INTERPRETER (an interpreter outside the program's folder, so that the folder empties; the "
      "program's removal was checked)");
}

TEST_F(Cleanup, WithoutTheChainerSectionNothingIsDeleted) {
  installProgram("root/a");
  writeIni({"[GeneralOptions]"});
  ASSERT_EQ(0, run().exitCode);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(exists(programFolder + "/rampart"));
  EXPECT_TRUE(exists(programFolder + "/rampart.ini"));
  EXPECT_TRUE(filesIn(dir.file("tmp"), ".bat").empty());
}

}  // namespace
}  // namespace rampart::testing
