// Version words across release branches.
#include "vantrix/descriptor/VXCMutate.h"

#include "fundo/debug/DebugStream.h"
#include "fundo/services/MGAppInterface.h"

namespace {

// A version word on the earlier branch, paired with the word on the next branch that PairLookup
// answers for versions up to it.
struct VersionPair {
  uint32_t previous;
  uint32_t next;
};

// One pair of adjacent branches, each given as the major and minor numbers that Major and Minor
// extract, together with its pair list.
struct BranchRow {
  int32_t previousMajor, previousMinor, nextMajor, nextMinor;
  VersionPair const *pairs;  // ends with a pair whose first value is 0
};

// Each list ends with the {0, 0} sentinel. Pairs are scanned in stored order, and the first whose
// previous word is at least the looked-up version decides, so reordering a list changes results.
constexpr VersionPair k18to19[] = {{0x18008000u, 0x19002000u}, {0, 0}};
constexpr VersionPair k17to18[] = {{0x17008000u, 0x18002000u}, {0, 0}};
constexpr VersionPair k16to17[] = {{0x16008000u, 0x17002000u}, {0, 0}};
constexpr VersionPair k15to16[] = {{0x15008000u, 0x16002006u}, {0x15006071u, 0x16002004u},
                                   {0x15006063u, 0x16002001u}, {0x15006011u, 0x16002000u}, {0, 0}};
constexpr VersionPair k14to15[] = {{0x14006084u, 0x15002000u}, {0x14006127u, 0x15002010u},
                                   {0x14008000u, 0x15002030u}, {0, 0}};
constexpr VersionPair k13to14[] = {{0x13006012u, 0x14002000u}, {0x13006055u, 0x14002003u},
                                   {0x13006067u, 0x14002004u}, {0x13006096u, 0x14002005u},
                                   {0x13008000u, 0x14002020u}, {0x13008027u, 0x14002055u},
                                   {0x13008096u, 0x14004012u}, {0, 0}};
constexpr VersionPair k12to13[] = {{0x12006014u, 0x13002000u}, {0x12006072u, 0x13002002u},
                                   {0x12006081u, 0x13002005u}, {0x12006116u, 0x13002010u},
                                   {0x12006134u, 0x13002020u}, {0x12006140u, 0x13002025u},
                                   {0x12008004u, 0x13002030u}, {0x12012017u, 0x13002165u}, {0, 0}};
constexpr VersionPair k11to12[] = {{0x11006112u, 0x12002000u}, {0x11006116u, 0x12002001u},
                                   {0x11008012u, 0x12002012u}, {0, 0}};
constexpr VersionPair k105to11[] = {{0x10502001u, 0x11002237u}, {0, 0}};
constexpr VersionPair k10to11[] = {{0x10006022u, 0x11002000u}, {0x10006062u, 0x11002005u},
                                   {0x10006080u, 0x11002006u}, {0x10006086u, 0x11002010u},
                                   {0x10006109u, 0x11002020u}, {0x10006120u, 0x11002022u},
                                   {0x10008000u, 0x11002026u}, {0x10008009u, 0x11002030u},
                                   {0x10008023u, 0x11002055u}, {0x10008029u, 0x11002068u},
                                   {0x10008033u, 0x11002075u}, {0, 0}};
constexpr VersionPair k9to10[] = {{0x09006068u, 0x10002010u}, {0x09006049u, 0x10002000u},
                                  {0x09006128u, 0x10002044u}, {0x09008002u, 0x10002071u},
                                  {0x09008011u, 0x10002081u}, {0x09008019u, 0x10002094u},
                                  {0x09008023u, 0x10002105u}, {0, 0}};
constexpr VersionPair k86to9[] = {{0x08602021u, 0x09002000u}, {0x08602027u, 0x09002002u},
                                  {0x08602034u, 0x09002003u}, {0x08604001u, 0x09002005u},
                                  {0x08604013u, 0x09002006u}, {0x08604020u, 0x09002008u},
                                  {0x08606000u, 0x09002009u}, {0x08606004u, 0x09002010u},
                                  {0x08606012u, 0x09002012u}, {0x08608000u, 0x09002014u},
                                  {0x08608001u, 0x09002016u}, {0x08608002u, 0x09002162u}, {0, 0}};

// Stored order matters: the first matching row and pair win.
constexpr BranchRow kBranches[] = {
    {18, 0, 19, 0, k18to19}, {17, 0, 18, 0, k17to18}, {16, 0, 17, 0, k16to17},
    {15, 0, 16, 0, k15to16}, {14, 0, 15, 0, k14to15}, {13, 0, 14, 0, k13to14},
    {12, 0, 13, 0, k12to13}, {11, 0, 12, 0, k11to12}, {10, 5, 11, 0, k105to11},
    {10, 0, 11, 0, k10to11}, {9, 0, 10, 0, k9to10},   {8, 6, 9, 0, k86to9},
};

// Major reads the top two nibbles as decimal digits and Minor reads the third: 0x15008000 gives 1
// * 10 + 5 = 15 and 0, while 0x10502001 gives 10 and 5, matching the {10, 5, ...} row.
int32_t Major(uint32_t v) { return static_cast<int32_t>((v >> 28) * 10 + ((v >> 24) & 15)); }
int32_t Minor(uint32_t v) { return static_cast<int32_t>((v >> 20) & 15); }

// Finds the row whose later branch is v's branch. Rows are searched in stored order, so for an
// 11.0 version the 10.5-to-11 row is found before the 10-to-11 row.
BranchRow const *RowWithNext(uint32_t v) {
  for (BranchRow const &row : kBranches)
    if (row.nextMajor == Major(v) && row.nextMinor == Minor(v)) return &row;
  return nullptr;
}

// Answers the next-branch word of the first pair whose previous word is at least v. When v is
// above every pair, it answers current + 1, which compares above the running version. With the
// k15to16 list, v = 0x15006050 meets 0x15008000 first and gives 0x16002006.
uint32_t PairLookup(BranchRow const &row, uint32_t v, uint32_t current) {
  for (VersionPair const *pair = row.pairs; pair->previous != 0; ++pair) {
    if (pair->next == 0) break;
    if (pair->previous >= v) return pair->next;
  }
  return current + 1;
}

void ReportMissingBranch(char const *text, uint32_t current, int32_t line, uint32_t id) {
  DebugReportAt(__FILE__, line, "", kDebugSerious, id, text, DbgFmtHex(current));
}

}  // namespace

// With no application the version is 0, which matches no row's later branch, so both public
// functions then report a missing table.
uint32_t CurrentAppVersion() {
  MGAppInterface *app = MGApp();
  return app ? app->GetVersion() : 0;
}

uint32_t GetBranchCompatibleVersion(uint32_t v) {
  uint32_t current = CurrentAppVersion();
  // Only the row leading into the running branch is used; with a running version of 0x16002010
  // that is the 15-to-16 row.
  BranchRow const *row = RowWithNext(current);
  if (!row) {
    ReportMissingBranch("Version tables need to be updated for GetBranchCompatibleVersion for this branch: ",
                        current, __LINE__, 0x56430001u);
    return v;
  }
  // Versions from any branch other than that row's earlier one, including the running branch, pass
  // through unchanged; 0x15006050 would map to 0x16002006 here.
  if (Major(v) != row->previousMajor || Minor(v) != row->previousMinor) return v;
  return PairLookup(*row, v, current);
}

bool VersionShouldMutate(uint32_t savedVersion, uint32_t changeVersion) {
  uint32_t current = CurrentAppVersion();
  if (savedVersion == current) return false;
  // The running branch must have a row even though the loop below may match a different one;
  // without that row the check falls back to a plain comparison.
  if (!RowWithNext(current)) {
    ReportMissingBranch("Version tables need to be updated for VersionShouldMutate for this branch: ",
                        current, __LINE__, 0x56430002u);
    return savedVersion < changeVersion;
  }
  // Looks for a row where the change was made on the earlier branch and the data was saved on the
  // later one, then compares the saved version against the change's mapped word. For example,
  // change 0x15006063 maps to 0x16002006 through the first pair, so data saved at 0x16002002
  // mutates.
  for (BranchRow const &row : kBranches) {
    if (row.previousMajor == Major(changeVersion) && row.previousMinor == Minor(changeVersion) &&
        row.nextMajor == Major(savedVersion) && row.nextMinor == Minor(savedVersion))
      return savedVersion < PairLookup(row, changeVersion, current);
  }
  // Same branch, or branches that no row joins: plain word comparison.
  return savedVersion < changeVersion;
}
