// rampart/Prerequisites.cpp - loading, evaluating and selecting prerequisites.
#include "rampart/Prerequisites.h"

#include "rampart/ChainLog.h"
#include "rampart/OsInfo.h"
#include "rampart/Properties.h"
#include "rampart/Searches.h"

namespace rampart {

// Excluded shares MissingOpenSite's manual-download text. Undefined, and any value outside the
// enum, falls to the final "Undefined".
Text StateText(PrereqState state) {
  switch (state) {
    case PrereqState::Found: return u"An acceptable version was found.";
    case PrereqState::Missing: return u"No acceptable version found. It must be installed from package.";
    case PrereqState::MissingDownload: return u"No acceptable version found. It must be downloaded.";
    case PrereqState::MissingOpenSite:
    case PrereqState::Excluded: return u"No acceptable version found. It must be downloaded manually from a site.";
    case PrereqState::Downloaded:
      return u"No acceptable version found. It is already downloaded and it will be installed.";
    case PrereqState::NotAcceptable: return u"No acceptable version found.";
    case PrereqState::NotSelected: return u"Not selected for install.";
    case PrereqState::Undefined: break;
  }
  return u"Undefined";
}

// Virtual so a subclass can supply the path; this version returns empty text for every search.
Text PrerequisiteList::ResolveSearchFile(const PrerequisiteSearch &) { return {}; }

// Reads numbered sections from 1 upward until ReadPrerequisiteSections fails, so a gap in the
// numbering ends the list. Always returns 0.
int PrerequisiteList::Load(const IniDocument &doc) {
  ReadGeneralOptions(doc, general);
  ReadGlobalLaunchConds(doc, launchConditions);
  for (int n = 1;; ++n) {
    Prerequisite p;
    if (!ReadPrerequisiteSections(doc, n, p)) break;
    // MatchesSystemLanguage reads only fields ended by ';', so the terminator for the last
    // identifier is added here.
    if (!p.languageList.empty()) p.languageList += u';';
    // Only Url and OpenSite locations have their [..], %..% and !..! references expanded, using
    // the 32-bit registry view.
    if (p.kind == PrereqKind::Url || p.kind == PrereqKind::OpenSite) p.location = ResolveFolderProperty(p.location, false);
    p.installWithoutSearching = contains(p.options, u"i");
    items.push_back(std::move(p));
  }
  return 0;
}

// Always returns true. An item already Excluded stays so, and an OS or language mismatch excludes
// it. On reevaluation an install-without-search item counts as Found. Otherwise its searches run,
// and the state follows from the result and the kind.
bool PrerequisiteList::Evaluate(size_t index, bool reevaluate) {
  Prerequisite &p = items[index];
  if (p.state == PrereqState::Excluded) return true;
  if (!IsOsAcceptable(p.win9xVersions, p.winNTVersions, p.winNT64Versions) ||
      !MatchesSystemLanguage(p.languageList)) {
    Log(u"Wrong OS or Os language for:" + p.name);
    p.state = PrereqState::Excluded;
    return true;
  }
  // Option "x" makes the searches read the 64-bit registry view.
  const bool view64 = contains(p.options, u"x");
  Log(u"Searching for:" + p.name);
  if (reevaluate && p.installWithoutSearching) {
    p.state = PrereqState::Found;
    return true;
  }
  bool found = false;
  // On the first evaluation an install-without-search item skips its searches, so found stays
  // false and it lands in a missing state.
  if (!p.installWithoutSearching) {
    found = RunSearches(p.results, p.searches, p.op, view64,
                        [this](const PrerequisiteSearch &s) { return ResolveSearchFile(s); });
  }
  p.state = found                            ? PrereqState::Found
            : p.kind == PrereqKind::Url      ? PrereqState::MissingDownload
            : p.kind == PrereqKind::OpenSite ? PrereqState::MissingOpenSite
                                             : PrereqState::Missing;
  Log(u"Search result:" + StateText(p.state));
  return true;
}

void PrerequisiteList::EvaluateAll() {
  for (size_t i = 0; i < items.size(); ++i) Evaluate(i, false);
}

// A change reaches each non-excluded child whose parentPrereq names this item: selecting selects
// only children in a missing state, and deselecting clears them all. Selecting a child also
// selects its parent unless the parent is Found or Excluded. The early return on an unchanged flag
// ends the recursion between parent and child.
void PrerequisiteList::SetSelected(size_t a, bool b) {
  if (items[a].selected == b) return;
  items[a].selected = b;
  Log(u"Prerequisite selected for install:" + items[a].name);
  for (size_t e = 0; e < items.size(); ++e) {
    if (e == a || items[e].state == PrereqState::Excluded || items[e].parentPrereq != items[a].name) continue;
    SetSelected(e, b && IsMissingState(items[e].state));
  }
  if (b && !items[a].parentPrereq.empty()) {
    for (size_t p = 0; p < items.size(); ++p) {
      if (items[p].name != items[a].parentPrereq) continue;
      if (items[p].state != PrereqState::Found && items[p].state != PrereqState::Excluded) SetSelected(p, true);
      break;
    }
  }
  // The parent's cascade above can clear this item's flag when the item is not in a missing state;
  // this restores the requested value.
  items[a].selected = b;
}

// Looks at every item, selected or not.
bool PrerequisiteList::AnyToInstall() const {
  for (const Prerequisite &p : items) {
    if (IsMissingState(p.state)) return true;
  }
  return false;
}

namespace {

// A configured folder is expanded and normalized. Otherwise the product code is placed under the
// temporary folder. Both results end in a backslash.
Text resolveFolder(TextView configured, TextView defaultProdCode) {
  if (!configured.empty()) {
    return EnsureTrailingBackslash(NormalizePath(ResolveFolderProperty(configured, false)));
  }
  return EnsureTrailingBackslash(TempFolder() + Text(defaultProdCode));
}

}  // namespace

// Resolved on the first call and cached, so later edits to general.downloadFolder are not seen.
Text PrerequisiteList::DownloadFolder() {
  if (!downloadFolderDone_) {
    downloadFolder_ = resolveFolder(general.downloadFolder, general.defaultProdCode);
    downloadFolderDone_ = true;
  }
  return downloadFolder_;
}

// Cached the same way as DownloadFolder.
Text PrerequisiteList::ExtractionFolder() {
  if (!extractionFolderDone_) {
    extractionFolder_ = resolveFolder(general.extractionFolder, general.defaultProdCode);
    extractionFolderDone_ = true;
  }
  return extractionFolder_;
}

// Every item whose return-value property name matches gets the value. If nothing matches, nothing
// changes.
void PrerequisiteList::ApplyReturnValue(TextView name, int32_t value) {
  for (Prerequisite &p : items) {
    if (p.retValPropName == name) {
      p.restoredReturnValue = value;
      p.restored = true;
    }
  }
}

}  // namespace rampart
