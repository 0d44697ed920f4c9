// The core runtime's operating-system and CPU information, and the atomic
// operations service that takes CX8 from the processor description.
//
// Each case runs in a process of its own, so the once-made objects are made
// under the overrides and the environment each case sets first. A recorded
// machine comes in through the environment (CPUINFO_CPUID_REPLAY), which only
// builds with test seams read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fundo/OpSystemInfo.h"
#include "fundo/debug/CPUInformation.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/services/Services.h"
#include "fundo/threads/ProtectedAtomic.h"
#include "oslayer/module.h"
#include "oslayer/osinfo.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestSeams.h"

namespace {

// Joins the fixture folder, which the build passes as CPUINFO_FIXTURE_DIR, with a fixture file
// name.
std::string fixture(const char *name) { return std::string(CPUINFO_FIXTURE_DIR) + "/" + name; }

TEST(OpSystemInfo, VersionAndProductTextFromTheVersionRecord) {
  // The override is a string of key=value pairs ending in semicolons. It must be set before
  // DefaultOpSystemInfo first runs, because that object is made once per process.
  ASSERT_TRUE(oslayer::osinfo::override("major=5;minor=1;build=2600;spmajor=3;spminor=1;sptext=Service Pack 3;"
                                        "productname=Windows XP Professional"));
  OpSystemInfo *os = DefaultOpSystemInfo();
  EXPECT_EQ(os, DefaultOpSystemInfo()) << "one object";
  EXPECT_EQ(os->GetOSType(), 3);
  EXPECT_EQ(os->GetOSName(), "Windows NT");
  EXPECT_EQ(os->GetMajorVersion(), 5);
  EXPECT_EQ(os->GetMinorVersion(), 1);
  EXPECT_EQ(os->GetBuildNumber(), 2600);
  EXPECT_EQ(os->GetVersionText(), "5.1");
  EXPECT_EQ(os->GetBuildText(), "2600");
  EXPECT_EQ(os->GetServicePackMajor(), 3);
  EXPECT_EQ(os->GetServicePackMinor(), 1);
  // The product text joins the product name and the service-pack text with one space.
  EXPECT_EQ(os->GetProductText(), "Windows XP Professional Service Pack 3");
  EXPECT_EQ(os->GetOSFlags(), kOSFlagNTFamily);
  // resetOverrides is only reached when no ASSERT above has ended the case early.
  oslayer::osinfo::resetOverrides();
}

TEST(OpSystemInfo, MissingOsReleaseLeavesABlankAndTheServicePack) {
  // The os-release file cannot be read and no product name is given. The product text is therefore
  // empty, one space, then the service-pack text, which is why it starts with a blank.
  oslayer::osinfo::setOsReleasePath("/nonexistent/os-release");
  ASSERT_TRUE(oslayer::osinfo::override("sptext=Service Pack 2;platform=1"));
  OpSystemInfo *os = DefaultOpSystemInfo();
  EXPECT_EQ(os->GetProductText(), " Service Pack 2");
  EXPECT_EQ(os->GetOSFlags(), 0u) << "not the NT family";
  oslayer::osinfo::resetOverrides();
  oslayer::osinfo::setOsReleasePath("");
}

TEST(OpSystemInfo, DefaultsOfThisSystem) {
  OpSystemInfo *os = DefaultOpSystemInfo();
  auto info = oslayer::osinfo::current();
  EXPECT_GE(os->GetMajorVersion(), 5) << "the stack decoder takes the symbol-library path";
  // With no service-pack text the product text still ends in the joining space. The version text
  // is major and minor joined by a dot.
  EXPECT_EQ(os->GetProductText(), info.productName + " ");
  EXPECT_EQ(os->GetVersionText(), std::to_string(info.major) + "." + std::to_string(info.minor));
  EXPECT_EQ(os->GetOSFlags(), kOSFlagNTFamily);
}

TEST(CPUInformation, DescribesThisMachine) {
  CPUInformation *cpu = DefaultCPUInformation();
  EXPECT_EQ(cpu, DefaultCPUInformation());
  // Architecture code 3 is expected, and it is named "X86".
  EXPECT_EQ(cpu->GetArchitecture(), 3);
  EXPECT_EQ(cpu->GetArchitectureName(), "X86");
  // The logical CPU count must equal the configured processors that sysconf reports, not only the
  // online ones.
  EXPECT_EQ(cpu->GetNumLogicalCPUs(), static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF)));
  ASSERT_NE(cpu->GetMachineInfo(), nullptr);
  CPUInfo *first = cpu->GetCPUInfo(kFirstListedCPU);
  ASSERT_NE(first, nullptr);
  // The core count is the package count times the cores per package of the first listed CPU.
  EXPECT_EQ(cpu->GetNumCores(), cpu->GetNumPackages() * first->GetCoresPerPackage());
  DebugStream stream(__FILE__, __LINE__, "", kDebugLevel0);
  cpu->Describe(stream);
  // Describe writes a single line naming the architecture and the logical CPU count.
  EXPECT_EQ(std::string(stream.Text()),
            "CPUArch: X86, NumLogicalCPUs: " + std::to_string(cpu->GetNumLogicalCPUs()));
}

TEST(CPUInformation, DescribesARecordedFourWayMachine) {
  // Skips unless the build reads test seams. The replay variable must then be set before
  // DefaultCPUInformation first runs, since that object reads the machine only once.
  SUITE_SKIP_WITHOUT_SEAMS("CPUINFO_CPUID_REPLAY");
  // The recorded development machine has eight; two hyper-threads make the point too.
  setenv("CPUINFO_CPUID_REPLAY", fixture("intel-p4-ht.txt").c_str(), 1);
  CPUInformation *cpu = DefaultCPUInformation();
  DebugStream stream(__FILE__, __LINE__, "", kDebugLevel0);
  cpu->Describe(stream);
  EXPECT_STREQ(stream.Text(), "CPUArch: X86, NumLogicalCPUs: 2");
  EXPECT_EQ(cpu->GetNumPackages(), 1);
  EXPECT_EQ(cpu->GetNumCores(), 1);
  // Mask 0x3 has bits 0 and 1 set, one for each of the recorded machine's two logical CPUs.
  EXPECT_EQ(cpu->GetActiveProcessorMask(), 0x3u);
  unsetenv("CPUINFO_CPUID_REPLAY");
}

// Known codes map to names. 11 and -1 fall outside the name table and both give "<unknown value>".
TEST(CPUInformation, ArchitectureNames) {
  EXPECT_STREQ(CPUArchitectureName(0), "InvalidCPU");
  EXPECT_STREQ(CPUArchitectureName(9), "x64");
  EXPECT_STREQ(CPUArchitectureName(10), "PIC");
  EXPECT_STREQ(CPUArchitectureName(11), "<unknown value>");
  EXPECT_STREQ(CPUArchitectureName(-1), "<unknown value>");
}

TEST(CPUInformation, ReportsBecomeDebugMessagesOfTheirSeverity) {
  // The information object is made first so that its report hook is in place before the capture
  // starts.
  DefaultCPUInformation();
  DebugCapture capture;
  // Arguments are: whether to suppress, file, line, severity, text and path. Severity 2 becomes a
  // level-2 message, severity 7 a level-0 message, and a suppressed report writes nothing. Each
  // message has the form "file(line): text".
  ReportCPUInfoError(false, "Probe.cpp", 12, 2, "an error", "CPUInfo/Probe.cpp");
  ReportCPUInfoError(false, "Probe.cpp", 13, 7, "out of range", "CPUInfo/Probe.cpp");
  ReportCPUInfoError(true, "Probe.cpp", 14, 2, "suppressed", "CPUInfo/Probe.cpp");
  EXPECT_TRUE(capture.Contains(2, "Probe.cpp(12): an error"));
  EXPECT_TRUE(capture.Contains(0, "Probe.cpp(13): out of range"));
  EXPECT_FALSE(capture.Contains(2, "suppressed"));
}

TEST(CPUInformationDeathTest, FatalMisuseEndsTheProcess) {
  // The threadsafe style runs the child as a fresh execution of the test binary. Severity 4 must
  // end that child with exit code 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DefaultCPUInformation();
        ReportCPUInfoError(false, "CPUIDAccess.cpp", 1, 4,
                           "Attempting to install NULL signal handler or handler for unsupported opcode.",
                           "CPUInfo/CPUIDAccess.cpp");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(CPUInformation, ALoadedProbeModuleTakesTheDetailedHook) {
  // The probe library comes from the folder the build passes as CPUPROBE_FIXTURE_DIR and exports
  // cpuprobe_report.
  void *probe = oslayer::module::load(std::string(CPUPROBE_FIXTURE_DIR) + "/libcpuprobe.so");
  ASSERT_NE(probe, nullptr);
  DefaultCPUInformation();
  using Report = int (*)(uint32_t, char const *);
  auto report = reinterpret_cast<Report>(oslayer::module::symbol(probe, "cpuprobe_report"));
  ASSERT_NE(report, nullptr);
  DebugCapture capture;
  // Once the probe holds the detailed hook, its reports carry the probe's own file and line, and a
  // return of 1 confirms it received the hook.
  EXPECT_EQ(report(3, "from the probe"), 1) << "the probe received the hook";
  bool seen = false;
  for (auto const &m : capture.Messages())
    if (m.level == 3 && m.text == "from the probe") {
      seen = true;
      EXPECT_EQ(m.file, "probe.cpp");
      EXPECT_EQ(m.line, 42);
    }
  EXPECT_TRUE(seen);
  // While the probe holds the hook, ReportCPUInfoError no longer reaches the debug messages.
  ReportCPUInfoError(false, "Probe.cpp", 12, 2, "not routed", "CPUInfo/Probe.cpp");
  EXPECT_FALSE(capture.Contains(2, "not routed")) << "the simple hook was removed";
  oslayer::module::unload(probe);
}

TEST(ProtectedAtomic, CX8IsRecordedFromTheFirstListedProcessor) {
  SUITE_SKIP_WITHOUT_SEAMS("CPUINFO_CPUID_REPLAY");
  setenv("CPUINFO_CPUID_REPLAY", fixture("intel-pentium-no-cx8.txt").c_str(), 1);
  // Starting the atomic operations service reads CX8 from the first listed processor. The replayed
  // processor lacks it, so the flag ends up false.
  IServiceObject *service = ProtectedAtomicOperationsService();
  ASSERT_EQ(service->Start(), 0);
  EXPECT_FALSE(ProtectedAtomicHasCX8());
  EXPECT_STREQ(DefaultCPUInformation()->GetCPUInfo(kFirstListedCPU)->GetName(),
               "Intel(R) Pentium(R) CPU 75-200MHz");
  EXPECT_EQ(service->Stop(), 0);
  unsetenv("CPUINFO_CPUID_REPLAY");
}

}  // namespace
