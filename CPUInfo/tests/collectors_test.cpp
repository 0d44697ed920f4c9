// Every maker's collector and every hypervisor description on recorded
// machines: one fixture each, checked for what a user of the description
// reads.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Topology.h"
#include "CPUInfo/tests/ReplaySupport.h"

namespace {

namespace F = CPUFeature;
using cpuinfo_testing::CPUInfoTest;

// One cache or TLB record that `hasCache` compares field by field with what the collector built.
// In the table below, `entries` is size divided by line size (48 KB / 64 = 768), `ways` of -1 is
// full associativity and 0 is unknown.
struct Cache {
  int32_t role, level, type;
  uint64_t size;
  int32_t line, entries, ways;
};

// The hypervisor description a row expects: a `kHv...` vendor identifier plus the major and minor
// version that `HypervisorInfo` reports.
struct Hypervisor {
  uint32_t vendor;
  uint16_t major, minor;
};

// One recorded machine and what the first listed processor must show. Every flag in `present` must
// be set and none in `absent`. Each listed cache must be found, but the processor may list more.
struct MachineRecord {
  const char *fixture;
  const char *vendor;
  uint32_t family, model, stepping;
  const char *name;
  CPUFeatureFlags present;
  CPUFeatureFlags absent;
  std::vector<Cache> caches;  // each must be among the first processor's
  uint32_t coresPerPackage, threadsPerCore;
  std::optional<Hypervisor> hypervisor;
  const char *report;  // a report the collection makes, or null
};

// One-letter aliases keep the table rows below on one line each; `C`/`T` are roles and
// `D`/`I`/`U`/`TR` are cache types.
constexpr int32_t C = CPUCacheData::kRoleCache, T = CPUCacheData::kRoleTLB;
constexpr int32_t D = CPUCacheData::kTypeData, I = CPUCacheData::kTypeInstruction,
                  U = CPUCacheData::kTypeUnified, TR = CPUCacheData::kTypeTrace;
// Sizes are given as multiples of these so that a row reads like the machine's manual, e.g. `48 *
// KB` is 49152 bytes.
constexpr uint64_t KB = 1024, MB = 1024 * 1024;

// One row per fixture file. Names are compared with `EXPECT_STREQ`, so trailing spaces in a brand
// string, as in the EPYC row, are part of the expected value. A row with a zero line size, such as
// the Crusoe L2, expects zero entries. The VirtualBox row sets the hypervisor flag yet expects no
// description. The VLX row expects a description without the hypervisor flag.
std::vector<MachineRecord> machines() {
  return {
      {"intel-kvm-live.txt", "GenuineIntel", 6, 167, 1, "Intel(R) Xeon(R) Processor",
       F::kCX8 | F::kx64 | F::kSSE4_2 | F::kAVX2 | F::kHypervisor | F::kMC | F::kAVX512, F::kHT,
       {{C, 1, D, 48 * KB, 64, 768, 12}, {C, 2, U, 2 * MB, 64, 32768, 16}},
       8, 1, Hypervisor{kHvKVM, 0, 0}, nullptr},
      {"intel-p4-ht.txt", "GenuineIntel", 15, 2, 9, "Intel(R) Pentium(R) 4 CPU 2.80GHz",
       F::kCX8 | F::kMT | F::kHT | F::kSSE2 | F::kACPI, F::kMC | F::kx64,
       {{C, 1, D, 8 * KB, 64, 128, 4}, {C, 2, U, 256 * KB, 64, 4096, 8}, {C, 1, TR, 12 * KB, 1, 12288, 8}},
       1, 2, std::nullopt, nullptr},
      {"intel-pentium-no-cx8.txt", "GenuineIntel", 5, 2, 5, "Intel(R) Pentium(R) CPU 75-200MHz",
       F::kFPU, F::kCX8 | F::kMT, {}, 1, 1, std::nullopt, nullptr},
      {"intel-leafb-topology.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Pentium(R) III Xeon(R) CPU",
       F::kMT | F::kHT | F::kMC, F::None, {}, 4, 2, std::nullopt, nullptr},
      {"amd-zen2.txt", "AuthenticAMD", 23, 49, 0, "AMD EPYC 7B12 64-Core Processor                ",
       F::kCX8 | F::kx64 | F::kAVX2 | F::kSVM | F::kSSE4A | F::kMC | F::kVarSpeedCPU, F::kHT | F::k3DNow,
       {{C, 1, D, 32 * KB, 64, 512, 8}, {C, 2, U, 512 * KB, 64, 8192, 8}, {C, 3, U, 32 * MB, 64, 524288, 32},
        {T, 1, D, 0, 4096, 64, -1}},
       16, 1, std::nullopt, nullptr},
      {"amd-k6.txt", "AuthenticAMD", 5, 8, 12, "AMD K6(R)-2 Model 8 Processor", F::k3DNow | F::kCX8,
       F::kSSE, {{C, 1, D, 32 * KB, 32, 1024, 2}}, 1, 1, std::nullopt, nullptr},
      {"centaur-c3.txt", "CentaurHauls", 6, 9, 8, "VIA Nehemiah", F::kCX8 | F::kTM,
       F::kx64 | F::kSyscall | F::kRDTSCP | F::kMT | F::kPSE36 | F::kSSE4_1,
       {{C, 1, D, 64 * KB, 32, 2048, 4}, {C, 1, I, 64 * KB, 32, 2048, 4}, {C, 2, D, 64 * KB, 32, 2048, 4}},
       1, 1, std::nullopt, nullptr},
      {"cyrix-6x86l.txt", "CyrixInstead", 5, 2, 0, "Cyrix 6x86L", F::kCX8, F::None,
       {{C, 1, U, 16 * KB, 16, 1024, 4}}, 1, 1, std::nullopt, "Cyrix Unrecognized CPU Family:5 Model:2"},
      {"transmeta-crusoe.txt", "GenuineTMx86", 5, 4, 3, "Transmeta(tm) Crusoe(tm) Processor TM5800",
       F::kCX8, F::None, {{C, 1, D, 64 * KB, 32, 2048, 4}, {C, 2, U, 256 * KB, 0, 0, 4}}, 1, 1,
       std::nullopt, nullptr},
      {"nsc-geode.txt", "Geode by NSC", 5, 5, 2, "Geode(TM) Integrated Processor by National Semi",
       F::kCX8, F::None, {{C, 1, U, 16 * KB, 16, 1024, 4}}, 1, 1, std::nullopt, "NSC CPU F:5 M:5 S:2 unknown cache: 40"},
      {"umc-u5d.txt", "UMC UMC UMC ", 4, 1, 0, "UMC U5D (486DX)", F::kFPU, F::None,
       {{C, 1, D, 8 * KB, 16, 512, 2}}, 1, 1, std::nullopt, nullptr},
      {"nexgen-nx586.txt", "NexGenDriven", 5, 0, 0, "NexGen Nx586", F::None, F::kFPU,
       {{C, 1, I, 16 * KB, 32, 512, 4}, {C, 2, U, 256 * KB, 32, 8192, 0}}, 1, 1, std::nullopt, nullptr},
      {"rise-mp6.txt", "RiseRiseRise", 5, 8, 0, "Rise mP6 iDragon II (.25u)", F::kMMX, F::None,
       {{C, 2, U, 256 * KB, 32, 8192, 2}, {C, 1, D, 8 * KB, 16, 512, 2}}, 1, 1, std::nullopt, nullptr},
      {"sis-55x.txt", "SiS SiS SiS ", 5, 0, 5, "SiS 55x", F::kCMOV, F::None,
       {{C, 1, I, 8 * KB, 16, 512, 2}}, 1, 1, std::nullopt, nullptr},
      {"vortex86-dx.txt", "Vortex86 SoC", 5, 2, 2, "Vortex86DX / PDX-600", F::kFPU, F::None,
       {{C, 2, U, 256 * KB, 64, 4096, 0}}, 1, 1, std::nullopt, nullptr},
      {"unknown-vendor.txt", "< Unknown > ", 5, 2, 1, "ThisIsNotAny Family: 5 Model: 2 Stepping: 1 CPU",
       F::kFPU, F::None, {}, 1, 1, std::nullopt, "Unrecognized CPU vendor: ThisIsNotAny."},
      {"hv-hyperv.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz",
       F::kHypervisor, F::kVLX, {}, 1, 1, Hypervisor{kHvMicrosoft, 10, 0}, nullptr},
      {"hv-kvm-hyperv-interface.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz",
       F::kHypervisor, F::None, {}, 1, 1, Hypervisor{kHvKVM, 2, 6}, nullptr},
      {"hv-xen.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz",
       F::kHypervisor, F::None, {}, 1, 1, Hypervisor{kHvXen, 4, 11}, nullptr},
      {"hv-vmware.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz",
       F::kHypervisor, F::None, {}, 1, 1, Hypervisor{kHvVMware, 2, 0}, nullptr},
      {"hv-vlx.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz", F::kVLX,
       F::kHypervisor, {}, 1, 1, Hypervisor{kHvVLX, 2, 3}, nullptr},
      {"hv-virtualbox.txt", "GenuineIntel", 6, 58, 9, "Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz",
       F::kHypervisor, F::None, {}, 1, 1, std::nullopt, nullptr},
  };
}

// gtest calls this to print a failing parameter. Without it the struct would be dumped as raw
// bytes; with it only the fixture name appears.
void PrintTo(const MachineRecord &m, std::ostream *os) { *os << m.fixture; }

// Parameterized over `MachineRecord`; inherits the report hook and replay control from
// `CPUInfoTest`.
class RecordedMachine : public CPUInfoTest, public ::testing::WithParamInterface<MachineRecord> {};

// Walks the processor's caches by index until `GetCache` returns null. It succeeds on the first
// record whose seven fields all equal the wanted ones, so a near miss in any one field counts as
// absent.
bool hasCache(const CPUInfo &d, const Cache &want) {
  for (uint32_t n = 0; CPUCacheData const *c = d.GetCache(n); ++n)
    if (c->GetRole() == want.role && c->GetLevel() == want.level && c->GetType() == want.type &&
        c->GetSize() == want.size && c->GetEntrySize() == want.line &&
        c->GetNumEntries() == want.entries && c->GetAssociativity() == want.ways)
      return true;
  // No record matched, including when the processor lists no caches at all.
  return false;
}

// Builds the whole machine from the replayed fixture and checks the first listed processor against
// its row.
TEST_P(RecordedMachine, IsDescribedAsRecorded) {
  MachineRecord const &m = GetParam();
  // The replay must be installed before `CreateMachineInfo`, which reads CPUID while it builds the
  // description.
  replay(m.fixture);
  // The description is reference-counted, so the deleter calls `Release` rather than `delete`.
  std::unique_ptr<MachineInfo, void (*)(MachineInfo *)> machine(CreateMachineInfo(),
                                                                 [](MachineInfo *p) { p->Release(); });
  ASSERT_NE(machine, nullptr);
  // One `CPUInfo` per logical processor; a smaller count would mean some processor was skipped
  // during collection.
  EXPECT_EQ(machine->GetNumCPUInfos(), machine->GetNumLogicalProcessors()) << "every processor visited";
  CPUInfo *d = machine->GetCPUInfo(kFirstListedCPU);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->GetVendorString(), m.vendor);
  EXPECT_EQ(d->m_family, m.family);
  EXPECT_EQ(d->m_model, m.model);
  EXPECT_EQ(d->m_stepping, m.stepping);
  EXPECT_STREQ(d->GetName(), m.name);
  EXPECT_TRUE(d->GetFeatureFlags().Has(m.present));
  // Masking with `absent` must leave nothing: any stray bit makes the result differ from `None`.
  EXPECT_EQ(d->GetFeatureFlags() & m.absent, F::None);
  for (auto const &c : m.caches)
    EXPECT_TRUE(hasCache(*d, c)) << "level " << c.level << " type " << c.type << " size " << c.size;
  EXPECT_EQ(d->GetCoresPerPackage(), m.coresPerPackage);
  EXPECT_EQ(d->GetThreadsPerCore(), m.threadsPerCore);
  // `GetHypervisorInfo` returns null on bare metal, so this deleter checks before releasing,
  // unlike the one above.
  std::unique_ptr<HypervisorInfo, void (*)(HypervisorInfo *)> hv(d->GetHypervisorInfo(),
                                                                  [](HypervisorInfo *p) { if (p) p->Release(); });
  // A row with a hypervisor needs a description with exactly that vendor and version; a row
  // without one needs none at all.
  if (m.hypervisor) {
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->GetVendorID(), m.hypervisor->vendor);
    EXPECT_EQ(hv->GetMajorVersion(), m.hypervisor->major);
    EXPECT_EQ(hv->GetMinorVersion(), m.hypervisor->minor);
  } else {
    EXPECT_EQ(hv, nullptr);
  }
  if (m.report) {
    // At least once, not exactly once, because each logical processor is collected and may repeat
    // the same report.
    EXPECT_GE(countReports(m.report), 1) << m.report;
  }
  // Every fixture here records processors that should compare alike.
  EXPECT_TRUE(machine->AllProcessorsAlike());
}

// Instantiates one test per row; the lambda gives each a readable test name.
INSTANTIATE_TEST_SUITE_P(Fixtures, RecordedMachine, ::testing::ValuesIn(machines()),
                         [](const ::testing::TestParamInfo<MachineRecord> &param) {
                           std::string name = param.param.fixture;
                           // Drops the extension: "intel-kvm-live.txt" becomes "intel-kvm-live",
                           // and the loop then turns it into "intel_kvm_live".
                           name = name.substr(0, name.find('.'));
                           // gtest accepts only letters, digits and underscores in test names. The
                           // cast to `unsigned char` keeps `isalnum` defined for bytes above 127.
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Plain fixture for single scenarios that replay a fixture or a machine built in the test.
class Collectors : public CPUInfoTest {};

// Collects one processor directly, without a `MachineInfo`, and checks the interface fields only a
// Hyper-V description carries.
TEST_F(Collectors, HyperVDescriptionCarriesItsInterfaceSignature) {
  replay("hv-hyperv.txt");
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  HypervisorInfo *hv = d.GetHypervisorInfo();
  ASSERT_NE(hv, nullptr);
  // The signature must read the same as a number and as text; the text form is checked on the next
  // line.
  EXPECT_EQ(hv->GetInterfaceSignature(), 0x48762331u);
  EXPECT_STREQ(hv->GetInterfaceSignatureText(), "Hv#1");
  EXPECT_EQ(hv->GetStructureVersion(), 1u);
  // The raw pointer from `GetHypervisorInfo` is owned by the caller here, so it is released by
  // hand.
  hv->Release();
}

// The fixture records caches whose line size is 0, which would divide by zero if entries were
// computed as size / line size.
TEST_F(Collectors, ZeroLineSizesGiveNoEntriesInsteadOfADivisionByZero) {
  replay("amd-line-size-0.txt");
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  int caches = 0;
  for (uint32_t n = 0; CPUCacheData const *c = d.GetCache(n); ++n) {
    // TLB records are skipped; only the four caches carry the zero line size.
    if (c->GetRole() != CPUCacheData::kRoleCache) continue;
    ++caches;
    EXPECT_EQ(c->GetEntrySize(), 0);
    EXPECT_EQ(c->GetNumEntries(), 0);
    // The size survives even though the line size and entry count are zero.
    EXPECT_GT(c->GetSize(), 0u);
  }
  EXPECT_EQ(caches, 4);
}

// Without CPUID, `Collect` reports not-supported and still fills a family-4 default description
// and name.
TEST_F(Collectors, NoCPUIDGivesTheDefaultDescription) {
  replay("no-cpuid.txt");
  CPUInfo d;
  EXPECT_EQ(d.Collect(0), kCollectNotSupported);
  EXPECT_EQ(d.m_family, 4);
  EXPECT_STREQ(d.GetName(), "486-class CPU");
  EXPECT_TRUE(reported(kCPUReportInfo, "CPU information collection failed! Assuming minimal functionality."));
}

// Leaf 1 faults on this recording, yet collection succeeds and falls back to a 486 description.
TEST_F(Collectors, LeafOneFaultDescribesA486) {
  replay("intel-leaf1-fault.txt");
  CPUInfo d;
  EXPECT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(d.m_family, 4);
  EXPECT_EQ(d.m_model, 0);
  EXPECT_STREQ(d.GetName(), "Intel(R) 486DX CPU 25/33MHz");
  // A negative guard state is how the CPUID instruction guard shows it caught the fault.
  EXPECT_LT(InstructionGuardState(kGuardCPUID), 0);
}

// The second argument picks the hypervisor table (`true`) or the processor-maker table (`false`).
TEST_F(Collectors, VendorLookup) {
  // These two strings are matched to their makers, so a maker can have more than one signature.
  EXPECT_EQ(FindVendor("AMD ISBETTER", false)->id, kVendorAMD);
  EXPECT_EQ(FindVendor("TransmetaCPU", false)->id, kVendorTransmeta);
  const char kvm[12] = {'K', 'V', 'M', 'K', 'V', 'M', 'K', 'V', 'M', 0, 0, 0};
  EXPECT_EQ(FindVendor(kvm, true)->id, kHvKVM);
  // The signature must match all twelve bytes: one extra non-zero byte after the name turns a KVM
  // match into `kHvUnknown`.
  const char kvmJunk[12] = {'K', 'V', 'M', 'K', 'V', 'M', 'K', 'V', 'M', 'x', 0, 0};
  EXPECT_EQ(FindVendor(kvmJunk, true)->id, kHvUnknown);
  EXPECT_EQ(FindVendor("XenVMMXenVMM", true)->id, kHvXen) << "never the second Xen row";
  // `GetVendor` looks up by identifier, so the second Xen row is reachable only that way.
  EXPECT_EQ(GetVendor(kHvXen2, true)->id, kHvXen2);
  // An identifier outside the table falls back to the unknown row, whose string is checked here.
  EXPECT_STREQ(GetVendor(99, false)->string, "< Unknown > ");
}

// A leaf 0 answer of 0xFFFFFFFF and 200 identical leaf-4 subleaves must not make collection walk
// unbounded.
TEST_F(Collectors, ImplausibleHighestLeafIsBounded) {
  cpuinfo_internal::CPUIDReplay machine;
  machine.processors.resize(1);
  auto &leaves = machine.processors[0].leaves;
  leaves[{0, 0}] = {0xFFFFFFFFu, 0x756e6547, 0x6c65746e, 0x49656e69, false};
  // EBX bits 23:16 hold the logical processor count: 0xFE is 254.
  leaves[{1, 0}] = {0x306A9, 0x00FE0800, 0, 0x178BFBFF, false};  // 254 per package
  // EAX bits 4:0 give cache type 1 (data); leaf-4 enumeration stops only at type 0, so every
  // copied subleaf keeps it going.
  leaves[{4, 0}] = {0x00000121, 0x01C0003F, 0x3F, 0, false};     // type never 0
  for (uint32_t sub = 1; sub < 200; ++sub) leaves[{4, sub}] = leaves[{4, 0}];
  leaves[{0x80000000u, 0}] = {0xFFFFFFFFu, 0, 0, 0, false};
  replay(machine);
  CPUInfo d;
  EXPECT_EQ(d.Collect(0), kCollectOK);
  // The leaf-1 count of 254 is kept as the maximum logical processors per package.
  EXPECT_EQ(d.m_maxLogicalPerPackage, 254);
}

}  // namespace

namespace {

// One processor answering the given leaves; everything else answers 0.
cpuinfo_internal::CPUIDReplay oneProcessor(
    std::initializer_list<std::pair<std::pair<uint32_t, uint32_t>, cpuinfo_internal::CPUIDAnswer>> leaves) {
  // Leaves not listed are absent from the map and, per the comment above, answer 0.
  cpuinfo_internal::CPUIDReplay machine;
  machine.processors.resize(1);
  // A later entry with the same leaf and subleaf overwrites an earlier one.
  for (auto const &l : leaves) machine.processors[0].leaves[l.first] = l.second;
  return machine;
}

// Leaf 0 answers for the maker-specific tests: EAX is the highest standard leaf (4 and 7), and
// EBX, EDX and ECX hold the twelve-byte vendor identification.
constexpr cpuinfo_internal::CPUIDAnswer kIntel0{4, 0x756e6547, 0x6c65746e, 0x49656e69, false};
constexpr cpuinfo_internal::CPUIDAnswer kAMD0{7, 0x68747541, 0x444d4163, 0x69746e65, false};

// Leaf 1 EAX 0xF64 is family 15, model 6; 0xF24 is family 15, model 2. EAX's low byte 1 is
// CPUID(2)'s repeat count, and EDX's low byte carries descriptor 0x49.
TEST_F(Collectors, IntelDescriptor0x49IsAnL3OnlyOnTheFamily15Model6Xeon) {
  for (bool xeon : {true, false}) {
    replay(oneProcessor({{{0, 0}, kIntel0},
                         {{1, 0}, {xeon ? 0xF64u : 0xF24u, xeon ? 0x0Cu : 0x09u, 0, 0x078BFBFF, false}},
                         {{2, 0}, {0x00000001, 0, 0, 0x00000049, false}}}));
    CPUInfo d;
    ASSERT_EQ(d.Collect(0), kCollectOK);
    // The same descriptor is placed at level 3 on the model-6 processor and at level 2 otherwise,
    // with the same 4 MB 16-way geometry either way.
    CPUCacheData const *big = d.GetDataCache(xeon ? 3 : 2);
    ASSERT_NE(big, nullptr) << xeon;
    EXPECT_EQ(big->GetSize(), 4u * 1024 * 1024);
    EXPECT_EQ(big->GetAssociativity(), 16);
  }
}

TEST_F(Collectors, IntelLeafFourMergesIntoTheDescriptorsOrIsReported) {
  // CPUID(2): L1 data 32 KB 8-way (0x2C) and L2 256 KB 8-way (0x21).
  // CPUID(4): the same L1 data and an L3 of 8 MB that CPUID(2) does not list.
  auto machine = oneProcessor({{{0, 0}, kIntel0},
                               {{1, 0}, {0x206A7, 0x00000800, 0, 0x078BFBFF, false}},
                               {{2, 0}, {0x00000001, 0, 0, 0x00002C21, false}},
                               {{4, 0}, {0x00000121, 0x01C0003F, 0x3F, 0, false}},
                               {{4, 1}, {0x00000163, 0x03C0003F, 0x1FFF, 0x6, false}}});
  // Leaf 4 decodes as ways = EBX[31:22]+1, line = EBX[11:0]+1, sets = ECX+1. For subleaf 1 that
  // gives 16 × 64 × 8192 = 8 MB; for subleaf 0 it gives 8 × 64 × 64 = 32 KB.
  replay(machine);
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  CPUCacheData const *l1 = d.GetDataCache(1);
  ASSERT_NE(l1, nullptr);
  EXPECT_TRUE(l1->m_deterministic) << "merged with its leaf-4 record";
  // 64 is the leaf-4 set count (ECX 0x3F + 1), taken over by the merged L1 record.
  EXPECT_EQ(l1->m_setsOrLinesPerTag, 64);
  CPUCacheData const *l3 = d.GetDataCache(3);
  ASSERT_NE(l3, nullptr) << "placed from leaf 4";
  EXPECT_EQ(l3->GetSize(), 8u * 1024 * 1024);
  // 8 MB / 64-byte lines = 131072.
  EXPECT_EQ(l3->GetNumEntries(), 131072) << "appended as lines: size / line size";
  EXPECT_TRUE(reported(kCPUReportError, "Intel: CPUID(4) cache results did not all merge with CPUID(2)."));
  EXPECT_TRUE(reported(kCPUReportWarning, "CPUID(4) provided cache that CPUID(2) did not."));

  // A first CPUID(2) answer with repeat count 0 marks the enumeration as
  // unreliable: no mismatch messages.
  machine.processors[0].leaves[{2, 0}].eax = 0;
  // Reports from the first run are cleared so the counts below see only the second run. `d` is
  // reused, so `Collect` must rebuild its caches.
  reports().clear();
  replay(machine);
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(countReports("did not all merge"), 0);
  EXPECT_EQ(countReports("CPUID(4) provided cache that CPUID(2) did not."), 0);
  // The L3 still comes from leaf 4 even though no mismatch is reported.
  EXPECT_NE(d.GetDataCache(3), nullptr);

  // Descriptor 0xFF: the caches come from leaf 4 without messages.
  machine.processors[0].leaves[{2, 0}] = {0x00FF0001, 0, 0, 0, false};
  // The descriptor-0xFF case needs a clear log of its own, for the same reason as above.
  reports().clear();
  replay(machine);
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(countReports("did not all merge"), 0);
  EXPECT_NE(d.GetDataCache(1), nullptr);
  EXPECT_NE(d.GetDataCache(3), nullptr);
}

// Leaf 1 EAX 0x106C2 decodes to family 6, model 0xC, extended model 1, stepping 2. The highest
// extended leaf 0x80000004 makes the brand leaves readable; leaves 0x80000003 and 0x80000004
// answer 0.
TEST_F(Collectors, IntelAtomBrandStringQuirk) {
  // Extended family 0, family 6, extended model 1, model 12, type 0: the brand
  // string stays only when it names an Atom.
  auto machine = oneProcessor({{{0, 0}, kIntel0},
                               {{1, 0}, {0x106C2, 0, 0, 0x078BFBFF, false}},
                               {{0x80000000u, 0}, {0x80000004u, 0, 0, 0, false}},
                               {{0x80000002u, 0}, {0x65746E49, 0x2952286C, 0x55504320, 0, false}}});
  replay(machine);
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  // The brand string is replaced by the Atom name because it does not name an Atom.
  EXPECT_STREQ(d.GetName(), "Intel(R) Atom(TM) CPU") << "\"Intel(R) CPU\" names no Atom";
  // Only this leaf changes, so the quirk is decided by the brand text alone.
  machine.processors[0].leaves[{0x80000002u, 0}] = {0x65746E49, 0x2952286C, 0x6F744120, 0x0000006D, false};
  replay(machine);
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_STREQ(d.GetName(), "Intel(R) Atom");
}

// EDX bit 28 is cleared. Leaf 0x80000008 EAX 0x3027 would give 39 physical and 48 linear address
// bits, yet the collection keeps the reset topology and 32-bit widths.
TEST_F(Collectors, IntelWithoutMTKeepsTheResetTopology) {
  replay(oneProcessor({{{0, 0}, kIntel0},
                       {{1, 0}, {0x306A9, 0x00100800, 0, 0x078BFBFF & ~(1u << 28), false}},
                       {{0x80000000u, 0}, {0x80000008u, 0, 0, 0, false}},
                       {{0x80000008u, 0}, {0x3027, 0, 0, 0, false}}}));
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(d.GetCoresPerPackage(), 1);
  EXPECT_EQ(d.GetThreadsPerCore(), 1);
  EXPECT_EQ(d.m_physicalAddressBits, 32);
  EXPECT_EQ(d.m_linearAddressBits, 32);
}

// Leaf 1 EBX 0x05080800 gives APIC ID 5 (bits 31:24) and 8 logical processors (bits 23:16). Leaf
// 0x80000008 ECX 0x3007 gives core-ID size 3 (2^3 = 8) and a count of 7 + 1 = 8, so core 5 is in
// package 5 >> 3 = 0.
TEST_F(Collectors, AMDCoreCountingAndAssociativityCodes) {
  // APIC core-identifier size 3 without legacy core counting: 8 cores, 1 thread each.
  auto machine = oneProcessor({{{0, 0}, kAMD0},
                               {{1, 0}, {0x00800F12, 0x05080800, 0, 0x178BFBFF, false}},
                               {{0x80000000u, 0}, {0x80000008u, 0, 0, 0, false}},
                               {{0x80000001u, 0}, {0, 0, 0, 0, false}},
                               {{0x80000006u, 0}, {0, 0, 0x02007140, 0x00100000 | 0x4000 | 0x40, false}},
                               {{0x80000008u, 0}, {0x3030, 0, 0x3007, 0, false}}});
  replay(machine);
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(d.GetCoresPerPackage(), 8);
  EXPECT_EQ(d.GetMaxLogicalProcessorsPerPackage(), 8);
  EXPECT_EQ(d.GetThreadsPerCore(), 1);
  EXPECT_EQ(d.GetCoreID(), 5);
  EXPECT_EQ(d.GetPackageID(), 0);
  // Leaf 0x80000006 ECX 0x02007140 is a 512 KB L2 with 64-byte lines and associativity code 7.
  CPUCacheData const *l2 = d.GetDataCache(2);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->GetAssociativity(), -1) << "code 7 is no known setting";
  EXPECT_TRUE(reported(kCPUReportError, "AMD: Unrecognized cache associativity setting. Assuming FULL associativity."));
  CPUCacheData const *l3 = d.GetDataCache(3);
  ASSERT_NE(l3, nullptr);
  // EDX bits 31:18 count L3 size in 512 KB units: 0x00100000 >> 18 = 4, so 2 MB.
  EXPECT_EQ(l3->GetSize(), 2u * 1024 * 1024);
  EXPECT_EQ(l3->m_secondarySize, 2u * 1024 * 1024 + 512 * 1024);
  // The L3 is shared by all 8 cores of the package.
  EXPECT_TRUE(l3->IsShared());
  EXPECT_EQ(l3->GetSharingCount(), 8);

  // Without leaf 0x80000008 the count comes from leaf 1 and nothing is reported.
  machine.processors[0].leaves[{0x80000000u, 0}].eax = 0x80000006u;
  // Lowering the highest extended leaf and removing the leaf together make 0x80000008 unreadable.
  machine.processors[0].leaves.erase({0x80000008u, 0});
  reports().clear();
  replay(machine);
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_EQ(d.GetCoresPerPackage(), 8) << "leaf 1 says 8 logical processors";
  EXPECT_EQ(countReports("Cores per package mismatch"), 0);
}

// What `lscpu` and a reading of the dump by hand say of the recorded bhyve
// guest: every processor alike, one package of eight single-thread cores.
TEST_F(Collectors, RecordedBhyveGuestMatchesItsHandReadFacts) {
  // Unlike the single-processor tests, this goes through `CreateMachineInfo` so that every
  // recorded processor is collected.
  replay("amd-turin-bhyve-live.txt");
  std::unique_ptr<MachineInfo, void (*)(MachineInfo *)> machine(CreateMachineInfo(),
                                                                 [](MachineInfo *p) { p->Release(); });
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->GetNumCPUInfos(), 8u);
  EXPECT_EQ(machine->GetNumPackages(), 1u);
  EXPECT_TRUE(machine->AllProcessorsAlike());
  // Expected values per cache. A `ways` of 0 means unknown; `sharing` is the number of logical
  // processors sharing the cache.
  struct Facts {
    int32_t level, type;
    uint64_t size;
    int32_t ways, sharing;
  };
  // L3: 0x3F8 units of 512 KB; its ways are only in leaf 0x8000001D, which
  // the guest does not offer, so they stay unknown.
  const Facts caches[] = {{1, D, 48 * KB, 12, 1}, {1, I, 32 * KB, 8, 1}, {2, U, 1 * MB, 8, 1},
                          {3, U, 1016 * 512 * KB, 0, 8}};
  namespace S = CPUSIMDFeature;
  // Every processor is checked, not only the first, since all eight must agree.
  for (uint32_t n = 0; n < machine->GetNumCPUInfos(); ++n) {
    CPUInfo *d = machine->GetCPUInfoByIndex(n);
    ASSERT_NE(d, nullptr);
    // Tags each failure with the processor index.
    SCOPED_TRACE(n);
    EXPECT_STREQ(d->GetVendorString(), "AuthenticAMD");
    EXPECT_EQ(d->m_family, 26);
    EXPECT_EQ(d->m_model, 2);
    EXPECT_EQ(d->m_stepping, 1);
    EXPECT_TRUE(d->GetFeatureFlags().Has(F::kAVX2 | F::kAVX512 | F::kHypervisor | F::kMC));
    EXPECT_TRUE(d->GetSIMDFeatureFlags().Has(S::kAVX512 | S::kAVX512F | S::kAVX512CD | S::kAVX512VL |
                                             S::kAVX512DQ | S::kAVX512BW));
    EXPECT_EQ(d->GetSIMDFeatureFlags() & (S::kAVX512ER | S::kAVX512PF), S::None);
    // Leaf 1 claims 254 logical processors, but the count collected is 8.
    EXPECT_EQ(d->GetCoresPerPackage(), 8) << "not leaf 1's 254";
    EXPECT_EQ(d->GetThreadsPerCore(), 1);
    EXPECT_EQ(d->GetPackageID(), 0);
    for (auto const &want : caches) {
      // The first cache record with the wanted role, level and type is taken; later duplicates are
      // ignored.
      CPUCacheData const *c = nullptr;
      for (uint32_t k = 0; CPUCacheData const *any = d->GetCache(k); ++k)
        if (c == nullptr && any->GetRole() == C && any->GetLevel() == want.level && any->GetType() == want.type)
          c = any;
      ASSERT_NE(c, nullptr) << "level " << want.level << " type " << want.type;
      EXPECT_EQ(c->GetSize(), want.size) << "level " << want.level;
      EXPECT_EQ(c->GetEntrySize(), 64) << "level " << want.level;
      EXPECT_EQ(c->GetAssociativity(), want.ways) << "level " << want.level;
      EXPECT_EQ(c->GetSharingCount(), want.sharing) << "level " << want.level;
    }
    std::unique_ptr<HypervisorInfo, void (*)(HypervisorInfo *)> hv(
        d->GetHypervisorInfo(), [](HypervisorInfo *p) { if (p) p->Release(); });
    ASSERT_NE(hv, nullptr) << "leaf 0x40000000 answers \"bhyve bhyve \" with EAX 0x40000000";
    EXPECT_EQ(hv->GetVendorID(), kHvBhyve);
    EXPECT_STREQ(hv->GetVendorString(), "bhyve bhyve ");
  }
  // The recording is expected to produce nothing above info severity.
  for (auto const &r : reports()) EXPECT_EQ(r.severity, kCPUReportInfo) << r.line;
}

// XCR0 says which register state the OS saves. 0x7 covers x87, SSE and AVX; 0xE7 adds bits 5 to 7
// (opmask and both ZMM parts).
TEST_F(Collectors, AVX512SubsetsNeedTheirRegisterState) {
  auto machine = cpuinfo_testing::loadFixture("intel-kvm-live.txt");
  for (auto &p : machine.processors) {
    p.hasXCR0 = true;
    p.xcr0 = 0x7;  // x87, SSE, AVX; no opmask or ZMM state
  }
  replay(machine);
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  // The raw CPUID flag stays set; only the SIMD flags depend on XCR0.
  EXPECT_TRUE(d.GetFeatureFlags().Has(CPUFeature::kAVX512)) << "the processor reports it";
  EXPECT_TRUE(d.GetSIMDFeatureFlags().Has(CPUSIMDFeature::kAVX2));
  EXPECT_FALSE(d.GetSIMDFeatureFlags().Has(CPUSIMDFeature::kAVX512));
  EXPECT_FALSE(d.GetSIMDFeatureFlags().Has(CPUSIMDFeature::kAVX512F));
  // `d` is reused, so this second `Collect` must recompute the SIMD flags.
  for (auto &p : machine.processors) p.xcr0 = 0xE7;
  replay(machine);
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_TRUE(d.GetSIMDFeatureFlags().Has(CPUSIMDFeature::kAVX512 | CPUSIMDFeature::kAVX512F));
}

// ECX 0x04009040 is a 0x400 KB = 1 MB L2; EDX gives (0x01009040 >> 18) × 512 KB = 64 × 512 KB = 32
// MB. Both use code 9. In leaf 0x8000001D, EAX[25:14]+1 gives sharing (1+1 = 2 and 15+1 = 16) and
// EBX[31:22]+1 gives ways (8 and 16).
TEST_F(Collectors, AMDCacheTopologyLeafGivesWaysAndSharing) {
  // Leaf 0x80000006 sends the reader to leaf 0x8000001D (code 9) for the
  // ways of a 1 MB L2 and a 32 MB L3; 0x8000001D: L2 8-way shared by 2, L3
  // 16-way shared by 16.
  constexpr uint32_t kTopologyExtensions = 1u << 22;
  auto machine = oneProcessor({{{0, 0}, kAMD0},
                               {{1, 0}, {0x00A00F11, 0, 0, 0x078BFBFF, false}},
                               {{0x80000000u, 0}, {0x8000001Eu, 0, 0, 0, false}},
                               {{0x80000001u, 0}, {0, 0, kTopologyExtensions, 0, false}},
                               {{0x80000006u, 0}, {0, 0, 0x04009040, 0x01009040, false}},
                               {{0x8000001Du, 0}, {0x00004043, 0x01C0003F, 0x7FF, 0, false}},
                               {{0x8000001Du, 1}, {0x0003C063, 0x03C0003F, 0x7FFF, 0, false}}});
  struct Case {
    const char *what;
    bool topologyExtensions;
    int32_t l2Ways, l2Sharing, l3Ways, l3Sharing;
  };
  const Case cases[] = {
      {"with topology extensions", true, 8, 2, 16, 16},
      // Without them the leaf is not to be read: the ways stay unknown, the L3
      // is shared by the package's cores (1 here).
      {"without topology extensions", false, 0, 1, 0, 1},
  };
  // Each case sets leaf 0x80000001 ECX itself, so the cases do not depend on their order.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    machine.processors[0].leaves[{0x80000001u, 0}].ecx = c.topologyExtensions ? kTopologyExtensions : 0;
    reports().clear();
    replay(machine);
    CPUInfo d;
    // A fresh `CPUInfo` per case, so nothing carries over from the previous case.
    ASSERT_EQ(d.Collect(0), kCollectOK);
    CPUCacheData const *l2 = d.GetDataCache(2);
    CPUCacheData const *l3 = d.GetDataCache(3);
    ASSERT_NE(l2, nullptr);
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l2->GetSize(), 1u * MB);
    EXPECT_EQ(l2->GetAssociativity(), c.l2Ways);
    EXPECT_EQ(l2->GetSharingCount(), c.l2Sharing);
    EXPECT_EQ(l3->GetSize(), 32u * MB);
    EXPECT_EQ(l3->GetAssociativity(), c.l3Ways);
    EXPECT_EQ(l3->GetSharingCount(), c.l3Sharing);
    EXPECT_EQ(countReports("associativity"), 0) << "code 9 is a known setting";
  }
}

// Each processor's APIC ID is its index (`n << 24` in EBX).
TEST_F(Collectors, AMDLeafOneCoreCountIsBoundedOnlyInAGuest) {
  // Leaf 1 claims 254 logical processors per package, leaf 0x80000008 ECX is
  // 0; the machine has two processors.
  constexpr uint32_t kHypervisorPresent = 1u << 31;
  cpuinfo_internal::CPUIDReplay machine;
  machine.processors.resize(2);
  for (uint32_t n = 0; n < 2; ++n) {
    auto &leaves = machine.processors[n].leaves;
    leaves[{0, 0}] = kAMD0;
    leaves[{1, 0}] = {0x00B00F21, 0x00FE0800 | (n << 24), kHypervisorPresent, 0x178BFBFF, false};
    leaves[{0x40000000u, 0}] = {0x40000000u, 0x76796862, 0x68622065, 0x20657679, false};  // "bhyve bhyve "
    leaves[{0x80000000u, 0}] = {0x80000008u, 0, 0, 0, false};
    leaves[{0x80000008u, 0}] = {0x3030, 0, 0, 0, false};
  }
  struct Case {
    const char *what;
    bool guest;
    uint8_t cores;
    int mismatchReports;
  };
  const Case cases[] = {
      {"guest", true, 2, 0},
      // On bare metal the two leaves keep their old answer and their message.
      {"bare metal", false, 254, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    for (auto &p : machine.processors) {
      p.leaves[{1, 0}].ecx = c.guest ? kHypervisorPresent : 0;
      // The erase is not undone, so the guest case must stay first in `cases`.
      if (!c.guest) p.leaves.erase({0x40000000u, 0});
    }
    reports().clear();
    replay(machine);
    CPUInfo d;
    // Collects processor 1, so the core ID is 1 and the package ID is 1 >> 8 = 0.
    ASSERT_EQ(d.Collect(1), kCollectOK);
    EXPECT_EQ(d.GetFeatureFlags().Has(F::kHypervisor), c.guest);
    EXPECT_EQ(d.GetCoresPerPackage(), c.cores);
    EXPECT_EQ(d.GetPackageID(), 0) << "identifiers laid out by leaf 1's 8 bits";
    EXPECT_EQ(d.GetCoreID(), 1);
    EXPECT_EQ(countReports("Cores per package mismatch"), c.mismatchReports);
  }
}

// The base leaf's EAX equals its own number, so the hypervisor offers no leaf past 0x40000000.
TEST_F(Collectors, HypervisorWhoseHighestLeafIsItsBaseLeaf) {
  constexpr uint32_t kHypervisorPresent = 1u << 31;
  struct Case {
    const char *what;
    uint32_t leaf1ECX;
    cpuinfo_internal::CPUIDAnswer base;
    bool detected;
    uint32_t vendor;
  };
  const Case cases[] = {
      {"bhyve", kHypervisorPresent, {0x40000000u, 0x76796862, 0x68622065, 0x20657679, false}, true, kHvBhyve},
      {"an unknown one", kHypervisorPresent, {0x40000000u, 0x41414141, 0x41414141, 0x41414141, false}, true,
       kHvUnknown},
      {"leaf 1 names none", 0, {0x40000000u, 0x76796862, 0x68622065, 0x20657679, false}, false, 0},
      {"no signature", kHypervisorPresent, {0x40000000u, 0, 0, 0, false}, false, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    replay(oneProcessor({{{0, 0}, kAMD0},
                         {{1, 0}, {0x00B00F21, 0, c.leaf1ECX, 0x078BFBFF, false}},
                         {{0x40000000u, 0}, c.base}}));
    CPUInfo d;
    ASSERT_EQ(d.Collect(0), kCollectOK);
    EXPECT_EQ(d.GetFeatureFlags().Has(F::kHypervisor), c.detected);
    std::unique_ptr<HypervisorInfo, void (*)(HypervisorInfo *)> hv(
        d.GetHypervisorInfo(), [](HypervisorInfo *p) { if (p) p->Release(); });
    // A description exists exactly when the hypervisor flag is set, in every case.
    ASSERT_EQ(hv != nullptr, c.detected);
    if (hv) {
      EXPECT_EQ(hv->GetVendorID(), c.vendor);
    }
  }
}

// Both objects collect processor 1 of the same recording.
TEST_F(Collectors, CollectingTheSameProcessorTwiceRegistersItOnce) {
  replay("amd-zen2.txt");
  CPUInfo first, again;
  ASSERT_EQ(first.Collect(1), kCollectOK);
  ASSERT_EQ(again.Collect(1), kCollectOK);
  // The second collection finds the processor already registered instead of adding another.
  EXPECT_EQ(GetRegisteredProcessorCount(), 1u);
  EXPECT_EQ(again.GetPackageID(), first.GetPackageID());
}

// On this recording neither the flag nor a description appears.
TEST_F(Collectors, BareMetalHasNoHypervisorDescription) {
  replay("intel-pentium-no-cx8.txt");
  CPUInfo d;
  ASSERT_EQ(d.Collect(0), kCollectOK);
  EXPECT_FALSE(d.GetFeatureFlags().Has(CPUFeature::kHypervisor));
  EXPECT_EQ(d.GetHypervisorInfo(), nullptr);
  EXPECT_EQ(countReports("IsHypervisorRunning() || IsVLXHypervisorRunning()"), 0) << "no collector was made";
}

}  // namespace
