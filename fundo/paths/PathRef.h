// fundo/paths/PathRef.h - file-system locations as chains of interned components.
//
// A path is a chain of reference-counted elements hanging below one of five
// standard roots; a PathRef holds one reference on the last element. Equal
// chains are interned once (each parent keeps its children sorted by name
// hash), so copying a path is one atomic increment, and each element caches
// its converted texts per format.
//
// Locks: the path mutex (reference releases, child lists, cache tables) is
// always taken before the storage mutex (record allocation); the buffer-list
// mutex is taken last and alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class PathItemElement;

class PathRef {
 public:
  using StringType = std::string const &;

  enum ComparePolicy : int32_t {
    kCompareCaseInsensitive = 0,
    kCompareExact = 1,
    kCompareCaseInsensitive2 = 2,
    kCompareCaseInsensitive3 = 3,
  };

  enum PathItemRefAssignOp : int32_t { kAddReference = 0, kAdoptReference = 1 };

  // Root slots. Slot 3 is never filled: a NULL element is "not a path".
  static constexpr int32_t kAbsoluteRoot = 0;
  static constexpr int32_t kRelativeRoot = 1;
  static constexpr int32_t kUNCRoot = 2;
  static constexpr int32_t kNotAPathRoot = 3;
  static constexpr int32_t kNullRoot = 4;
  static constexpr int32_t kRootSlots = 5;

  // An item cached on an element under a key; the element owns it.
  class CachedItem {
   public:
    CachedItem();
    virtual bool IsKindOf(char const *className) const;
    virtual ~CachedItem();
    virtual bool IsExpired() const;
    virtual bool IsVolatile() const;
    virtual uint32_t SetLifetime(int32_t ms);
    virtual int32_t Size() const;
    virtual int32_t RemainingTime() const;
    virtual void Attached();

   protected:
    uint32_t expiry_;
    bool volatile_ = false;
  };

  PathRef();
  explicit PathRef(PathRef const *other);
  PathRef(PathRef const &other);
  explicit PathRef(int32_t rootIndex);
  // Throws VXExcept "PathRef from string constructor" when the text does not
  // read as a sane path in that format.
  PathRef(StringType text, char const *format);
  ~PathRef();

  PathRef &operator=(PathRef const &other);
  PathRef &operator=(PathRef const *other);

  // Releases the element, frees the text buffer and the object; *path = NULL.
  static void Destroy(PathRef **path);

  void AssignElement(PathItemElement *element, PathItemRefAssignOp op, bool lockHeld);
  FUNDO_NODISCARD MgErr ConvertToPath(PathRef **out) const;
  PathItemElement *Element() const { return element_; }

  int32_t Depth() const;
  void RootIndex(int32_t *out) const;
  bool IsUnderRoot(int32_t rootIndex) const;
  bool IsSane() const;
  FUNDO_NODISCARD MgErr GetComponent(int32_t index, std::string *out) const;
  PathRef Parent() const;
  int32_t PurgeCache();

  // Throws VXExcept "Append(PathRef::StringType)"; the path is then not a path.
  void Append(StringType name);
  // The path's own text buffer, overwritten by the next conversion.
  std::string &ToString(char const *format);
  FUNDO_NODISCARD MgErr ToStringNoThrow(std::string *out, char const *format) const;

  static char const *DisplayFormat();
  static char const *CommandLineFormat();

  static bool NameEquals(std::string const &a, std::string const &b, ComparePolicy policy);
  static int32_t NameCompare(std::string const &a, std::string const &b, ComparePolicy policy);

 private:
  FUNDO_NODISCARD MgErr ToStringNoThrowCore(std::string *out, char const *format, char const *cacheKey,
                            int32_t writer) const;
  FUNDO_NODISCARD MgErr ReadText(std::string const &text, char const *format);
  FUNDO_NODISCARD MgErr AppendNoThrow(std::string const &name);

  PathItemElement *element_ = nullptr;
  std::string *text_ = nullptr;
};

// A converted text cached on an element.
class CachedPathString : public PathRef::CachedItem {
 public:
  bool IsKindOf(char const *className) const override;
  int32_t Size() const override;
  virtual void Set(int32_t ms, std::string const &text);
  std::string const &Text() const { return text_; }

 private:
  std::string text_;
};

// One component of one or more paths.
class PathItemElement {
 public:
  struct ChildEntry {
    int32_t hash;
    PathItemElement *child;
  };
  using CacheTable = std::map<std::string, PathRef::CachedItem *>;

  // The child of this name, made when missing; one reference for the caller.
  // NULL when no record can be had.
  PathItemElement *FindOrCreateChild(std::string const &name);
  void Release(bool lockHeld);
  void Retain() { refCount.fetch_add(1); }
  static bool IsValid(void const *p);

  FUNDO_NODISCARD MgErr StoreCachedItem(char const *key, PathRef::CachedItem *item);
  // Mode 1: this element; 0: then the parents up to the root; 2: then every
  // child, recursively.
  PathRef::CachedItem *FindCachedItem(char const *key, char const *className, int32_t mode);
  // Mode 0 purges everything, 1 volatile or expired items, 2 expired items,
  // 3 everything in the whole subtree. The bytes freed.
  int32_t PurgeCache(int32_t mode);

  std::string name;
  PathItemElement *parent = nullptr;
  std::atomic<int32_t> refCount{0};
  int32_t volatile inUse = 0;
  std::vector<ChildEntry> children;
  CacheTable *cache = nullptr;
  int32_t depth = 0;
};

namespace PathItemStorage {

FUNDO_NODISCARD MgErr Start();
void Stop();
PathItemElement *CreateElement(std::string const &name, int32_t hash, PathItemElement *parent,
                               uint32_t position);
void SetStandard(int32_t index, PathItemElement *element);
FUNDO_NODISCARD MgErr Standard(uint32_t index, PathItemElement **out);
// Mode 2 also reports leaks and frees buffers without a record in use.
// The bytes reclaimed.
int64_t GarbageCollect(int32_t mode);
// For tests: the number of storage buffers.
int32_t BufferCount();

}  // namespace PathItemStorage

// The path module: started by the PathManager service; a later start answers
// the first start's result until it is stopped.
FUNDO_NODISCARD MgErr PathModuleStart();
void PathModuleStop();

// The hash children are sorted by.
int32_t PathNameHash(std::string const &name);

FUNDO_API_END
