// The engine shell in a host process: each case lays out folders, registry
// values and settings files in a fresh folder, runs the stand-in host
// program on libsamplehub.so as a child, and reads what the stand-in engine
// and the message boxes journaled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "testing/support/TestSupport.h"

// Walked by run to copy this process's environment into the child's.
extern char **environ;

namespace {

namespace fs = std::filesystem;
namespace reg = oslayer::reg;
using suite_testing::builtProgram;
using suite_testing::ChildResult;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

// The engine folder under a Program Files root; the two Program Files sources and several single
// cases place an engine here.
constexpr const char *kEngineFolderUnderProgramFiles = "Tarnwell/Shared/Vexlor Run-Time/19.0";

// getline splits on '\n', so a trailing newline adds no empty last line.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Lines of the engine journal that hold `what` (e.g. " InitVXClient ").
std::vector<std::string> linesWith(const std::string &text, const std::string &what) {
  std::vector<std::string> out;
  for (const auto &line : lines(text)) {
    if (line.find(what) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Each case gets a fresh TempDir, with the loader copied into its own app/bin folder, which serves
// as the program folder.
class HostRun : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(programFolder());
    fs::copy_file(builtProgram("hubloader"), loader());
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    reg::resetStore();
  }
  void TearDown() override {
    reg::resetStore();
    ::unsetenv("OSLAYER_REGISTRY");
  }

  std::string root() const { return dir_.path(); }
  std::string programFolder() const { return dir_.file("app/bin"); }
  std::string loader() const { return programFolder() + "/loader"; }
  std::string shell() const { return builtProgram("libsamplehub.so"); }

  // Copies a built stand-in to folder/fileName with its settings file beside it.
  std::string place(const std::string &built, const std::string &folder, const std::string &fileName,
                    const std::string &settings) {
    fs::create_directories(folder);
    const std::string target = folder + "/" + fileName;
    fs::copy_file(builtProgram(built), target, fs::copy_options::overwrite_existing);
    writeFile(target + ".script", settings);
    return target;
  }
  std::string placeEngine(const std::string &folder, const std::string &tag, const std::string &more = "") {
    // The settings start with "tag=<tag>"; the engine's journal lines begin with that tag, which
    // registeredEngine reads back.
    return place("libvxrt.so", folder, "libvxrt.so", "tag=" + tag + "\n" + more);
  }
  std::string placeManager(const std::string &folder, const std::string &engine) {
    // The manager's settings name the engine file it loads; the "loads no engine" case passes "".
    return place("libVODAROdovavaVuzezaz.so", folder, "libVODAROdovavaVuzezaz.so",
                 "engine=" + engine + "\n");
  }
  // Makes the program a host with the engine inside it.
  void programIsEngine(const std::string &settings) {
    // Replaces the plain loader that SetUp copied.
    fs::copy_file(builtProgram("hubloader_engine"), loader(), fs::copy_options::overwrite_existing);
    writeFile(loader() + ".script", settings);
  }

  void seed(const std::string &keyPath, const char *name, uint32_t type, const std::string &text) {
    reg::Key key = nullptr;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), keyPath.c_str(), 0, reg::Access::kAllAccess,
                                 &key, nullptr));
    ASSERT_EQ(0u, reg::setValue(key, name, type, reinterpret_cast<const uint8_t *>(text.c_str()),
                                static_cast<uint32_t>(text.size() + 1)));
    reg::closeKey(key);
  }

  // Written to the file that run passes to the child as OSLAYER_UI_SCRIPT.
  void answer(const std::string &script) { writeFile(dir_.file("ui-script"), script); }

  // Runs the host; our environment minus locale and the stand-ins' settings, plus the case's.
  ChildResult run(std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      // Drops the parent's locale, ProgramFiles, and every OSLAYER_ or FAKEENGINE_ variable, so
      // only the values added below reach the child; rfind(prefix, 0) == 0 is a prefix test.
      if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 || name == "ProgramFiles" ||
          name.rfind("OSLAYER_", 0) == 0 || name.rfind("FAKEENGINE_", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("OSLAYER_REGISTRY=" + dir_.file("registry.db"));
    env.push_back("FAKEENGINE_JOURNAL=" + dir_.file("engine-journal"));
    env.push_back("OSLAYER_UI_JOURNAL=" + dir_.file("ui-journal"));
    env.push_back("OSLAYER_UI_SCRIPT=" + dir_.file("ui-script"));
    env.push_back("LANG=" + locale_);
    // When programFiles_ is empty, ProgramFiles stays unset in the child.
    if (!programFiles_.empty()) env.push_back("ProgramFiles=" + programFiles_);
    // Becomes the child's argv[0].
    args.insert(args.begin(), "loader");
    reg::resetStore();
    return suite_testing::runProgram(loader(), args, &env);
  }
  ChildResult runShell(const std::vector<std::string> &commands) {
    // The shell library's path comes first, followed by the commands given to it.
    std::vector<std::string> args{shell()};
    args.insert(args.end(), commands.begin(), commands.end());
    return run(args);
  }

  std::string engineJournal() const { return readFile(dir_.file("engine-journal")); }
  std::vector<std::string> boxes() const { return lines(readFile(dir_.file("ui-journal"))); }
  // The tag of the engine that registered the program table, "" when none did.
  std::string registeredEngine() const {
    // Exactly one registration is expected; none gives "" and more than one gives "several", which
    // matches no tag any case expects.
    const auto registered = linesWith(engineJournal(), " InitVXClient ");
    if (registered.size() != 1) return registered.empty() ? "" : "several";
    // For a journal line "programFolder InitVXClient ...", this returns "programFolder".
    return registered[0].substr(0, registered[0].find(' '));
  }

  TempDir dir_;
  std::string locale_ = "en_US.UTF-8";
  std::string programFiles_;
};

// ---------------------------------------------------------------------------
// Where the engine comes from.

// The sources in their order of precedence. Each case lays out its own
// source and every later one, and its own must win.
struct Source {
  const char *tag;
  void (*lay)(HostRun &, std::vector<std::string> &preload);
};

// Listed from highest precedence to lowest: manager, preload, ini key, program folder, registry
// Path, ProgramFiles variable, ProgramFilesDir.
const Source kSources[] = {
    {"viaManager",
     [](HostRun &t, std::vector<std::string> &) {
       // A manager in the program folder that names the engine placed under root/managed.
       t.placeManager(t.programFolder(), t.placeEngine(t.root() + "/managed", "viaManager"));
     }},
    {"preloaded",
     [](HostRun &t, std::vector<std::string> &preload) {
       // The preload option goes on the command line before the shell's path.
       preload = {"--preload", t.placeEngine(t.root() + "/preloaded", "preloaded")};
     }},
    {"ini",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/ini", "ini");
       // An [Other] section with its own DLLPath comes first, so only the key under [VXRT] may be
       // used.
       writeFile(t.programFolder() + "/loader.ini",
                 "[Other]\nDLLPath=/nowhere\n[VXRT]\nDLLPath=" + t.root() + "/ini\n");
     }},
    {"programFolder",
     [](HostRun &t, std::vector<std::string> &) { t.placeEngine(t.programFolder(), "programFolder"); }},
    {"registryPath",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/registry", "registryPath");
       t.seed("SOFTWARE\\Tarnwell\\Vexlor Run-Time\\19.0", "Path", reg::Type::kSz, t.root() + "/registry");
     }},
    {"programFilesVariable",
     [](HostRun &t, std::vector<std::string> &) {
       t.programFiles_ = t.root() + "/pf";
       // Sets ProgramFiles for the child and places the engine at that root plus
       // kEngineFolderUnderProgramFiles.
       t.placeEngine(t.root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
     }},
    {"programFilesDir",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/pfdir/" + kEngineFolderUnderProgramFiles, "programFilesDir");
       // The Program Files root comes from the registry value instead of the environment.
       t.seed("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", reg::Type::kSz,
              t.root() + "/pfdir");
     }},
};
constexpr size_t kSourceCount = sizeof kSources / sizeof kSources[0];

class EngineSources : public HostRun, public ::testing::WithParamInterface<size_t> {};

TEST_P(EngineSources, EachSourceWinsOverAllLaterOnes) {
  std::vector<std::string> preload;
  // For parameter k, sources k through the last are laid; for example, k = 5 lays
  // programFilesVariable and programFilesDir and expects programFilesVariable.
  for (size_t k = GetParam(); k < kSourceCount; ++k) kSources[k].lay(*this, preload);
  std::vector<std::string> args = preload;
  args.insert(args.end(), {shell(), "SoftwareName", "8"});
  const ChildResult r = run(args);
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(kSources[GetParam()].tag, registeredEngine()) << engineJournal();
  // A successful load shows no message box.
  EXPECT_TRUE(boxes().empty());
}

// Each instance is named after its source's tag.
INSTANTIATE_TEST_SUITE_P(InOrder, EngineSources, ::testing::Range<size_t>(0, kSourceCount),
                         [](const ::testing::TestParamInfo<size_t> &info) { return std::string(kSources[info.param].tag); });


// The manager is found by rules of its own; whichever finds it, the engine
// it loads is the one registered.
struct ManagerPlace {
  const char *name;
  void (*lay)(HostRun &, const std::string &engine);
};

const ManagerPlace kManagerPlaces[] = {
    {"AppLibsBesideTheProgram",
     [](HostRun &t, const std::string &engine) { t.placeManager(t.root() + "/app/bin/AppLibs", engine); }},
    {"AppLibsInAnAncestorFolder",
     [](HostRun &t, const std::string &engine) { t.placeManager(t.root() + "/AppLibs", engine); }},
    {"IniSection",
     [](HostRun &t, const std::string &engine) {
       t.placeManager(t.root() + "/mgr-ini", engine);
       writeFile(t.programFolder() + "/loader.ini", "[QORVXRTEManager]\nDLLPath = " + t.root() + "/mgr-ini\n");
     }},
    {"RegistryFolderWithVariables",
     [](HostRun &t, const std::string &engine) {
       t.programFiles_ = t.root() + "/pf";
       t.placeManager(t.root() + "/pf/Shared-by-registry", engine);
       t.seed("SOFTWARE\\Tarnwell\\Vexlor Run-Time", "VODAROdoVavaVuzezazPath", reg::Type::kExpandSz,
              "%ProgramFiles%\\Shared-by-registry");
     }},
    {"ProgramFilesVariable",
     [](HostRun &t, const std::string &engine) {
       t.programFiles_ = t.root() + "/pf";
       t.placeManager(t.root() + "/pf/Tarnwell/Shared", engine);
     }},
    {"ProgramFilesDir",
     [](HostRun &t, const std::string &engine) {
       t.placeManager(t.root() + "/pfdir/Tarnwell/Shared", engine);
       t.seed("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", reg::Type::kSz,
              t.root() + "/pfdir");
     }},
};

class ManagerPlaces : public HostRun, public ::testing::WithParamInterface<ManagerPlace> {};

TEST_P(ManagerPlaces, TheManagersEngineIsRegistered) {
  // The engine goes under root/managed, and the case's rule puts a manager naming it where that
  // rule finds it.
  GetParam().lay(*this, placeEngine(root() + "/managed", "viaManager"));
  // In the cases that set ProgramFiles, this engine is found too, and the manager's engine must
  // still win.
  placeEngine(root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("viaManager", registeredEngine()) << engineJournal();
  // The manager journals exactly one load request with this file, version and flag.
  EXPECT_EQ(1u, linesWith(engineJournal(), "manager LoadExactRTE file=vxrt.dll version=19.0 flag=0").size())
      << engineJournal();
}

INSTANTIATE_TEST_SUITE_P(Rules, ManagerPlaces, ::testing::ValuesIn(kManagerPlaces),
                         [](const ::testing::TestParamInfo<ManagerPlace> &info) { return std::string(info.param.name); });

// Sources that are present but unusable are passed over.
TEST_F(HostRun, UnusableSourcesAreSkipped) {
  struct Case {
    const char *name;
    void (*lay)(HostRun &, std::vector<std::string> &preload);
    const char *expected;
  } cases[] = {
      {"manager without its entry",
       [](HostRun &t, std::vector<std::string> &) {
         // A manager built without its entry point, placed under the real manager's name.
         t.place("libVODAROdovavaVuzezaz_noentry.so", t.programFolder(), "libVODAROdovavaVuzezaz.so", "");
       },
       "programFolder"},
      {"manager that loads no engine",
       [](HostRun &t, std::vector<std::string> &) { t.placeManager(t.programFolder(), ""); }, "programFolder"},
      {"loaded engine of another version",
       [](HostRun &t, std::vector<std::string> &preload) {
         // A preloaded engine that declares version 18.0.
         preload = {"--preload", t.placeEngine(t.root() + "/old", "old", "version=18.0\n")};
       },
       "programFolder"},
      {"ini key naming a folder without the engine",
       [](HostRun &t, std::vector<std::string> &) {
         writeFile(t.programFolder() + "/loader.ini", "[VXRT]\nDLLPath=" + t.root() + "/empty\n");
       },
       "programFolder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Reruns the fixture's teardown, wipe and setup, so each case starts from an empty folder, a
    // fresh loader and a fresh registry file.
    TearDown();
    fs::remove_all(root());
    SetUp();
    std::vector<std::string> preload;
    c.lay(*this, preload);
    // The program-folder engine that every case expects to fall back to.
    placeEngine(programFolder(), "programFolder");
    std::vector<std::string> args = preload;
    args.insert(args.end(), {shell(), "SoftwareName", "8"});
    const ChildResult r = run(args);
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ(c.expected, registeredEngine()) << engineJournal();
  }
}

TEST_F(HostRun, RegistryPathOfTheExpandableKindIsExpanded) {
  programFiles_ = root() + "/pf";
  placeEngine(root() + "/pf/expanded", "expanded");
  // An expandable value; "%ProgramFiles%" is filled from the child's environment.
  seed("SOFTWARE\\Tarnwell\\Vexlor Run-Time\\19.0", "Path", reg::Type::kExpandSz, "%ProgramFiles%\\expanded");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("expanded", registeredEngine()) << engineJournal();
}

TEST_F(HostRun, OverlongRegistryPathIsCutAndTheSearchGoesOn) {
  // A folder name past the 260-byte buffer: the cut text names nothing.
  const std::string longFolder = root() + "/" + std::string(250, 'x');
  placeEngine(longFolder, "overlong");
  seed("SOFTWARE\\Tarnwell\\Vexlor Run-Time\\19.0", "Path", reg::Type::kSz, longFolder);
  programFiles_ = root() + "/pf";
  placeEngine(root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFilesVariable", registeredEngine()) << engineJournal();
}

TEST_F(HostRun, UnexpandedVariableSkipsItsFolder) {
  // ProgramFiles is not set: "%ProgramFiles%\..." stays as it is and names no folder.
  placeEngine(root() + "/pfdir/" + kEngineFolderUnderProgramFiles, "programFilesDir");
  seed("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", reg::Type::kSz, root() + "/pfdir");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFilesDir", registeredEngine()) << engineJournal();
}

TEST_F(HostRun, ProgramThatIsTheEngineIsUsedWhenItsVersionMatches) {
  placeEngine(programFolder(), "programFolder");
  programIsEngine("tag=program\nslot4=from the program\nslot10=3\n");
  ChildResult r = runShell({"SoftwareName", "32"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("program", registeredEngine()) << engineJournal();
  EXPECT_NE(std::string::npos, r.out.find("buffer=from the program\\0")) << r.out;

  // Removes the first run's journal, so registeredEngine sees only the second run's lines.
  fs::remove(dir_.file("engine-journal"));
  // With version 18.0 the program is passed over, and the engine in the program folder registers.
  programIsEngine("tag=program\nversion=18.0\n");
  r = runShell({"SoftwareName", "32"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFolder", registeredEngine()) << engineJournal();
}

}  // namespace
