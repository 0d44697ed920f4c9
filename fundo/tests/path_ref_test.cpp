// Path values over interned elements: appending, components, sharing,
// release of chains, record buffers, and restart of the path module.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "fundo/debug/VXExcept.h"
#include "fundo/paths/PathRef.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/tests/PathTestSupport.h"
#include "testing/support/DebugCapture.h"

namespace {

// Cases here run under the shared PathRuntimeTest fixture. The PathModule case further down uses
// plain TEST and starts and stops the services itself.
class PathValues : public PathRuntimeTest {};

// "a" then ".." cancel each other. The second ".." cannot pop past the relative root, so it
// becomes an "up" component, which the unix format writes as "..". A following "." adds nothing,
// so the depth stays 1.
TEST_F(PathValues, AppendingAndUpLevels) {
  PathRef path(PathRef::kRelativeRoot);
  path.Append("a");
  path.Append("..");
  path.Append("..");
  EXPECT_EQ(Components(path), std::vector<std::string>{"up"});
  EXPECT_EQ(path.ToString("pathref_unix"), "..");
  path.Append(".");
  EXPECT_EQ(path.Depth(), 1);

  PathRef one(PathRef::kAbsoluteRoot);
  one.Append("x");
  // Appending the empty name leaves depth 0 under the absolute root, so it drops the earlier "x"
  // rather than being skipped.
  one.Append("");
  EXPECT_EQ(one.Depth(), 0);
  EXPECT_EQ(RootOf(one), PathRef::kAbsoluteRoot);

  // A default path has no element at all. Append on it throws VXExcept, and the element stays null
  // afterwards.
  PathRef none;
  EXPECT_THROW(none.Append("a"), VXExcept);
  EXPECT_EQ(none.Element(), nullptr);

  // The null root does have an element but is not sane. A failed Append throws code 1 with the
  // overload's name as its message, and it also leaves the path with no element.
  PathRef nullRoot(PathRef::kNullRoot);
  ASSERT_NE(nullRoot.Element(), nullptr);
  EXPECT_FALSE(nullRoot.IsSane());
  try {
    nullRoot.Append("a");
    FAIL();
  } catch (VXExcept const &e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.Message(), "Append(PathRef::StringType)");
  }
  EXPECT_EQ(nullRoot.Element(), nullptr);
}

// Index 0 is the first component (the drive "C") and negative indexes count from the end, so -1 is
// "b". With three components, 3 and -4 are out of range and return 1. A null output pointer or a
// path with no element also return 1.
TEST_F(PathValues, ComponentsByIndexFromEitherEnd) {
  PathRef path("C:\\a\\b", "pathref_display");
  std::string name;
  ASSERT_EQ(path.GetComponent(-1, &name), 0);
  EXPECT_EQ(name, "b");
  ASSERT_EQ(path.GetComponent(0, &name), 0);
  EXPECT_EQ(name, "C");
  EXPECT_EQ(path.GetComponent(3, &name), 1);
  EXPECT_EQ(path.GetComponent(-4, &name), 1);
  EXPECT_EQ(path.GetComponent(0, nullptr), 1);
  EXPECT_EQ(PathRef().GetComponent(0, &name), 1);
  EXPECT_EQ(Components(path.Parent()), (std::vector<std::string>{"C", "a"}));
  // A root with no components has no parent, so Parent yields a path without an element.
  EXPECT_EQ(PathRef(PathRef::kAbsoluteRoot).Parent().Element(), nullptr);
}

// Equal chains are interned, so two paths read from the same text share one leaf element. Names
// compare exactly here, so "/X/y" gets a different chain.
TEST_F(PathValues, EqualChainsShareElementsAndCaseMatters) {
  PathRef a("/x/y", "pathref_unix");
  PathRef b("/x/y", "pathref_unix");
  PathRef c("/X/y", "pathref_unix");
  EXPECT_EQ(a.Element(), b.Element());
  EXPECT_NE(a.Element(), c.Element());
  // Each path, plus none for the child: a and b hold "y".
  EXPECT_EQ(a.Element()->refCount.load(), 2);

  PathItemElement *x = a.Element()->parent;
  // FindOrCreateChild returns the existing "y" and takes a reference of its own. Without the
  // Release below, the count would stay at 3 after the case.
  PathItemElement *again = x->FindOrCreateChild("y");
  EXPECT_EQ(again, a.Element());
  EXPECT_EQ(a.Element()->refCount.load(), 3);
  again->Release(false);

  EXPECT_TRUE(PathRef::NameEquals("Abc", "aBC", PathRef::kCompareCaseInsensitive));
  EXPECT_FALSE(PathRef::NameEquals("Abc", "aBC", PathRef::kCompareExact));
  // "ab" is a prefix of "abc" and sorts before it, giving -1.
  EXPECT_EQ(PathRef::NameCompare("ab", "abc", PathRef::kCompareExact), -1);
  DebugCapture capture;
  // An unknown policy value writes a level-2 debug message and still compares case-insensitively,
  // which is why "Abc" and "aBC" come out equal.
  EXPECT_TRUE(PathRef::NameEquals("Abc", "aBC", static_cast<PathRef::ComparePolicy>(7)));
  EXPECT_TRUE(capture.Contains(2, "Unexpected PathRef::ComparePolicy"));
}

TEST_F(PathValues, ReleasingTheLastPathFreesItsChainButNotTheRoot) {
  PathItemElement *root = PathRef(PathRef::kAbsoluteRoot).Element();
  int32_t rootCount = root->refCount.load();
  PathItemElement *leaf = nullptr;
  PathItemElement *middle = nullptr;
  {
    PathRef path("/a/b", "pathref_unix");
    leaf = path.Element();
    middle = leaf->parent;
    // The whole live /a/b chain adds only one reference to the root, not one per element.
    EXPECT_EQ(root->refCount.load(), rootCount + 1);
  }
  // Once the last path holding the chain goes, both released elements are marked unused and
  // unlinked from their parent. The root keeps its count, stays in use and is left with no
  // children.
  EXPECT_EQ(leaf->inUse, 0);
  EXPECT_EQ(middle->inUse, 0);
  EXPECT_EQ(leaf->parent, nullptr);
  EXPECT_EQ(root->refCount.load(), rootCount);
  EXPECT_EQ(root->inUse, 1);
  EXPECT_TRUE(root->children.empty());
}

TEST_F(PathValues, DeepChainsReleaseWithoutRecursion) {
  PathItemElement *root = PathRef(PathRef::kRelativeRoot).Element();
  {
    PathRef path(PathRef::kRelativeRoot);
    // Names cycle through d0..d6, so equal names recur at different depths and each becomes its
    // own element. 3000 nested levels would need one stack frame per level if release recursed.
    for (int i = 0; i < 3000; ++i) path.Append("d" + std::to_string(i % 7));
    EXPECT_EQ(path.Depth(), 3000);
  }
  // An empty child list under the relative root shows that every one of the 3000 elements was
  // released.
  EXPECT_TRUE(root->children.empty());
}

TEST_F(PathValues, AFullBufferMakesASecondAndCollectionFreesIt) {
  // The runtime starts with one element buffer. 600 distinct one-level names need more slots than
  // that buffer holds, which forces a second.
  EXPECT_EQ(PathItemStorage::BufferCount(), 1);
  std::vector<PathRef> paths;
  for (int i = 0; i < 600; ++i) {
    paths.emplace_back(PathRef::kAbsoluteRoot);
    paths.back().Append("n" + std::to_string(i));
  }
  EXPECT_EQ(PathItemStorage::BufferCount(), 2);
  paths.clear();
  DebugCapture capture;
  // With every path gone, collection returns a positive count, frees the emptied second buffer and
  // writes a level-0 summary line.
  EXPECT_GT(PathItemStorage::GarbageCollect(2), 0);
  EXPECT_EQ(PathItemStorage::BufferCount(), 1);
  bool reported = false;
  for (const std::string &text : capture.Texts(0))
    reported = reported || text.rfind("Path Garbage Collect: ", 0) == 0;
  EXPECT_TRUE(reported);
}

TEST_F(PathValues, SettingARootAfterReadingOneIsReported) {
  PathRef root(PathRef::kAbsoluteRoot);
  DebugCapture capture;
  // The standard root has already been read through `root`, so setting it now writes a level-2
  // warning. Since the same element is passed back, the root lookup afterwards is unchanged.
  PathItemStorage::SetStandard(PathRef::kAbsoluteRoot, root.Element());
  EXPECT_TRUE(capture.Contains(2, "Possible threading issue, see documentation note for PathItemStorage::SetStandard!"));
  EXPECT_EQ(PathRef(PathRef::kAbsoluteRoot).Element(), root.Element());
}

TEST_F(PathValues, ConvertToPathMakesOrFillsAHeapPath) {
  PathRef path("/a", "pathref_unix");
  PathRef *out = nullptr;
  // With `out` null, ConvertToPath allocates a new heap path sharing the element. A second call
  // with the now non-null `out` reuses that object and repoints it at the other element.
  ASSERT_EQ(path.ConvertToPath(&out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Element(), path.Element());
  PathRef other("/b", "pathref_unix");
  ASSERT_EQ(other.ConvertToPath(&out), 0);
  EXPECT_EQ(out->Element(), other.Element());
  // A null destination is rejected with 1. Destroy frees the heap path and nulls the caller's
  // pointer.
  EXPECT_EQ(path.ConvertToPath(nullptr), 1);
  PathRef::Destroy(&out);
  EXPECT_EQ(out, nullptr);
}

TEST_F(PathValues, LeakedPathsAreReportedWhenTheModuleStops) {
  // Never destroyed: its element goes with the storage.
  alignas(PathRef) static unsigned char storage[sizeof(PathRef)];
  // Placement new into static storage means the destructor never runs, so this path's reference is
  // still held when the services stop.
  new (storage) PathRef("/kept", "pathref_unix");
  DebugCapture capture;
  ASSERT_EQ(FundoStopServices(), 0);
  bool reported = false;
  // The leak report gives the reference count and the element's last name, here 1 and "kept".
  for (const std::string &text : capture.Texts(0)) reported = reported || text == "Leaked Path Element: 1 refs to kept";
  EXPECT_TRUE(reported);
  // Services are started again because the stop above took them down, and later code in this
  // fixture expects them running.
  ASSERT_EQ(FundoStartServices(), 0);
}

// Each round starts the services, writes a path back in the same format, and stops them again.
// After a stop the absolute root lookup yields no element, so nothing from the previous round
// survives into the next.
TEST(PathModule, RestartsInOneProcess) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(FundoStartServices(), 0);
    {
      PathRef path("/run/" + std::to_string(run), "pathref_unix");
      EXPECT_EQ(path.ToString("pathref_unix"), "/run/" + std::to_string(run));
      EXPECT_TRUE(path.IsSane());
    }
    EXPECT_EQ(FundoStopServices(), 0);
    EXPECT_EQ(PathRef(PathRef::kAbsoluteRoot).Element(), nullptr);
  }
}

}  // namespace
