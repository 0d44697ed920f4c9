// vantrix/descriptor/QualifiedName.h - an ordered list of names that names something
// through its containers (a typedef's owning file and item, a class name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class VXDataReader;
class VXDataWriter;

class QualifiedName {
 public:
  QualifiedName() = default;
  explicit QualifiedName(std::string const &element);
  explicit QualifiedName(unsigned char const *pstr);

  static QualifiedName const &kEmpty();

  int32_t NumElts() const { return static_cast<int32_t>(elements_.size()); }
  std::string const &operator[](int32_t i) const { return elements_[static_cast<size_t>(i)]; }
  // The last element; the shared empty string when there is none.
  std::string const &GetFileName() const;
  int32_t Reserve(int32_t n);
  void Clear() { elements_.clear(); }
  FUNDO_NODISCARD MgErr Copy(QualifiedName const &other);

  // pos below NumElts() inserts before element max(pos, 0); otherwise appends.
  FUNDO_NODISCARD MgErr Insert(std::string const &element, int32_t pos);
  FUNDO_NODISCARD MgErr Insert(unsigned char const *pstr, int32_t pos);
  FUNDO_NODISCARD MgErr InsertStringBuffer(char const *buffer, uint32_t length, int32_t pos);
  // pos below 0 removes the first element, at or past the end the last.
  void Delete(int32_t pos);
  // Puts the first other.NumElts() - n elements of other in front; n larger
  // than other's count puts none.
  FUNDO_NODISCARD MgErr Prepend(QualifiedName const &other, uint32_t n);

  // The elements joined with ':' (no escaping).
  FUNDO_NODISCARD MgErr ToDelimitedName(std::string *out) const;
  FUNDO_NODISCARD MgErr FromDelimitedName(std::string const &text);
  FUNDO_NODISCARD MgErr FromDelimitedName(LStr const *text);

  // Three-way: the first differing element decides, else the element counts.
  int32_t Compare(QualifiedName const &other) const;
  int32_t CompareFS(QualifiedName const &other) const;
  int32_t CompareNC(QualifiedName const &other) const;
  bool Equal(QualifiedName const &other) const;
  bool EqualFS(QualifiedName const &other) const;
  bool EqualNC(QualifiedName const &other) const;
  bool EqualNEltsFS(QualifiedName const &other, int32_t n) const;

  // A 32-bit count, then every element as a Pascal string without padding.
  FUNDO_NODISCARD MgErr Flatten(VXDataWriter *writer) const;
  // Appends the elements read. Reading stops at the first reader error (the
  // elements read so far stay), and room is reserved for no more elements
  // than the rest of the input can hold.
  FUNDO_NODISCARD MgErr UnFlatten(VXDataReader *reader);
  int32_t GetFlatSize(uint32_t version) const;

  bool operator==(QualifiedName const &other) const { return Equal(other); }

 private:
  [[gnu::visibility("hidden")]] FUNDO_NODISCARD MgErr InsertElement(std::string &&element, int32_t pos);
  std::vector<std::string> elements_;
};

// [QualifiedName "a:b"]
void ToDebugStream(DebugStream &s, QualifiedName const &name);

VANTRIX_API_END
