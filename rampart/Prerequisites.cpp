// rampart/Prerequisites.cpp - loading, evaluating and selecting prerequisites.
#include "rampart/Prerequisites.h"

#include "rampart/ChainLog.h"
#include "rampart/OsInfo.h"
#include "rampart/Properties.h"
#include "rampart/Searches.h"

namespace rampart {

Text StateText(int32_t state) {
  switch (state) {
    case 0: return u"An acceptable version was found.";
    case 1: return u"No acceptable version found. It must be installed from package.";
    case 2: return u"No acceptable version found. It must be downloaded.";
    case 3:
    case 4: return u"No acceptable version found. It must be downloaded manually from a site.";
    case 5: return u"No acceptable version found. It is already downloaded and it will be installed.";
    case 6: return u"No acceptable version found.";
    case 7: return u"Not selected for install.";
    default: return u"Undefined";
  }
}

Text PrerequisiteList::ResolveSearchFile(const PrerequisiteSearch &) { return {}; }

int PrerequisiteList::Load(const IniDocument &doc) {
  ReadGeneralOptions(doc, general);
  ReadGlobalLaunchConds(doc, launchConditions);
  for (int n = 1;; ++n) {
    Prerequisite p;
    if (!ReadPrerequisiteSections(doc, n, p)) break;
    if (!p.languageList.empty()) p.languageList += u';';
    if (p.kind == 1 || p.kind == 2) p.location = ResolveFolderProperty(p.location, false);
    p.installWithoutSearching = contains(p.options, u"i");
    items.push_back(std::move(p));
  }
  return 0;
}

bool PrerequisiteList::Evaluate(size_t index, bool reevaluate) {
  Prerequisite &p = items[index];
  if (p.state == 4) return true;
  if (!IsOsAcceptable(p.win9xVersions, p.winNTVersions, p.winNT64Versions) ||
      !MatchesSystemLanguage(p.languageList)) {
    Log(u"Wrong OS or Os language for:" + p.name);
    p.state = 4;
    return true;
  }
  const bool view64 = contains(p.options, u"x");
  Log(u"Searching for:" + p.name);
  if (reevaluate && p.installWithoutSearching) {
    p.state = 0;
    return true;
  }
  bool found = false;
  if (!p.installWithoutSearching) {
    found = RunSearches(p.results, p.searches, p.op, view64,
                        [this](const PrerequisiteSearch &s) { return ResolveSearchFile(s); });
  }
  p.state = found ? 0 : p.kind == 1 ? 2 : p.kind == 2 ? 3 : 1;
  Log(u"Search result:" + StateText(p.state));
  return true;
}

void PrerequisiteList::EvaluateAll() {
  for (size_t i = 0; i < items.size(); ++i) Evaluate(i, false);
}

void PrerequisiteList::SetSelected(size_t a, bool b) {
  if (items[a].selected == b) return;
  items[a].selected = b;
  Log(u"Prerequisite selected for install:" + items[a].name);
  for (size_t e = 0; e < items.size(); ++e) {
    if (e == a || items[e].state == 4 || items[e].parentPrereq != items[a].name) continue;
    const int32_t s = items[e].state;
    SetSelected(e, b && (s == 1 || s == 2 || s == 3));
  }
  if (b && !items[a].parentPrereq.empty()) {
    for (size_t p = 0; p < items.size(); ++p) {
      if (items[p].name != items[a].parentPrereq) continue;
      if (items[p].state != 0 && items[p].state != 4) SetSelected(p, true);
      break;
    }
  }
  items[a].selected = b;
}

bool PrerequisiteList::AnyToInstall() const {
  for (const Prerequisite &p : items) {
    if (p.state == 1 || p.state == 2 || p.state == 3) return true;
  }
  return false;
}

namespace {

Text resolveFolder(TextView configured, TextView defaultProdCode) {
  if (!configured.empty()) {
    return EnsureTrailingBackslash(NormalizePath(ResolveFolderProperty(configured, false)));
  }
  return EnsureTrailingBackslash(TempFolder() + Text(defaultProdCode));
}

}  // namespace

Text PrerequisiteList::DownloadFolder() {
  if (!downloadFolderDone_) {
    downloadFolder_ = resolveFolder(general.downloadFolder, general.defaultProdCode);
    downloadFolderDone_ = true;
  }
  return downloadFolder_;
}

Text PrerequisiteList::ExtractionFolder() {
  if (!extractionFolderDone_) {
    extractionFolder_ = resolveFolder(general.extractionFolder, general.defaultProdCode);
    extractionFolderDone_ = true;
  }
  return extractionFolder_;
}

void PrerequisiteList::ApplyReturnValue(TextView name, int32_t value) {
  for (Prerequisite &p : items) {
    if (p.retValPropName == name) {
      p.restoredReturnValue = value;
      p.restored = true;
    }
  }
}

}  // namespace rampart
