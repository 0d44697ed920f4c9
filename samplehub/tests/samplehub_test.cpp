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
#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"

// run() walks environ to copy the parent's environment into the child's, leaving out the entries
// it filters.
extern char **environ;

namespace {

namespace fs = std::filesystem;
namespace reg = oslayer::reg;
using suite_testing::builtProgram;
using suite_testing::ChildResult;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Folder below a program-files root where the program-files sources expect the engine. The
// variable case and the registry case share it, so they differ only in the root they name.
constexpr const char *kEngineFolderUnderProgramFiles = "Tarnwell/Shared/Vexlor Run-Time/19.0";

// Splits text at '\n' into lines without the break. Empty text gives no lines, and a trailing
// break adds no empty last line, because getline stops at end of input.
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
    // This is a plain substring match, so callers pad names with spaces (" CallVIFromDll ") to
    // keep longer names such as ReleaseEntryPointECForDLL from matching.
    if (line.find(what) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Each test gets a fresh TempDir holding its own program folder (app/bin), a copy of the built
// loader, a registry file, and the journals and answer script the child reads and writes. Fields
// are public so the layout lambdas below can set programFiles_.
class HostRun : public ::testing::Test {
 public:
  void SetUp() override {
    // The program folder is itself an engine source and holds loader.ini, so each test needs a
    // private one.
    fs::create_directories(programFolder());
    // The copy is made without overwrite, so it fails if the loader is already there. That is why
    // UnusableSourcesAreSkipped removes the whole root before calling SetUp again.
    fs::copy_file(builtProgram("hubloader"), loader());
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    // Reset after pointing OSLAYER_REGISTRY at this test's file, so that values written by seed()
    // go there.
    reg::resetStore();
  }
  void TearDown() override {
    // Reset before the variable is removed, mirroring SetUp in reverse.
    reg::resetStore();
    ::unsetenv("OSLAYER_REGISTRY");
  }

  std::string root() const { return dir_.path(); }
  std::string programFolder() const { return dir_.file("app/bin"); }
  std::string loader() const { return programFolder() + "/loader"; }
  // The shell library is taken from the build tree; runShell() passes it to the loader as its
  // first argument.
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
  // The tag is the first word of every journal line this engine writes, which registeredEngine()
  // reads back. `more` follows the tag line and must end in its own line break.
  std::string placeEngine(const std::string &folder, const std::string &tag, const std::string &more = "") {
    return place("libvxrt.so", folder, "libvxrt.so", "tag=" + tag + "\n" + more);
  }
  // The manager's settings name the engine it loads. An empty engine name gives a manager that
  // loads none, as in UnusableSourcesAreSkipped.
  std::string placeManager(const std::string &folder, const std::string &engine) {
    return place("libVODAROdovavaVuzezaz.so", folder, "libVODAROdovavaVuzezaz.so",
                 "engine=" + engine + "\n");
  }
  // Makes the program a host with the engine inside it.
  void programIsEngine(const std::string &settings) {
    // Swaps in the variant of the loader that is an engine itself; its settings go beside it as
    // loader.script.
    fs::copy_file(builtProgram("hubloader_engine"), loader(), fs::copy_options::overwrite_existing);
    writeFile(loader() + ".script", settings);
  }

  // Writes a string value under the LocalMachine hive, creating the key path if needed. A failed
  // ASSERT here ends only this helper, not the calling test.
  void seed(const std::string &keyPath, const char *name, uint32_t type, const std::string &text) {
    reg::Key key = nullptr;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), keyPath.c_str(), 0, reg::Access::kAllAccess,
                                 &key, nullptr));
    // The size counts the terminating NUL, so the stored value is text.size() + 1 bytes.
    ASSERT_EQ(0u, reg::setValue(key, name, type, reinterpret_cast<const uint8_t *>(text.c_str()),
                                static_cast<uint32_t>(text.size() + 1)));
    ASSERT_EQ(0u, reg::closeKey(key));
  }

  // One answer per line for the message boxes the child shows, read through OSLAYER_UI_SCRIPT.
  void answer(const std::string &script) { writeFile(dir_.file("ui-script"), script); }

  // Runs the host; our environment minus locale and the stand-ins' settings, plus the case's.
  ChildResult run(std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      // The name is the text before the first '='. An entry without '=' makes find() return npos,
      // so the whole entry counts as the name.
      const std::string name = entry.substr(0, entry.find('='));
      // rfind(prefix, 0) == 0 is a prefix test. Dropping these keeps the parent's locale,
      // ProgramFiles and any registry or journal settings from reaching the child; the case's own
      // values are added below.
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
    // LC_* and LANGUAGE were dropped above, so LANG alone picks the child's language.
    env.push_back("LANG=" + locale_);
    // With programFiles_ left empty the child gets no ProgramFiles at all, so the program-files
    // variable source finds nothing.
    if (!programFiles_.empty()) env.push_back("ProgramFiles=" + programFiles_);
    // The child's argv[0] is "loader"; the caller's arguments follow it.
    args.insert(args.begin(), "loader");
    reg::resetStore();
    // Runs the copied loader with exactly this environment and returns its exit code and captured
    // output.
    return suite_testing::runProgram(loader(), args, &env);
  }
  ChildResult runShell(const std::vector<std::string> &commands) {
    // The shell path comes first so the loader loads it, then the commands it runs against the
    // shell's exports.
    std::vector<std::string> args{shell()};
    args.insert(args.end(), commands.begin(), commands.end());
    return run(args);
  }

  std::string engineJournal() const { return readFile(dir_.file("engine-journal")); }
  // The message boxes shown, from the journal that OSLAYER_UI_JOURNAL names:
  // only builds with test seams write it, so only they can check the boxes.
  std::vector<std::string> boxes() const { return lines(readFile(dir_.file("ui-journal"))); }
  // The tag of the engine that registered the program table, "" when none did.
  std::string registeredEngine() const {
    // Counts the registrations. Exactly one gives its tag: "programFolder InitVXClient kind=1 ..."
    // yields "programFolder". None gives "", and two or more give "several", which no case
    // expects.
    const auto registered = linesWith(engineJournal(), " InitVXClient ");
    if (registered.size() != 1) return registered.empty() ? "" : "several";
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
  // tag is both the engine tag this source's case expects to register and the suffix of that
  // case's test name.
  const char *tag;
  // Lays this source's files out. Preload sources also append a "--preload <path>" pair to the
  // loader's arguments.
  void (*lay)(HostRun &, std::vector<std::string> &preload);
};

// The array order is the precedence under test: case k lays out entries k through the end and
// expects entry k to win, so reordering changes every expectation.
const Source kSources[] = {
    {"viaManager",
     [](HostRun &t, std::vector<std::string> &) {
       // A manager in the program folder that loads an engine placed outside every other source's
       // folder.
       t.placeManager(t.programFolder(), t.placeEngine(t.root() + "/managed", "viaManager"));
     }},
    {"preloaded",
     [](HostRun &t, std::vector<std::string> &preload) {
       preload.insert(preload.end(), {"--preload", t.placeEngine(t.root() + "/preloaded", "preloaded")});
     }},
    {"preloadedFullFeatured",
     [](HostRun &t, std::vector<std::string> &preload) {
       // A differently named library, which still counts as a preloaded engine.
       preload.insert(preload.end(), {"--preload", t.place("libvxffrt.so", t.root() + "/preloaded-ff", "libvxffrt.so",
                                                            "tag=preloadedFullFeatured\n")});
     }},
    {"ini",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/ini", "ini");
       // The [Other] section also has a DLLPath; only the key in [VXRT] may be used.
       writeFile(t.programFolder() + "/loader.ini",
                 "[Other]\nDLLPath=/nowhere\n[VXRT]\nDLLPath=" + t.root() + "/ini\n");
     }},
    {"programFolder",
     [](HostRun &t, std::vector<std::string> &) { t.placeEngine(t.programFolder(), "programFolder"); }},
    {"registryPath",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/registry", "registryPath");
       // A plain string value under the versioned key, naming the folder that holds the engine.
       t.seed("SOFTWARE\\Tarnwell\\Vexlor Run-Time\\19.0", "Path", reg::Type::kSz, t.root() + "/registry");
     }},
    {"programFilesVariable",
     [](HostRun &t, std::vector<std::string> &) {
       // Makes run() pass ProgramFiles to the child, pointing at this root.
       t.programFiles_ = t.root() + "/pf";
       t.placeEngine(t.root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
     }},
    {"programFilesDir",
     [](HostRun &t, std::vector<std::string> &) {
       t.placeEngine(t.root() + "/pfdir/" + kEngineFolderUnderProgramFiles, "programFilesDir");
       // A root distinct from the variable case's /pf, so the two program-files sources never find
       // each other's engine.
       t.seed("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", reg::Type::kSz,
              t.root() + "/pfdir");
     }},
};
constexpr size_t kSourceCount = sizeof kSources / sizeof kSources[0];

// The parameter is an index into kSources.
class EngineSources : public HostRun, public ::testing::WithParamInterface<size_t> {};

TEST_P(EngineSources, EachSourceWinsOverAllLaterOnes) {
  std::vector<std::string> preload;
  // For example, index 5 (registryPath) also lays out programFilesVariable and programFilesDir,
  // and registryPath must still be the one registered. Indexes 0 and 1 lay both preloaded engines,
  // giving two --preload pairs.
  for (size_t k = GetParam(); k < kSourceCount; ++k) kSources[k].lay(*this, preload);
  std::vector<std::string> args = preload;
  // Calls the SoftwareName export with a buffer length of 8.
  args.insert(args.end(), {shell(), "SoftwareName", "8"});
  const ChildResult r = run(args);
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(kSources[GetParam()].tag, registeredEngine()) << engineJournal();
  // A load that finds an engine shows no message box.
  EXPECT_TRUE(boxes().empty());
}

// Range excludes its end, giving one case per source, named by its tag.
INSTANTIATE_TEST_SUITE_P(InOrder, EngineSources, ::testing::Range<size_t>(0, kSourceCount),
                         [](const ::testing::TestParamInfo<size_t> &param) { return std::string(kSources[param.param].tag); });


// The manager is found by rules of its own; whichever finds it, the engine
// it loads is the one registered.
struct ManagerPlace {
  const char *name;
  // Lays the manager out in this place and tells it to load `engine`.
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
       // The spaces around '=' check that the key and the folder are still read.
       writeFile(t.programFolder() + "/loader.ini", "[QORVXRTEManager]\nDLLPath = " + t.root() + "/mgr-ini\n");
     }},
    {"RegistryFolderWithVariables",
     [](HostRun &t, const std::string &engine) {
       t.programFiles_ = t.root() + "/pf";
       t.placeManager(t.root() + "/pf/Shared-by-registry", engine);
       // An expandable value; %ProgramFiles% is replaced with the value the child receives, giving
       // root()/pf/Shared-by-registry.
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
  // Every place hands its manager the same engine, tagged viaManager.
  GetParam().lay(*this, placeEngine(root() + "/managed", "viaManager"));
  // A competing engine at the program-files location. It must lose to the manager's engine
  // wherever the manager is found.
  placeEngine(root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("viaManager", registeredEngine()) << engineJournal();
  // The manager journals the request it received; exactly one request with these arguments is
  // expected.
  EXPECT_EQ(1u, linesWith(engineJournal(), "manager LoadExactRTE file=vxrt.dll version=19.0 flag=0").size())
      << engineJournal();
}

INSTANTIATE_TEST_SUITE_P(Rules, ManagerPlaces, ::testing::ValuesIn(kManagerPlaces),
                         [](const ::testing::TestParamInfo<ManagerPlace> &param) { return std::string(param.param.name); });

// Sources that are present but unusable are passed over.
TEST_F(HostRun, UnusableSourcesAreSkipped) {
  struct Case {
    const char *name;
    void (*lay)(HostRun &, std::vector<std::string> &preload);
    // expected is the tag that must register once the unusable source is passed over.
    const char *expected;
  } cases[] = {
      {"manager without its entry",
       [](HostRun &t, std::vector<std::string> &) {
         // The manager variant without its entry, copied under the usual manager file name with
         // empty settings.
         t.place("libVODAROdovavaVuzezaz_noentry.so", t.programFolder(), "libVODAROdovavaVuzezaz.so", "");
       },
       "programFolder"},
      {"manager that loads no engine",
       [](HostRun &t, std::vector<std::string> &) { t.placeManager(t.programFolder(), ""); }, "programFolder"},
      {"loaded engine of another version",
       [](HostRun &t, std::vector<std::string> &preload) {
         // Assigned rather than appended: this is the only preload. The engine reports version
         // 18.0 instead of the wanted one.
         preload = {"--preload", t.placeEngine(t.root() + "/old", "old", "version=18.0\n")};
       },
       "programFolder"},
      {"ini key naming a folder without the engine",
       [](HostRun &t, std::vector<std::string> &) {
         // The folder is never created, so the key names a missing folder.
         writeFile(t.programFolder() + "/loader.ini", "[VXRT]\nDLLPath=" + t.root() + "/empty\n");
       },
       "programFolder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case afresh: TearDown, remove the whole root, then SetUp recreates app/bin,
    // copies the loader again and resets the registry, so no file from an earlier case survives.
    TearDown();
    fs::remove_all(root());
    SetUp();
    std::vector<std::string> preload;
    c.lay(*this, preload);
    // Every case falls back to this engine in the program folder.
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
  // The expandable value resolves to root()/pf/expanded only if %ProgramFiles% is replaced with
  // the child's ProgramFiles.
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
  // The source that must win once the cut registry path finds nothing.
  placeEngine(root() + "/pf/" + kEngineFolderUnderProgramFiles, "programFilesVariable");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFilesVariable", registeredEngine()) << engineJournal();
}

TEST_F(HostRun, FoldersThatAreNoFullPathsArePassedOver) {
  // Seen from the host's working folder, an unexpanded "%ProgramFiles%\..."
  // and a relative INI folder both name an engine; neither is taken.
  const fs::path before = fs::current_path();
  // With the working folder at root(), both the literal "%ProgramFiles%/..." and "relative"
  // resolve to planted engines. The folder is restored right after the run, before any check.
  fs::current_path(root());
  // A folder literally named "%ProgramFiles%", matching the unexpanded text read as a relative
  // path.
  placeEngine(root() + "/%ProgramFiles%/Tarnwell/Shared/Vexlor Run-Time/19.0", "unexpanded");
  placeEngine(root() + "/relative", "relative");
  writeFile(programFolder() + "/loader.ini", "[VXRT]\nDLLPath=relative\n");
  placeEngine(root() + "/pfdir/" + kEngineFolderUnderProgramFiles, "programFilesDir");
  // The only source below that names a full path.
  seed("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", reg::Type::kSz, root() + "/pfdir");
  const ChildResult r = runShell({"SoftwareName", "8"});
  fs::current_path(before);
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFilesDir", registeredEngine()) << engineJournal();
  EXPECT_TRUE(boxes().empty());
}

TEST_F(HostRun, ProgramThatIsTheEngineIsUsedWhenItsVersionMatches) {
  placeEngine(programFolder(), "programFolder");
  // The program's settings set its tag, the text on output slot 4 and the result on slot 10.
  programIsEngine("tag=program\nslot4=from the program\nslot10=3\n");
  ChildResult r = runShell({"SoftwareName", "32"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("program", registeredEngine()) << engineJournal();
  // With a 32-byte buffer the program's text arrives whole, followed by its NUL.
  EXPECT_NE(std::string::npos, r.out.find("buffer=from the program\\0")) << r.out;

  // Cleared so that the second run's registration is counted alone.
  fs::remove(dir_.file("engine-journal"));
  // The same program reporting version 18.0 is not used, so the program-folder engine registers
  // instead.
  programIsEngine("tag=program\nversion=18.0\n");
  r = runShell({"SoftwareName", "32"});
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("programFolder", registeredEngine()) << engineJournal();
}

// ---------------------------------------------------------------------------
// Forwarding.

constexpr const char *kOutputs = "slot4=Hello World\nslot6=/srv/examples\nslot10=42\n";

// Each export, with its arguments as the host passes them: what the program
// saw on its input terminals and what the host got back.
TEST_F(HostRun, ExportsReachTheirProgramAndReturnItsOutputs) {
  // In the buffers the host prints, '#' marks a byte not written, over the length plus 4. For
  // example, length 6 gives "Hello\0####": five characters and a NUL fill the 6 bytes, and the 4
  // bytes past the end stay '#'.
  placeEngine(programFolder(), "engine", kOutputs);
  struct Case {
    std::vector<std::string> command;
    const char *seen;     // the CallVIFromDll line's inputs
    const char *printed;  // the host's line
  } cases[] = {
      {{"SoftwareName", "16"}, "program=0 client=1001 slot5=16/w0", "SoftwareName buffer=Hello World\\0######## result=42"},
      {{"SoftwareName", "6"}, "program=0 client=1001 slot5=6/w0", "SoftwareName buffer=Hello\\0#### result=42"},
      {{"SoftwareName", "1"}, "slot5=1/w0", "SoftwareName buffer=\\0#### result=42"},
      {{"SoftwareName", "0"}, "slot5=0/w0", "SoftwareName buffer=#### result=42"},
      {{"SoftwareName", "-3"}, "slot5=-3/w0", "SoftwareName buffer=#### result=42"},
      {{"SoftwareName", "16", "null"}, "slot5=16/w0", "SoftwareName buffer=null result=42"},
      {{"SoftwareName", "16", "buf", "null"}, "slot5=16/w0", "SoftwareName buffer=Hello World\\0######## result=null"},
      {{"ExamplesPath", "64"}, "program=2 client=1001 slot5=64/w0", "ExamplesPath buffer=/srv/examples\\0"},
      {{"ExampleDescription", "Sine wave", "8"}, "program=3 client=1001 slot0=\"Sine wave\"/w0",
       "ExampleDescription buffer=/srv/ex\\0#### result=42"},
      {{"ExamplesPathsMultiple", "64"}, "program=4 client=1001 slot5=64/w0", "ExamplesPathsMultiple buffer=/srv/examples\\0"},
      {{"WebExamplesPath", "12"}, "program=5 client=1001 slot5=12/w0", "WebExamplesPath buffer=Hello World\\0#### result=42"},
      {{"LaunchExample", "first.vi", "second"}, "program=1 client=1001 slot0=\"first.vi\"/w0 slot5=\"second\"/w0",
       "LaunchExample result=42"},
      {{"LaunchExample", "@null", "@null"}, "program=1 client=1001 slot0=\"\"/w0 slot5=\"\"/w0", "LaunchExample result=42"},
      {{"LaunchExample", "a", "b", "null"}, "slot0=\"a\"/w0 slot5=\"b\"/w0", "LaunchExample result=null"},
      {{"LaunchExampleWithBasePaths", "x.vi", "@null", "/base"},
       "program=6 client=1001 slot0=\"x.vi\"/w0 slot5=\"\"/w0 slot7=\"/base\"/w0", "LaunchExampleWithBasePaths result=42"},
  };
  for (const auto &c : cases) {
    // Each case is traced by the export's name and its first argument.
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    // Cleared so each case's journal holds only its own calls.
    fs::remove(dir_.file("engine-journal"));
    const ChildResult r = runShell(c.command);
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.printed)) << r.out;
    const auto calls = linesWith(engineJournal(), " CallVIFromDll ");
    ASSERT_EQ(1u, calls.size()) << engineJournal();
    EXPECT_NE(std::string::npos, calls[0].find(c.seen)) << calls[0];
    // Each export call reserves a data space and releases it once.
    EXPECT_EQ(1u, linesWith(engineJournal(), " ReleaseEPDS ").size()) << engineJournal();
  }
}

TEST_F(HostRun, StringInputsReuseTheTerminalsHandle) {
  // presetInputs=1 gives the input terminals handles of their own. The shell then resizes them
  // instead of allocating new ones.
  placeEngine(programFolder(), "engine", std::string(kOutputs) + "presetInputs=1\n");
  const ChildResult r = runShell({"LaunchExample", "longer text", "@null"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  const std::string journal = engineJournal();
  EXPECT_TRUE(linesWith(journal, " DSNewHClr ").empty()) << journal;
  // Each size is the text's byte count plus 4: "longer text" is 11 bytes, giving 15, and the empty
  // text gives 4.
  EXPECT_EQ(1u, linesWith(journal, "DSSetHandleSize 15").size()) << journal;
  EXPECT_EQ(1u, linesWith(journal, "DSSetHandleSize 4").size()) << journal;
  EXPECT_EQ(1u, linesWith(journal, "slot0=\"longer text\"/w0 slot5=\"\"/w0").size()) << journal;
}

TEST_F(HostRun, StringInputWithoutAHandleLeavesTheTerminalAndTheProgramStillRuns) {
  // DSNewHClr=null makes every handle allocation return null.
  placeEngine(programFolder(), "engine", std::string(kOutputs) + "DSNewHClr=null\n");
  const ChildResult r = runShell({"LaunchExample", "abc", "def"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("LaunchExample result=42")) << r.out;
  const std::string journal = engineJournal();
  // With no handle nothing is copied, and both terminals stay null, yet the call still runs and
  // its result returns.
  EXPECT_TRUE(linesWith(journal, " MoveBlock ").empty()) << journal;
  EXPECT_EQ(1u, linesWith(journal, "slot0=null/w0 slot5=null/w0").size()) << journal;
}

TEST_F(HostRun, OutputStringWithoutAHandleGivesAnEmptyText) {
  // Slot 6 is never set, so ExamplesPath's output string has no handle.
  placeEngine(programFolder(), "engine", "slot10=5\n");
  const ChildResult r = runShell({"ExamplesPath", "4"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  // Length 4 gives a lone NUL, then 3 unused bytes and 4 past the end as '#'; the result comes
  // from slot 10.
  EXPECT_NE(std::string::npos, r.out.find("ExamplesPath buffer=\\0####### result=5")) << r.out;
}

TEST_F(HostRun, FailedProgramLeavesBufferAndResultUntouched) {
  struct Case {
    const char *settings;
    // ran tells whether the failure comes after the program call or before it.
    bool ran;
  } cases[] = {{"ReserveEPDS=5\n", false}, {"CallVIFromDll=9\n", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove(dir_.file("engine-journal"));
    placeEngine(programFolder(), "engine", std::string(kOutputs) + c.settings);
    const ChildResult r = runShell({"SoftwareName", "8"});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    // In both cases the 8-byte buffer plus its 4 following bytes stays all '#', and the result
    // reads -7.
    EXPECT_NE(std::string::npos, r.out.find("SoftwareName buffer=############ result=-7")) << r.out;
    const std::string journal = engineJournal();
    EXPECT_EQ(c.ran ? 1u : 0u, linesWith(journal, " CallVIFromDll ").size()) << journal;
    EXPECT_EQ(c.ran ? 1u : 0u, linesWith(journal, " ReleaseEPDS ").size()) << journal;
  }
}

TEST_F(HostRun, PrivateExecutionRunsEachCallInAContextOfItsOwn) {
  struct Case {
    const char *settings;
    size_t releases;
  } cases[] = {{"", 2}, {"CreateEntryPointECForDLL=3\n", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove(dir_.file("engine-journal"));
    placeEngine(programFolder(), "engine", std::string(kOutputs) + c.settings);
    // "private 1" turns private execution on for the next two calls; after "private 0" the third
    // call runs without a context, so two contexts are created.
    const ChildResult r = runShell({"SoftwareName", "8", "private", "1", "SoftwareName", "8", "ExamplesPath", "8",
                                    "private", "0", "SoftwareName", "8"});
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    const std::string journal = engineJournal();
    EXPECT_EQ(2u, linesWith(journal, "CreateEntryPointECForDLL client=1001").size()) << journal;
    EXPECT_EQ(c.releases, linesWith(journal, " ReleaseEntryPointECForDLL").size()) << journal;
    // The context is created before the data space and released after it.
    const auto all = lines(journal);
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(" CreateEntryPointECForDLL ") != std::string::npos) {
        ASSERT_LT(i + 1, all.size());
        // Holds in both cases: even a failed creation is followed directly by the data-space
        // reservation.
        EXPECT_NE(std::string::npos, all[i + 1].find(" ReserveEPDS ")) << journal;
      }
      if (all[i].find(" ReleaseEntryPointECForDLL") != std::string::npos) {
        // A release is never the first line, because the journal opens with the engine's load
        // line.
        EXPECT_NE(std::string::npos, all[i - 1].find(" ReleaseEPDS ")) << journal;
      }
    }
  }
}

TEST_F(HostRun, StatusComesFromTheEngineWithOrWithoutTheModule) {
  // The engine reports status 7 with a text for the shell to pass on.
  const std::string engine = placeEngine(programFolder(), "engine", "WaitVXDLLReady=7\nWaitVXDLLReady.text=still starting\n");
  // Two status calls: a 64-byte text with the module asked for, then a 9-byte text without it.
  const ChildResult r = runShell({"status", "64", "module", "status", "9", "nomodule"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("status=7 text=\"still starting\" module=" + engine + "\n")) << r.out;
  // A 9-byte text holds 8 characters and its NUL, so "still starting" is cut to "still st".
  EXPECT_NE(std::string::npos, r.out.find("status=7 text=\"still st\" module=unasked\n")) << r.out;
  // Only the first call journals length=64.
  EXPECT_EQ(1u, linesWith(engineJournal(), "WaitVXDLLReady client=1001 length=64").size()) << engineJournal();
}

TEST_F(HostRun, RegistrationLivesFromAttachToDetach) {
  placeEngine(programFolder(), "engine", kOutputs);
  const ChildResult r = runShell({"SoftwareName", "8"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  // Order of the whole journal: load, registration, the call's lines, and unregistration last.
  const auto calls = lines(engineJournal());
  ASSERT_GE(calls.size(), 3u) << engineJournal();
  EXPECT_NE(std::string::npos, calls.front().find("engine loaded ")) << engineJournal();
  // count=8 covers the seven program names and the shell's own path as the eighth entry of names.
  EXPECT_NE(std::string::npos,
            calls[1].find("engine InitVXClient kind=1 count=8 reserved=0 names=SoftwareName.vi|LaunchExample.vi|"
                          "ExamplesPath.vi|ExampleDescription.vi|ExamplesPathsMultiple.vi|WebExamplesPath.vi|"
                          "LaunchExampleWithBasePaths.vi|" +
                          shell()))
      << engineJournal();
  // 1001 is the client number the engine handed out, which also appears in the call lines.
  EXPECT_EQ("engine UninitVXClient client=1001", calls.back());
}

// ---------------------------------------------------------------------------
// Ends of the process.

TEST_F(HostRun, EngineWithoutAnEntryEndsTheProcessAtFirstUse) {
  // The engine variant without the CallVIFromDll entry, under the usual engine file name.
  place("libvxrt_nocall.so", programFolder(), "libvxrt.so", "tag=engine\n");
  const ChildResult r = runShell({"status", "8", "nomodule", "SoftwareName", "8", "ExamplesPath", "8"});
  // The first program export ends the process, so ExamplesPath never runs.
  EXPECT_EQ(1, r.exitCode) << r.out << r.err;
  // Loading and the entries already bound worked; the program export did not return.
  EXPECT_NE(std::string::npos, r.out.find("load ok\nstatus=0")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("SoftwareName")) << r.out;
  // Skips the rest when the build has no test seams; the checks above run in every build.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_JOURNAL (the box shown; the end of the process was checked)");
  EXPECT_EQ((std::vector<std::string>{"messagebox caption=\"Fatal Error\" text=\"vexlor.lib could not locate "
                                      "\\\"CallVIFromDll\\\".\" flags=0x00002010 answer=IDOK"}),
            boxes());
}

TEST_F(HostRun, ShellUsedOutsideAnEngineProcessEndsIt) {
  // --no-attach loads the shell without attaching, and no engine is in the process.
  const ChildResult r = run({"--no-attach", shell(), "SoftwareName", "8"});
  EXPECT_EQ(1, r.exitCode) << r.out << r.err;
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_JOURNAL (the box shown; the end of the process was checked)");
  EXPECT_EQ((std::vector<std::string>{"messagebox caption=\"Fatal Error\" text=\"vexlor.lib was not called from a "
                                      "Vexlor process.\" flags=0x00002010 answer=IDOK"}),
            boxes());
}

TEST_F(HostRun, ShellWithoutAttachBindsToAnEngineInTheProcess) {
  // A loaded "vxrt.dll" of any version, else the program itself when it is an engine.
  const std::string engine = placeEngine(root() + "/loaded", "loaded", std::string(kOutputs) + "version=18.0\n");
  // The preloaded engine is used despite its version; client=0 because no registration took place.
  ChildResult r = run({"--preload", engine, "--no-attach", shell(), "SoftwareName", "16"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("buffer=Hello World\\0")) << r.out;
  // The count is exact because this journal holds only the first run's call.
  EXPECT_EQ(1u, linesWith(engineJournal(), "loaded CallVIFromDll program=0 client=0").size()) << engineJournal();

  // Now the program is an engine as well; with both present the call goes to the program. The
  // journal is kept, and the first run's lines carry the other tag.
  programIsEngine(std::string("tag=program\n") + kOutputs);
  r = run({"--preload", engine, "--no-attach", shell(), "SoftwareName", "16"});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(1u, linesWith(engineJournal(), "program CallVIFromDll program=0 client=0").size()) << engineJournal();
}

// ---------------------------------------------------------------------------
// Load errors, as the user sees them (journal texts: a line break reads "\n",
// a quote "\"", a backslash "\\").

constexpr const char *kAddress = "https://download.tarnwell.example/runtime/?dest=vxrte&version=19.0&platform=Win7_32&lang=";

struct Language {
  const char *locale;
  // Each field is compared byte for byte with the journal text, which escapes line breaks as "\n".
  const char *cannotLocate;  // message 2 up to the lead's first words
  const char *leadEnd;       // the end of message 11
  const char *copyAddress;   // message 13 before the address
  const char *code;
};

// The last two entries check the fallback: zh_TW and C read the English texts and address code.
const Language kLanguages[] = {
    {"en_US.UTF-8",
     "Unable to locate the Vexlor Run-Time Engine.\\n\\nsamplehub requires a version 2019 (or compatible) Vexlor "
     "Run-Time Engine.  To correct this problem, please contact the vendor of samplehub or download",
     "Do you want to visit tarnwell.example to download the Vexlor Run-Time Engine?",
     "Copy the following URL into a web browser:\\n\\n", "en"},
    {"de_DE.UTF-8",
     "Vexlor Runtime-Engine konnte nicht gefunden werden.\\n\\nsamplehub erfordert eine Vexlor Runtime-Engine der "
     "Version 2019 (oder damit kompatibel).  Wenden Sie sich an den Hersteller von samplehub,",
     "Möchten Sie tarnwell.example zum Herunterladen der Vexlor Run-Time Engine besuchen?",
     "Kopieren Sie die folgende URL in einen Webbrowser.\\n\\n", "de"},
    {"fr_FR.UTF-8",
     "Impossible de trouver le moteur d'exécution de Vexlor.\\n\\nsamplehub requiert une version 2019 (ou compatible) "
     "du moteur d'exécution de Vexlor. Pour corriger ce problème, contactez le vendeur de samplehub",
     "Voulez-vous visiter tarnwell.example pour le télécharger ?",
     "Veuillez copier l'URL suivante dans un navigateur web :\\n\\n", "fr"},
    {"ja_JP.UTF-8", "Vexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝが見つかりませんでした。\\n\\nsamplehub はﾊﾞｰｼﾞｮﾝ 2019 (または互換のﾊﾞｰｼﾞｮﾝの)",
     "\\n\\ntarnwell.exampleにｱｸｾｽしてVexlorﾗﾝﾀｲﾑｴﾝｼﾞﾝをﾀﾞｳﾝﾛｰﾄﾞしますか?",
     "以下のURLをウェブブラウザにコピーしてください。\\n\\n", "ja"},
    {"ko_KR.UTF-8", "Vexlor 런타임 엔진을 찾을 수 없습니다.\\n\\nsamplehub은  Vexlor 런타임 엔진 버전 2019(또는 이와 호환되는)",
     "Vexlor 런타임 엔진을 다운로드받기 위해 tarnwell.example을 방문하겠습니까?",
     "다음 URL을 웹 브라우저에 복사하십시오.\\n\\n", "ko"},
    {"zh_CN.UTF-8", "无法定位Vexlor运行引擎。\\n\\nsamplehub依赖于Vexlor运行引擎2019版（或兼容版本）。请联系samplehub的供应商",
     "是否访问tarnwell.example下载Vexlor运行引擎？", "复制下列URL至Web浏览器。\\n\\n", "zh-CN"},
    // Other Chinese forms and unknown locales read English.
    {"zh_TW.UTF-8", "Unable to locate the Vexlor Run-Time Engine.\\n\\nsamplehub requires",
     "to download the Vexlor Run-Time Engine?", "Copy the following URL into a web browser:\\n\\n", "en"},
    {"C", "Unable to locate the Vexlor Run-Time Engine.\\n\\nsamplehub requires",
     "to download the Vexlor Run-Time Engine?", "Copy the following URL into a web browser:\\n\\n", "en"},
};

class LoadErrorLanguages : public HostRun, public ::testing::WithParamInterface<Language> {};

TEST_P(LoadErrorLanguages, NoEngineOffersTheDownloadAddressInTheUsersLanguage) {
  const Language &language = GetParam();
  locale_ = language.locale;
  // Answering Yes to the first box brings a second box with the address.
  answer("IDYES\n");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(3, r.exitCode) << r.out << r.err;
  EXPECT_EQ("load failed error=1114\n", r.out);
  EXPECT_TRUE(engineJournal().empty());
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_JOURNAL (the boxes shown; the failed load was checked)");
  const auto shown = boxes();
  ASSERT_EQ(2u, shown.size()) << readFile(dir_.file("ui-journal"));
  // Only the start and the end of the first box are compared; the text between them is left
  // unchecked.
  const std::string head = std::string("messagebox caption=\"Vexlor\" text=\"") + language.cannotLocate;
  EXPECT_EQ(0u, shown[0].find(head)) << shown[0];
  const std::string tail = std::string(language.leadEnd) + "\" flags=0x00000013 answer=IDYES";
  ASSERT_GE(shown[0].size(), tail.size());
  EXPECT_EQ(tail, shown[0].substr(shown[0].size() - tail.size())) << shown[0];
  // The address ends in the language's code, for example "zh-CN" for zh_CN.
  const std::string address = std::string(kAddress) + language.code;
  EXPECT_NE(std::string::npos,
            shown[1].find(std::string("text=\"") + language.copyAddress + address + "\" flags=0x00000000 answer=IDOK"))
      << shown[1];
}

INSTANTIATE_TEST_SUITE_P(Locales, LoadErrorLanguages, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language> &param) {
                           std::string name = param.param.locale;
                           // Test names are the locale without its encoding, for example "en_US"
                           // or "C".
                           return name.substr(0, name.find('.'));
                         });

TEST_F(HostRun, DownloadAddressOnlyAfterYes) {
  // Without the script every box takes its default button, which is Yes.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_SCRIPT and OSLAYER_UI_JOURNAL (the answers No and Cancel, and the boxes shown)");
  // No and Cancel both end after the first box.
  for (const char *answered : {"IDNO\n", "IDCANCEL\n"}) {
    SCOPED_TRACE(answered);
    // Cleared so each answer's boxes are counted alone.
    fs::remove(dir_.file("ui-journal"));
    answer(answered);
    const ChildResult r = runShell({"SoftwareName", "8"});
    EXPECT_EQ(3, r.exitCode) << r.out << r.err;
    EXPECT_EQ(1u, boxes().size()) << readFile(dir_.file("ui-journal"));
  }
}

// The closing text used when the message offers no download.
constexpr const char *kLeadWithoutOffer =
    "samplehub requires a version 2019 (or compatible) Vexlor Run-Time Engine.  Please contact the vendor of "
    "samplehub to correct this problem.";

TEST_F(HostRun, EngineThatIsNoModuleShowsTheSystemError) {
  // A file that is not a loadable module, under the engine's file name in the program folder.
  writeFile(programFolder() + "/libvxrt.so", "MZ but not a module of this system\n");
  const ChildResult r = runShell({"SoftwareName", "8"});
  EXPECT_EQ(3, r.exitCode) << r.out << r.err;
  EXPECT_EQ("load failed error=1114\n", r.out);
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_JOURNAL (the box shown; the failed load was checked)");
  // One OK box with the system error and the path it tried, its separator escaped in the journal,
  // and no offer to download.
  EXPECT_EQ((std::vector<std::string>{"messagebox caption=\"Vexlor\" text=\"System error 193 while loading the Vexlor "
                                      "Run-Time Engine (" +
                                      programFolder() + "\\\\vxrt.dll).\\n\\n" + kLeadWithoutOffer +
                                      "\" flags=0x00000010 answer=IDOK"}),
            boxes());
}

TEST_F(HostRun, EngineRefusingRegistrationIsNotCompatible) {
  struct Case {
    // The first case has two sections: the first is used, and its value is cut to 19 characters. A
    // file whose only section is neither of the first case's two shows "unknown", as does no file
    // at all.
    const char *sidecar;  // the engine's version resource, "" for none
    const char *version;  // as the message shows it
  } cases[] = {
      {"[040904e4]\nProductVersion=19.0.0f1 build 123456789\n[040904b0]\nProductVersion=other\n", "19.0.0f1 build 1234"},
      {"[040904b0]\nProductVersion=18.5\n", "18.5"},
      {"[040704b0]\nProductVersion=18.5\n", "\\\"unknown\\\""},
      {"", "\\\"unknown\\\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sidecar);
    fs::remove(dir_.file("ui-journal"));
    fs::remove(dir_.file("engine-journal"));
    // InitVXClient=5 makes the engine refuse the registration.
    const std::string engine = placeEngine(programFolder(), "engine", "InitVXClient=5\n");
    // placeEngine overwrites the engine but not its sidecar, so a previous case's version file is
    // removed first.
    fs::remove(engine + ".version");
    if (*c.sidecar) writeFile(engine + ".version", c.sidecar);
    answer("IDCANCEL\n");
    const ChildResult r = runShell({"SoftwareName", "8"});
    EXPECT_EQ(3, r.exitCode) << r.out << r.err;
    EXPECT_EQ("load failed error=1114\n", r.out);
    // The refused attach is followed by the detach: the registration ends and the engine goes.
    const auto calls = lines(engineJournal());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("engine UninitVXClient client=1001", calls.back());
    // Without test seams, each case checks only the failed load and the detach.
    if (!suite_testing::kTestSeams) continue;
    const auto shown = boxes();
    ASSERT_EQ(1u, shown.size()) << readFile(dir_.file("ui-journal"));
    const std::string head = std::string("messagebox caption=\"Vexlor\" text=\"The version ") + c.version +
                             " Vexlor Run-Time Engine (" + engine +
                             ") is not compatible with samplehub.\\n\\nsamplehub requires a version 2019";
    EXPECT_EQ(0u, shown[0].find(head)) << shown[0];
    EXPECT_NE(std::string::npos, shown[0].find("\" flags=0x00000013 answer=IDCANCEL")) << shown[0];
  }
  // Marks the test as skipped in builds without seams, after all the non-box checks have run.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_SCRIPT and OSLAYER_UI_JOURNAL (the boxes shown; the refused registration was checked)");
}

}  // namespace
