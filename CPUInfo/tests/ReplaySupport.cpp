/*
 * Test support for the processor information component. Fixtures are loaded from
 * CPUINFO_FIXTURE_DIR, parsed as CPUID replay text and installed as the replayed machine. SetUp
 * clears the captured reports and routes the component's reports into a file-wide list, which
 * reported and countReports search by substring. TearDown removes the callback and returns to the
 * real processor, so each test starts with no replay and no reports.
 */
#include "CPUInfo/tests/ReplaySupport.h"

#include "testing/support/TestSupport.h"

namespace cpuinfo_testing {
namespace {
std::vector<Report> gReports;

int32_t keep(uint32_t severity, char const *line) {
  gReports.push_back({severity, line});
  return 0;
}
}  // namespace

std::string fixturePath(const std::string &name) { return std::string(CPUINFO_FIXTURE_DIR) + "/" + name; }

cpuinfo_internal::CPUIDReplay loadFixture(const std::string &name) {
  cpuinfo_internal::CPUIDReplay machine;
  std::string error;
  std::string text = suite_testing::readFile(fixturePath(name));
  // These are EXPECT checks, not ASSERT checks: a missing or malformed fixture fails the test, but
  // the function still returns whatever was parsed.
  EXPECT_FALSE(text.empty()) << name;
  EXPECT_TRUE(cpuinfo_internal::ParseCPUIDReplay(text, &machine, &error)) << name << ": " << error;
  return machine;
}

void CPUInfoTest::SetUp() {
  gReports.clear();
  SetCPUInfoErrorReportCallback(keep);
  // Only the plain callback captures reports; the detailed callback is cleared.
  SetCPUInfoDetailedErrorReportCallback(nullptr);
}

void CPUInfoTest::TearDown() {
  SetCPUInfoErrorReportCallback(nullptr);
  cpuinfo_internal::InstallCPUIDReplay(nullptr);
}

void CPUInfoTest::replay(const std::string &name) {
  auto machine = loadFixture(name);
  cpuinfo_internal::InstallCPUIDReplay(&machine);
}

void CPUInfoTest::replay(const cpuinfo_internal::CPUIDReplay &machine) {
  cpuinfo_internal::InstallCPUIDReplay(&machine);
}

// A report matches when its severity is equal and its line contains text anywhere.
bool CPUInfoTest::reported(uint32_t severity, const std::string &text) const {
  for (auto const &r : gReports)
    if (r.severity == severity && r.line.find(text) != std::string::npos) return true;
  return false;
}

// Unlike reported, this counts every matching line whatever its severity.
int CPUInfoTest::countReports(const std::string &text) const {
  int n = 0;
  for (auto const &r : gReports)
    if (r.line.find(text) != std::string::npos) ++n;
  return n;
}

std::vector<Report> &CPUInfoTest::reports() { return gReports; }

}  // namespace cpuinfo_testing
