// Type lists.
#include "vantrix/record/TMTypeList.h"

#include <new>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"

namespace {

// Each time an append finds the vector full, capacity grows by this many entries.
constexpr uint32_t kGrowth = 100;
constexpr int32_t kShareCompareFlags = 0x08000241;

void ReportMissing(int32_t line, char const *text = "The type list is missing.") {
  DebugReportAt(__FILE__, line, "", kDebugLevel2, 0x564C0001u, text);
}

}  // namespace

// On a failed allocation list_ stays null; every method checks for that, reports it and returns an
// error, the null descriptor, 0 or -1.
TMTypeList::TMTypeList() {
  list_ = new (std::nothrow) std::vector<TDR>;
  if (!list_) FUNDO_DEBUG_REPORT(kDebugLevel2, 0x564C0002u, "Couldn't initialize type list!");
}

// Reserving the source's capacity first makes the copy fill up at the same point as the source. On
// any exception list_ ends up null.
TMTypeList::TMTypeList(TMTypeList const &other) : hint_(other.hint_) {
  try {
    list_ = new std::vector<TDR>;
    if (other.list_) {
      list_->reserve(other.list_->capacity());
      *list_ = *other.list_;
    }
  } catch (...) {
    delete list_;
    list_ = nullptr;
    FUNDO_DEBUG_REPORT(kDebugLevel2, 0x564C0002u, "Couldn't initialize type list!");
  }
}

// The copy is built before the old vector is deleted. If building it fails, this list becomes
// null, not the old contents.
TMTypeList &TMTypeList::operator=(TMTypeList const &other) {
  hint_ = other.hint_;
  if (&other == this) return *this;
  auto *copy = new (std::nothrow) std::vector<TDR>;
  if (copy) {
    try {
      if (other.list_) {
        copy->reserve(other.list_->capacity());
        *copy = *other.list_;
      }
    } catch (...) {
      delete copy;
      copy = nullptr;
    }
  }
  delete list_;
  list_ = copy;
  return *this;
}

TMTypeList::~TMTypeList() { delete list_; }

// *number receives the 1-based number of the new entry. For example, a list of 3 entries gets
// number 4.
MgErr TMTypeList::AppendType(TDR const &td, uint32_t *number) {
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  try {
    if (list_->size() == list_->capacity()) list_->reserve(list_->capacity() + kGrowth);
    list_->push_back(td);
  } catch (...) {
    return mgGenericErr;
  }
  if (number) *number = static_cast<uint32_t>(list_->size());
  return mgNoErr;
}

// The returned reference points into the vector, so the next growth of the list invalidates it.
TDR const &TMTypeList::AppendType(TDImpPtr const &imp, uint32_t *number) {
  if (!list_) {
    ReportMissing(__LINE__);
    return GNullTD();
  }
  if (AppendType(TDR(imp, 1), number) != mgNoErr) return GNullTD();
  return list_->back();
}

// The scan starts at hint_ and leaves hint_ on the null slot it finds. This works because
// ReplaceType lowers hint_ whenever it nulls a slot before it, so no null slot is ever skipped.
int32_t TMTypeList::FindNullType() {
  if (!list_) {
    ReportMissing(__LINE__);
    return -1;
  }
  if (hint_ < 0) hint_ = 0;
  for (size_t i = static_cast<size_t>(hint_); i < list_->size(); ++i) {
    if ((*list_)[i].IsNull()) {
      hint_ = static_cast<int32_t>(i);
      return hint_;
    }
  }
  return -1;
}

// Reuses the first null slot if there is one, otherwise appends. *number is 1-based either way.
MgErr TMTypeList::InsertType(TDR const &td, uint32_t *number) {
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  int32_t slot = FindNullType();
  if (slot < 0) {
    MgErr err = AppendType(td, number);
    if (err != mgNoErr) ReportMissing(__LINE__, "Failed to insert the type.");
    return err;
  }
  (*list_)[static_cast<size_t>(slot)] = td;
  if (number) *number = static_cast<uint32_t>(slot) + 1;
  return mgNoErr;
}

int32_t TMTypeList::GetNumTypes() const {
  if (!list_) {
    ReportMissing(__LINE__, "Type manager wasn't properly initialized!");
    return 0;
  }
  return static_cast<int32_t>(list_->size());
}

TDR const &TMTypeList::GetType(uint32_t position) const {
  if (!list_) {
    ReportMissing(__LINE__, "The type list is missing!");
    return GNullTD();
  }
  return position < list_->size() ? (*list_)[position] : GNullTD();
}

// number is 1-based: 0 or anything past the size gives mgArgErr, and number 3 writes index 2.
MgErr TMTypeList::ReplaceType(uint32_t number, TDR const &td) {
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  if (number == 0 || number > list_->size()) return mgArgErr;
  (*list_)[number - 1] = td;
  if (td.IsNull() && static_cast<int32_t>(number - 1) < hint_) hint_ = static_cast<int32_t>(number - 1);
  return mgNoErr;
}

MgErr TMTypeList::DeleteType(uint32_t number) { return ReplaceType(number, GNullTD()); }

MgErr TMTypeList::DeleteAllTypes() {
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  list_->clear();
  hint_ = 0;
  return mgNoErr;
}

// The copy is made apart from list_ and only then swapped in, so a failed copy leaves this list
// unchanged.
MgErr TMTypeList::ReplaceAllTypes(TMTypeList const &other) {
  if (!list_ || !other.list_) return mgArgErr;
  if (&other == this) return mgNoErr;
  try {
    std::vector<TDR> copy;
    copy.reserve(other.list_->capacity());
    copy = *other.list_;
    list_->swap(copy);
  } catch (...) {
    return mFullErr;
  }
  hint_ = other.hint_;
  return mgNoErr;
}

MgErr TMTypeList::ReserveList(uint32_t count) {
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  try {
    list_->reserve(count);
  } catch (...) {
    return mFullErr;
  }
  return mgNoErr;
}

// Entries are checked-in shared descriptors. Each one that holds a context is checked out, given
// the context and checked back in over the entry. An entry whose check-out fails is left as it
// was, and the first such failure (mFullErr) is returned after the loop finishes.
MgErr TMTypeList::SetContextRecursive(VXContext const *context) {
  if (!list_) {
    ReportMissing(__LINE__, "Type manager wasn't properly initialized!");
    return mgNoErr;
  }
  MgErr first = mgNoErr;
  for (TDR &entry : *list_) {
    if (entry.IsNull() || !entry.GetImpRaw()->HoldsContext()) continue;
    TDW copy = entry.CheckOut();
    if (copy.IsNull()) {
      if (first == mgNoErr) first = mFullErr;
      continue;
    }
    copy.GetImpRaw()->SetContext(context);
    entry = copy.CheckIn();
  }
  return first;
}

// Each entry gets the number of the first earlier non-null entry it compares equal to, or else the
// next value of *count, which the caller seeds. For A, B and A' (equal to A) with *count 0, the
// numbers are 0, 1, 0 and *count ends at 2. Null entries always get fresh numbers. The block comes
// from DSNewPClr and is handed to the caller.
MgErr TMTypeList::BuildShareList(uint32_t **share, uint32_t *count) const {
  if (!share || !count) return mgArgErr;
  if (!list_) {
    ReportMissing(__LINE__);
    return mgGenericErr;
  }
  size_t n = list_->size();
  auto *numbers = reinterpret_cast<uint32_t *>(DSNewPClr(static_cast<uint32_t>(n * sizeof(uint32_t))));
  if (!numbers) return mFullErr;
  for (size_t i = 0; i < n; ++i) {
    TDR const &entry = (*list_)[i];
    bool shared = false;
    for (size_t j = 0; j < i && !entry.IsNull(); ++j) {
      TDR const &earlier = (*list_)[j];
      if (!earlier.IsNull() && entry.CmpTD(earlier, kShareCompareFlags) == 0) {
        numbers[i] = numbers[j];
        shared = true;
        break;
      }
    }
    if (!shared) numbers[i] = (*count)++;
  }
  *share = numbers;
  return mgNoErr;
}
