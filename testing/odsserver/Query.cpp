// testing/odsserver/Query.cpp - the test server's instance rows and query answers.
#include "testing/odsserver/Query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "testing/odsserver/LongLong.h"

namespace odsserver {

namespace ods = org::asam::ods;

namespace {

// Every failure leaves as an AoException with severity ERROR and minor code 0, with the reason as
// its text.
[[noreturn]] void Fail(ods::ErrorCode code, const std::string &reason) {
  throw ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

// Only ASCII letters fold; other bytes, including multibyte UTF-8, stay as they are, so "Ä" and
// "ä" still differ.
std::string Lower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

bool IsText(int32_t dataType) { return dataType == ods::DT_STRING || dataType == ods::DT_DATE; }
bool IsReal(int32_t dataType) { return dataType == ods::DT_FLOAT || dataType == ods::DT_DOUBLE; }
// DT_BOOLEAN and DT_ENUM count as integers, so their cells keep the integer member and compare
// numerically.
bool IsInteger(int32_t dataType) {
  return dataType == ods::DT_SHORT || dataType == ods::DT_LONG || dataType == ods::DT_LONGLONG ||
         dataType == ods::DT_BYTE || dataType == ods::DT_BOOLEAN || dataType == ods::DT_ENUM;
}

// Linear scan; when a model lists an aid twice, the first element with it wins.
const Element *ElementOf(const Model &model, int64_t aid) {
  for (const Element &e : model.elements) {
    if (e.aid == aid) return &e;
  }
  return nullptr;
}

// One direction of a relation: from the element that names it.
struct RelationSide {
  int64_t from = 0, to = 0;
  std::string name, inverseName;
  // single says the maximum seen from this side is 1. Such a side is stored on this side's rows as
  // a reference column holding the partner id.
  bool single = false, inverseSingle = false;
};

// In each relation the forward name is tried before the inverse, and the first match wins. An
// empty inverse name never matches. Example: relation 1000 to 1001, "r0" and "inv0", max 1,
// inverseMax -1, asked from 1001 by "inv0", gives from 1001, to 1000, single false, inverseSingle
// true.
bool FindRelation(const Model &model, int64_t aid, const std::string &name, RelationSide &out, bool ignoreCase) {
  auto same = [&](const std::string &a) { return ignoreCase ? Lower(a) == Lower(name) : a == name; };
  for (const Relation &r : model.relations) {
    if (r.elem1 == aid && same(r.name)) {
      out = {r.elem1, r.elem2, r.name, r.inverseName, r.max == 1, r.inverseMax == 1};
      return true;
    }
    if (r.elem2 == aid && !r.inverseName.empty() && same(r.inverseName)) {
      out = {r.elem2, r.elem1, r.inverseName, r.name, r.inverseMax == 1, r.max == 1};
      return true;
    }
  }
  return false;
}

// A column of a row tuple: an attribute or the stored side of a relation.
struct Column {
  int64_t aid = 0;
  std::string name;  // the model's spelling
  int32_t dataType = 0;
  int64_t unitId = 0;
  bool sequence = false;  // its values come from the rows' sequence source
};

// DT_UNKNOWN, the DS_ range from DS_STRING to DS_BYTESTR, DS_EXTERNALREFERENCE and DS_ENUM are
// answered through the sequence source, not from stored cells.
bool IsSequenceColumnType(int32_t dataType) {
  return dataType == ods::DT_UNKNOWN || (dataType >= ods::DS_STRING && dataType <= ods::DS_BYTESTR) ||
         dataType == ods::DS_EXTERNALREFERENCE || dataType == ods::DS_ENUM;
}

// An exact spelling beats a case-insensitive one: with attributes "Name" and "name", a request for
// "name" gets the second.
const Attribute *FindAttribute(const Element &e, const std::string &name) {
  for (const Attribute &a : e.attributes) {
    if (a.name == name) return &a;
  }
  for (const Attribute &a : e.attributes) {
    if (Lower(a.name) == Lower(name)) return &a;
  }
  return nullptr;
}

// Attributes take precedence over relations of the same name. A relation becomes a column only
// when single from this side, and then it reads as DT_LONGLONG partner ids with unit 0.
Column Resolve(const Model &model, int64_t aid, const std::string &name, bool allowSequences = false) {
  const Element *e = ElementOf(model, aid);
  if (!e) Fail(ods::AO_INVALID_ELEMENT, "no element of aid " + std::to_string(aid));
  if (const Attribute *a = FindAttribute(*e, name)) {
    // Checked before the scalar test, because sequence types are neither text, real nor integer
    // and would otherwise fail as not queryable.
    if (allowSequences && IsSequenceColumnType(a->dataType)) return Column{aid, a->name, a->dataType, a->unitId, true};
    if (!IsText(a->dataType) && !IsReal(a->dataType) && !IsInteger(a->dataType)) {
      Fail(ods::AO_NOT_IMPLEMENTED, "attribute " + e->name + "." + a->name + " is not queryable here");
    }
    return Column{aid, a->name, a->dataType, a->unitId};
  }
  RelationSide side;
  // Exact case first, then without case; a many side is not a column and ends in AO_NOT_FOUND.
  if ((FindRelation(model, aid, name, side, false) || FindRelation(model, aid, name, side, true)) && side.single) {
    return Column{aid, side.name, ods::DT_LONGLONG, 0};
  }
  Fail(ods::AO_NOT_FOUND, "element " + e->name + " has no attribute '" + name + "'");
}

// "~" is the null cell for every type. Text and dates keep the text unchanged, including an empty
// one.
bool ParseCell(int32_t dataType, const std::string &text, Cell &cell) {
  cell = Cell{};
  if (text == "~") return true;
  cell.valid = true;
  if (IsText(dataType)) {
    cell.text = true;
    cell.string = text;
    return true;
  }
  if (IsReal(dataType)) {
    // strtod on "" would return 0 with end already on the terminator, so the empty case needs its
    // own rejection.
    if (text.empty()) return false;
    char *end = nullptr;
    cell.real = std::strtod(text.c_str(), &end);
    cell.isReal = true;
    // strtod skips leading white space, so " 2.5" parses while "2.5 " fails the end check.
    return end && *end == '\0';
  }
  if (!IsInteger(dataType)) return false;
  // from_chars takes no leading '+' or white space: "+3" and " 3" fail, and a value beyond int64
  // fails too.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cell.integer);
  return ec == std::errc() && end == text.data() + text.size();
}

// Operands of a condition value: one for a single value, several for a sequence.
std::vector<Cell> Operands(const ods::TS_Value &value) {
  // The discriminator picks the branch. A scalar gives one operand and a sequence gives one per
  // element in order, so an empty sequence gives none. Boolean sequences and every other kind fail
  // as AO_INVALID_DATATYPE.
  const ods::TS_Union &u = value.u;
  std::vector<Cell> out;
  auto text = [&](const char *s) {
    Cell c;
    c.valid = c.text = true;
    // A null string pointer becomes empty text.
    c.string = s ? s : "";
    out.push_back(c);
  };
  auto integer = [&](int64_t v) {
    Cell c;
    c.valid = true;
    c.integer = v;
    out.push_back(c);
  };
  auto real = [&](double v) {
    Cell c;
    c.valid = c.isReal = true;
    c.real = v;
    out.push_back(c);
  };
  switch (u._d()) {
    case ods::DT_STRING: text(u.stringVal()); break;
    case ods::DT_DATE: text(u.dateVal()); break;
    case ods::DT_SHORT: integer(u.shortVal()); break;
    case ods::DT_LONG: integer(u.longVal()); break;
    case ods::DT_LONGLONG: integer(Ll(u.longlongVal())); break;
    case ods::DT_BYTE: integer(u.byteVal()); break;
    case ods::DT_BOOLEAN: integer(u.booleanVal() ? 1 : 0); break;
    case ods::DT_ENUM: integer(u.enumVal()); break;
    case ods::DT_FLOAT: real(u.floatVal()); break;
    case ods::DT_DOUBLE: real(u.doubleVal()); break;
    case ods::DS_STRING:
      for (CORBA::ULong i = 0; i < u.stringSeq().length(); ++i) text(u.stringSeq()[i]);
      break;
    case ods::DS_DATE:
      for (CORBA::ULong i = 0; i < u.dateSeq().length(); ++i) text(u.dateSeq()[i]);
      break;
    case ods::DS_SHORT:
      for (CORBA::ULong i = 0; i < u.shortSeq().length(); ++i) integer(u.shortSeq()[i]);
      break;
    case ods::DS_LONG:
      for (CORBA::ULong i = 0; i < u.longSeq().length(); ++i) integer(u.longSeq()[i]);
      break;
    case ods::DS_ENUM:
      for (CORBA::ULong i = 0; i < u.enumSeq().length(); ++i) integer(u.enumSeq()[i]);
      break;
    case ods::DS_LONGLONG:
      for (CORBA::ULong i = 0; i < u.longlongSeq().length(); ++i) integer(Ll(u.longlongSeq()[i]));
      break;
    case ods::DS_BYTE:
      for (CORBA::ULong i = 0; i < u.byteSeq().length(); ++i) integer(u.byteSeq()[i]);
      break;
    case ods::DS_FLOAT:
      for (CORBA::ULong i = 0; i < u.floatSeq().length(); ++i) real(u.floatSeq()[i]);
      break;
    case ods::DS_DOUBLE:
      for (CORBA::ULong i = 0; i < u.doubleSeq().length(); ++i) real(u.doubleSeq()[i]);
      break;
    default:
      Fail(ods::AO_INVALID_DATATYPE, "condition value of data type " + std::to_string(int(u._d())));
  }
  return out;
}

// Turns UTF-8 into code points, so LIKE's '?' stands for one character rather than one byte. A
// byte that starts no sequence, or whose sequence would run past the end, becomes one code point
// of its own value. Example: C3 A9 gives n 2, lead bits 0x03, then (3 << 6) | 0x29 = U+00E9.
std::u32string Decode(const std::string &s, bool fold) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    // 0x7F >> n keeps the lead byte's payload bits: five for two bytes, four for three, three for
    // four.
    char32_t cp = n == 1 ? c : char32_t(c & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (fold && cp >= U'A' && cp <= U'Z') cp = cp - U'A' + U'a';
    out += cp;
    i += n;
  }
  return out;
}

// "*" any characters, "?" one character.
bool Like(const std::u32string &text, const std::u32string &pattern) {
  // Matches with one backtrack point: star is the last '*' seen and mark the text position it
  // started covering. On a mismatch the star takes one more character and matching restarts after
  // it. Example: "abc" against "a*c": 'a' matches, the star is noted at mark 1, 'c' fails on 'b',
  // the star takes 'b', then 'c' matches.
  size_t t = 0, p = 0, star = std::u32string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      mark = t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// Text against a number fails as an invalid query. Two integers compare exactly; otherwise both
// become double. Strings compare bytewise after the optional ASCII fold, so without folding "B"
// sorts before "a".
int Compare(const Cell &a, const Cell &b, bool fold, const std::string &what) {
  if (a.text != b.text) Fail(ods::AO_QUERY_INVALID, "value of another kind for " + what);
  if (a.text) {
    std::string x = fold ? Lower(a.string) : a.string, y = fold ? Lower(b.string) : b.string;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (!a.isReal && !b.isReal) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  double x = a.isReal ? a.real : double(a.integer), y = b.isReal ? b.real : double(b.integer);
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Condition {
  Column column;
  ods::SelOpcode oper = ods::EQ;
  std::vector<Cell> operands;
};

// The null tests come first and are the only ones true on a null cell. Every other operator is
// false on a null, so NEQ and NOTINSET never match one.
bool Matches(const Condition &c, const Cell &cell) {
  const std::string what = std::to_string(c.column.aid) + "." + c.column.name;
  if (c.oper == ods::IS_NULL) return !cell.valid;
  if (c.oper == ods::IS_NOT_NULL) return cell.valid;
  if (!cell.valid) return false;
  // Folding covers CI_EQ to CI_LIKE in enum order, plus CI_NOTLIKE, which lies after that range
  // next to NOTLIKE.
  const bool fold = c.oper >= ods::CI_EQ && c.oper <= ods::CI_LIKE ? true : c.oper == ods::CI_NOTLIKE;
  auto one = [&]() -> const Cell & {
    // Comparisons and patterns need exactly one operand; a sequence of two fails here.
    if (c.operands.size() != 1) Fail(ods::AO_QUERY_INVALID, "one value expected for " + what);
    return c.operands.front();
  };
  // An empty operand list matches nothing, so NOTINSET with no operands matches every non-null
  // cell.
  auto inSet = [&] {
    for (const Cell &o : c.operands) {
      if (Compare(cell, o, fold, what) == 0) return true;
    }
    return false;
  };
  auto like = [&] {
    const Cell &o = one();
    if (!cell.text || !o.text) Fail(ods::AO_QUERY_INVALID, "pattern on a value that is no text for " + what);
    return Like(Decode(cell.string, fold), Decode(o.string, fold));
  };
  switch (c.oper) {
    case ods::EQ: case ods::CI_EQ: return Compare(cell, one(), fold, what) == 0;
    case ods::NEQ: case ods::CI_NEQ: return Compare(cell, one(), fold, what) != 0;
    case ods::LT: case ods::CI_LT: return Compare(cell, one(), fold, what) < 0;
    case ods::GT: case ods::CI_GT: return Compare(cell, one(), fold, what) > 0;
    case ods::LTE: case ods::CI_LTE: return Compare(cell, one(), fold, what) <= 0;
    case ods::GTE: case ods::CI_GTE: return Compare(cell, one(), fold, what) >= 0;
    case ods::INSET: case ods::CI_INSET: return inSet();
    case ods::NOTINSET: case ods::CI_NOTINSET: return !inSet();
    case ods::LIKE: case ods::CI_LIKE: return like();
    case ods::NOTLIKE: case ods::CI_NOTLIKE: return !like();
    case ods::BETWEEN:
      if (c.operands.size() != 2) Fail(ods::AO_QUERY_INVALID, "two values expected for " + what);
      // Inclusive at both ends and never folded: 5 BETWEEN 5 and 10 is true.
      return Compare(cell, c.operands[0], false, what) >= 0 && Compare(cell, c.operands[1], false, what) <= 0;
    default:
      Fail(ods::AO_QUERY_TYPE_INVALID, "unknown SelOpcode " + std::to_string(int(c.oper)));
  }
}

// The rows of a query: one instance per element taking part (null for an
// outer join without partner).
struct Tuples {
  // slots maps an aid to its position within every tuple, so all tuples have the same width.
  std::map<int64_t, size_t> slots;
  std::vector<std::vector<const Row *>> rows;
};

// A null partner from an outer join and an absent value both yield the shared static invalid cell.
// The reference stays valid after the call and can be stored, as ColumnValues does.
const Cell &CellOf(const std::vector<const Row *> &tuple, size_t slot, const Column &column) {
  static const Cell kInvalid;
  const Row *row = tuple[slot];
  if (!row) return kInvalid;
  auto it = row->values.find(column.name);
  return it == row->values.end() ? kInvalid : it->second;
}

// Expression over conditions: tokens 0 condition, 1 AND, 2 OR, 3 NOT, 4 (, 5 ).
struct Token {
  int kind;
  // Only read for kind 0.
  size_t condition;
};

// Recursive descent over the tokens, with OR binding loosest, then AND, then NOT and brackets.
// Nodes live in a vector and point to each other by index. It holds references to the tokens,
// conditions and slots, so it must not outlive them, which Filter's local use keeps.
class Expression {
 public:
  Expression(const std::vector<Token> &tokens, const std::vector<Condition> &conditions,
             const std::map<int64_t, size_t> &slots)
      : tokens_(tokens), conditions_(conditions), slots_(slots) {
    // Without tokens root_ stays -1 and Evaluate accepts every tuple.
    if (tokens_.empty()) return;
    size_t at = 0;
    root_ = Or(at);
    // A token left after a full parse, such as a stray ")", is an error.
    if (at != tokens_.size()) Fail(ods::AO_QUERY_INVALID, "unexpected operator in the conditions");
  }
  bool Evaluate(const std::vector<const Row *> &tuple) const { return root_ < 0 || Eval(size_t(root_), tuple); }

 private:
  struct Node {
    int kind;  // 0 condition, 1 and, 2 or, 3 not
    int a = -1, b = -1;
    size_t condition = 0;
  };
  int Add(Node n) {
    nodes_.push_back(n);
    return int(nodes_.size() - 1);
  }
  // Left-associative: a OR b OR c becomes (a OR b) OR c.
  int Or(size_t &at) {
    int left = And(at);
    while (at < tokens_.size() && tokens_[at].kind == 2) {
      ++at;
      left = Add(Node{2, left, And(at)});
    }
    return left;
  }
  int And(size_t &at) {
    int left = Factor(at);
    while (at < tokens_.size() && tokens_[at].kind == 1) {
      ++at;
      left = Add(Node{1, left, Factor(at)});
    }
    return left;
  }
  int Factor(size_t &at) {
    if (at >= tokens_.size()) Fail(ods::AO_QUERY_INVALID, "the conditions end with an operator");
    const Token t = tokens_[at++];
    if (t.kind == 0) return Add(Node{0, -1, -1, t.condition});
    // NOT takes one factor, so NOT a AND b means (NOT a) AND b.
    if (t.kind == 3) return Add(Node{3, Factor(at)});
    if (t.kind == 4) {
      // Brackets add no node; the inner root stands for the whole group.
      int inner = Or(at);
      if (at >= tokens_.size() || tokens_[at].kind != 5) Fail(ods::AO_QUERY_INVALID, "a bracket is not closed");
      ++at;
      return inner;
    }
    Fail(ods::AO_QUERY_INVALID, "an operator where a condition belongs");
  }
  // Filter checks every condition's aid with Slot before building the expression, so slots_.at
  // finds each one. AND and OR short-circuit, so a later comparison error is only raised when that
  // branch runs.
  bool Eval(size_t node, const std::vector<const Row *> &tuple) const {
    const Node &n = nodes_[node];
    switch (n.kind) {
      case 0: {
        const Condition &c = conditions_[n.condition];
        return Matches(c, CellOf(tuple, slots_.at(c.column.aid), c.column));
      }
      case 1: return Eval(size_t(n.a), tuple) && Eval(size_t(n.b), tuple);
      case 2: return Eval(size_t(n.a), tuple) || Eval(size_t(n.b), tuple);
      default: return !Eval(size_t(n.a), tuple);
    }
  }

  const std::vector<Token> &tokens_;
  const std::vector<Condition> &conditions_;
  const std::map<int64_t, size_t> &slots_;
  std::vector<Node> nodes_;
  int root_ = -1;
};

// Adjacent operands mean AND.
void Push(std::vector<Token> &tokens, Token t) {
  const bool startsOperand = t.kind == 0 || t.kind == 3 || t.kind == 4;
  if (startsOperand && !tokens.empty() && (tokens.back().kind == 0 || tokens.back().kind == 5)) {
    tokens.push_back(Token{1, 0});
  }
  tokens.push_back(t);
}

// Kinds as in Token: 1 AND, 2 OR, 3 NOT, 4 open, 5 close.
int OperatorKind(ods::SelOperator op) {
  switch (op) {
    case ods::AND: return 1;
    case ods::OR: return 2;
    case ods::NOT: return 3;
    case ods::OPEN: return 4;
    case ods::CLOSE: return 5;
  }
  Fail(ods::AO_QUERY_INVALID, "unknown SelOperator");
}

// Holds the query's tuples through Start, Join, Filter, Group or Order, Limit, and then the column
// answers. Start must come first, since every join needs an element that is already a slot.
class Evaluation {
 public:
  Evaluation(const Model &model, const Rows &rows) : model_(model), rows_(rows) {}

  // The start element takes slot 0 even without rows, so later joins and columns still find it; no
  // rows means no tuples.
  void Start(int64_t aid) {
    if (!ElementOf(model_, aid)) Fail(ods::AO_INVALID_ELEMENT, "no element of aid " + std::to_string(aid));
    tuples_.slots[aid] = 0;
    auto it = rows_.byAid.find(aid);
    if (it == rows_.byAid.end()) return;
    for (const Row &r : it->second) tuples_.rows.push_back({&r});
  }

  // Passes repeat until one places nothing, so joins may come in any order as long as each touches
  // an element that is already joined. Example: start 1 with joins 2>3 and 1>2: the first pass
  // skips 2>3 and places 1>2, and the second places 2>3.
  void Join(const ods::JoinDefSequence &joins) {
    std::vector<bool> done(joins.length(), false);
    for (bool progress = true; progress;) {
      progress = false;
      for (CORBA::ULong i = 0; i < joins.length(); ++i) {
        if (done[i]) continue;
        const ods::JoinDef &j = joins[i];
        const int64_t from = Ll(j.fromAID), to = Ll(j.toAID);
        const bool hasFrom = tuples_.slots.count(from) != 0, hasTo = tuples_.slots.count(to) != 0;
        if (!hasFrom && !hasTo) continue;
        RelationSide side;
        const std::string name = j.refName.in() ? j.refName.in() : "";
        // The relation is looked up from fromAID with exact case and must lead to toAID. When only
        // toAID is known, Expand walks it backwards.
        if (!FindRelation(model_, from, name, side, false) || side.to != to) {
          Fail(ods::AO_INVALID_RELATION, "no relation '" + name + "' from aid " + std::to_string(from) + " to aid " +
                                             std::to_string(to));
        }
        // With both ends already joined, the join filters the tuples instead of adding a slot.
        Expand(side, hasFrom, hasFrom && hasTo, j.joiningType == ods::JTOUTER);
        done[i] = progress = true;
      }
    }
    for (CORBA::ULong i = 0; i < joins.length(); ++i) {
      if (!done[i]) Fail(ods::AO_NO_PATH_TO_ELEMENT, "join not connected to the queried element");
    }
  }

  // Also called for its check alone: it fails when an element is not reached by the start or the
  // joins.
  size_t Slot(int64_t aid) const {
    auto it = tuples_.slots.find(aid);
    if (it == tuples_.slots.end()) {
      Fail(ods::AO_NO_PATH_TO_ELEMENT, "aid " + std::to_string(aid) + " is not joined to the query");
    }
    return it->second;
  }

  // Every condition's element is checked before any tuple is evaluated.
  void Filter(const std::vector<Token> &tokens, const std::vector<Condition> &conditions) {
    for (const Condition &c : conditions) Slot(c.column.aid);
    Expression expression(tokens, conditions, tuples_.slots);
    std::vector<std::vector<const Row *>> kept;
    for (auto &tuple : tuples_.rows) {
      if (expression.Evaluate(tuple)) kept.push_back(tuple);
    }
    tuples_.rows.swap(kept);
  }

  // Keeps the first tuple of each distinct key combination in row order. The seen list is searched
  // linearly, so the cost grows with the square of the rows.
  void Group(const std::vector<Column> &columns) {
    if (columns.empty()) return;
    std::vector<std::string> seen;
    std::vector<std::vector<const Row *>> kept;
    for (auto &tuple : tuples_.rows) {
      std::string key;
      for (const Column &c : columns) {
        const Cell &cell = CellOf(tuple, Slot(c.aid), c);
        // The prefixes keep text "1" apart from integer 1, and 0x1f separates columns. Reals go
        // through to_string with six decimals, so 0.1 and 0.1000001 share the key "r0.100000".
        key += cell.valid ? (cell.text ? "s" + cell.string : cell.isReal ? "r" + std::to_string(cell.real)
                                                                          : "i" + std::to_string(cell.integer))
                          : "~";
        key += '\x1f';
      }
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      kept.push_back(tuple);
    }
    tuples_.rows.swap(kept);
  }

  void Order(const std::vector<std::pair<Column, bool>> &keys) {
    if (keys.empty()) return;
    // Stable, so ties keep the filtered order. A null sorts below any value: first when ascending,
    // last when descending.
    std::stable_sort(tuples_.rows.begin(), tuples_.rows.end(), [&](const auto &a, const auto &b) {
      for (const auto &[column, ascending] : keys) {
        const size_t slot = Slot(column.aid);
        const Cell &x = CellOf(a, slot, column), &y = CellOf(b, slot, column);
        int order = x.valid == y.valid ? (x.valid ? Compare(x, y, false, column.name) : 0) : (x.valid ? 1 : -1);
        if (order != 0) return ascending ? order < 0 : order > 0;
      }
      return false;
    });
  }

  void Limit(int32_t howMany) {
    // Zero or a negative count means no limit.
    if (howMany > 0 && tuples_.rows.size() > size_t(howMany)) tuples_.rows.resize(size_t(howMany));
  }

  ods::NameValueSeqUnitId ColumnValues(const Column &c) const {
    const size_t slot = Slot(c.aid);
    std::vector<const Cell *> cells;
    for (const auto &tuple : tuples_.rows) cells.push_back(&CellOf(tuple, slot, c));
    return CellColumn(c.name, c.dataType, c.unitId, cells);
  }

  const std::vector<std::vector<const Row *>> &RowTuples() const { return tuples_.rows; }

  // The flag is 15 for a value and 0 for a null; a null's slot holds the default cell member, 0 or
  // empty text. Types outside the listed ones, such as relation columns, are sent as longlong.
  static ods::NameValueSeqUnitId CellColumn(const std::string &name, int32_t dataType, int64_t unitId,
                                            const std::vector<const Cell *> &cells) {
    ods::NameValueSeqUnitId out;
    out.valName = name.c_str();
    out.unitId = ToLl(unitId);
    const CORBA::ULong n = CORBA::ULong(cells.size());
    out.value.flag.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) out.value.flag[i] = cells[i]->valid ? 15 : 0;
    auto fill = [&](auto &seq, auto value) {
      seq.length(n);
      for (CORBA::ULong i = 0; i < n; ++i) seq[i] = value(*cells[i]);
    };
    ods::TS_UnionSeq &u = out.value.u;
    switch (dataType) {
      case ods::DT_STRING: { ods::S_STRING s; fill(s, [](const Cell &x) { return CORBA::string_dup(x.string.c_str()); }); u.stringVal(s); break; }
      case ods::DT_DATE: { ods::S_DATE s; fill(s, [](const Cell &x) { return CORBA::string_dup(x.string.c_str()); }); u.dateVal(s); break; }
      case ods::DT_SHORT: { ods::S_SHORT s; fill(s, [](const Cell &x) { return CORBA::Short(x.integer); }); u.shortVal(s); break; }
      case ods::DT_LONG: { ods::S_LONG s; fill(s, [](const Cell &x) { return CORBA::Long(x.integer); }); u.longVal(s); break; }
      case ods::DT_ENUM: { ods::S_LONG s; fill(s, [](const Cell &x) { return CORBA::Long(x.integer); }); u.enumVal(s); break; }
      case ods::DT_BYTE: { ods::S_BYTE s; fill(s, [](const Cell &x) { return CORBA::Octet(x.integer); }); u.byteVal(s); break; }
      case ods::DT_BOOLEAN: { ods::S_BOOLEAN s; fill(s, [](const Cell &x) { return CORBA::Boolean(x.integer != 0); }); u.booleanVal(s); break; }
      case ods::DT_FLOAT: { ods::S_FLOAT s; fill(s, [](const Cell &x) { return CORBA::Float(x.real); }); u.floatVal(s); break; }
      case ods::DT_DOUBLE: { ods::S_DOUBLE s; fill(s, [](const Cell &x) { return CORBA::Double(x.real); }); u.doubleVal(s); break; }
      default: { ods::S_LONGLONG s; fill(s, [](const Cell &x) { return ToLl(x.integer); }); u.longlongVal(s); break; }
    }
    return out;
  }

  // One sequence per row from the source; false when the rows' sequences
  // differ in type, which one result column cannot carry.
  bool SequenceColumn(const Column &c, ods::NameValueSeqUnitId &out) const {
    out.valName = c.name.c_str();
    out.unitId = ToLl(c.unitId);
    const CORBA::ULong n = CORBA::ULong(tuples_.rows.size());
    const size_t slot = Slot(c.aid);
    if (rows_.sequenceTypes) {
      int32_t first = 0;
      for (CORBA::ULong i = 0; i < n; ++i) {
        const Row *row = tuples_.rows[i][slot];
        const int32_t type = row ? rows_.sequenceTypes(c.aid, row->id, c.name) : 0;
        if (type != 0 && first != 0 && type != first) return false;
        if (first == 0) first = type;
      }
    }
    std::vector<ods::TS_Value> values(n);
    std::vector<bool> found(n, false);
    ods::DataType type = c.dataType == ods::DT_UNKNOWN ? ods::DS_DOUBLE : ods::DataType(c.dataType);
    bool typed = false;
    for (CORBA::ULong i = 0; i < n; ++i) {
      const Row *row = tuples_.rows[i][slot];
      // A null partner, a missing source or a false answer leaves the row unfilled: flag 0 and an
      // empty inner sequence.
      found[i] = row && rows_.sequences && rows_.sequences(c.aid, row->id, c.name, values[i]);
      if (found[i] && !typed) {
        type = values[i].u._d();
        typed = true;
      }
      if (found[i] && values[i].u._d() != type) return false;
    }
    out.value.flag.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) out.value.flag[i] = found[i] ? values[i].flag : CORBA::Short(0);
    // Each row's buffer moves into the answer: large sequences are not copied.
    auto fill = [&](auto &outer, auto get) {
      outer.length(n);
      for (CORBA::ULong i = 0; i < n; ++i) {
        if (!found[i]) continue;
        auto &from = get(values[i].u);
        const CORBA::ULong maximum = from.maximum(), length = from.length();
        // get_buffer(true) takes the buffer away from values[i], and replace with release true
        // hands it to the outer element, so values[i] must not be read afterwards.
        outer[i].replace(maximum, length, from.get_buffer(true), true);
      }
    };
    ods::TS_UnionSeq &u = out.value.u;
    auto move = [](auto &from, auto &to) {
      const CORBA::ULong maximum = from.maximum(), length = from.length();
      // Moves the filled outer sequence into the union branch the same way, without copying its
      // elements.
      to.replace(maximum, length, from.get_buffer(true), true);
    };
    switch (type) {
#define ODSSERVER_SEQUENCES(OUTER, INNER, MEMBER)                                      \
  {                                                                                   \
    OUTER s;                                                                          \
    fill(s, [](ods::TS_Union &x) -> INNER & { return x.MEMBER(); });                   \
    u.MEMBER(OUTER());                                                                \
    move(s, u.MEMBER());                                                              \
    break;                                                                            \
  }
      case ods::DS_STRING: ODSSERVER_SEQUENCES(ods::SS_STRING, ods::S_STRING, stringSeq)
      case ods::DS_DATE: ODSSERVER_SEQUENCES(ods::SS_DATE, ods::S_DATE, dateSeq)
      case ods::DS_SHORT: ODSSERVER_SEQUENCES(ods::SS_SHORT, ods::S_SHORT, shortSeq)
      case ods::DS_LONG: ODSSERVER_SEQUENCES(ods::SS_LONG, ods::S_LONG, longSeq)
      case ods::DS_BYTE: ODSSERVER_SEQUENCES(ods::SS_BYTE, ods::S_BYTE, byteSeq)
      case ods::DS_FLOAT: ODSSERVER_SEQUENCES(ods::SS_FLOAT, ods::S_FLOAT, floatSeq)
      case ods::DS_LONGLONG: ODSSERVER_SEQUENCES(ods::SS_LONGLONG, ods::S_LONGLONG, longlongSeq)
      default:
        // Other sequence types are not served: their rows are invalid.
        if (type != ods::DS_DOUBLE) {
          for (CORBA::ULong i = 0; i < n; ++i) {
            found[i] = false;
            out.value.flag[i] = 0;
          }
        }
        ODSSERVER_SEQUENCES(ods::SS_DOUBLE, ods::S_DOUBLE, doubleSeq)
#undef ODSSERVER_SEQUENCES
    }
    return true;
  }

 private:
  // Adds (or with both sides present, checks) the partners over one relation.
  void Expand(const RelationSide &side, bool knownIsFrom, bool both, bool outer) {
    // The new slot is the current tuple width, or the slot count when there are no tuples, so slot
    // numbers stay equal to tuple positions. Each tuple is paired with every related candidate, so
    // a many side multiplies the tuples.
    const int64_t other = knownIsFrom ? side.to : side.from;
    const size_t known = tuples_.slots.at(knownIsFrom ? side.from : side.to);
    size_t slot = both ? tuples_.slots.at(other) : tuples_.rows.empty() ? tuples_.slots.size() : tuples_.rows[0].size();
    if (!both) tuples_.slots[other] = slot;
    static const std::vector<Row> kNone;
    auto it = rows_.byAid.find(other);
    const std::vector<Row> &candidates = it == rows_.byAid.end() ? kNone : it->second;
    std::vector<std::vector<const Row *>> out;
    for (auto &tuple : tuples_.rows) {
      const Row *mine = tuple[known];
      bool any = false;
      for (const Row &p : candidates) {
        // With both ends present, only the partner already in the tuple is tested.
        if (both && tuple[slot] != &p) continue;
        const Row &fromRow = knownIsFrom ? *mine : p;
        const Row &toRow = knownIsFrom ? p : *mine;
        // A null known row from an earlier outer join relates to nothing, so it survives only
        // through another outer join.
        if (!mine || !Related(side, fromRow, toRow)) continue;
        any = true;
        auto next = tuple;
        if (!both) next.push_back(&p);
        out.push_back(std::move(next));
      }
      // Without a partner, an inner join drops the tuple. An outer join keeps it with a null
      // partner, or unchanged when both ends were already present.
      if (!any && outer) {
        auto next = tuple;
        if (!both) next.push_back(nullptr);
        out.push_back(std::move(next));
      }
    }
    tuples_.rows.swap(out);
  }

  // A single side stores the partner id under the relation name on the from row. Otherwise the
  // inverse, when single, stores it on the to row. Relations with neither side single fail.
  bool Related(const RelationSide &side, const Row &from, const Row &to) const {
    if (side.single) {
      auto v = from.values.find(side.name);
      return v != from.values.end() && v->second.valid && v->second.integer == to.id;
    }
    if (side.inverseSingle) {
      auto v = to.values.find(side.inverseName);
      return v != to.values.end() && v->second.valid && v->second.integer == from.id;
    }
    Fail(ods::AO_NOT_IMPLEMENTED, "relation " + side.name + " has no stored side here");
  }

  const Model &model_;
  const Rows &rows_;
  Tuples tuples_;
};

struct Selection {
  std::vector<Column> columns;
};

std::vector<Column> Select(const Model &model, int64_t aid, const std::string &name, bool allowSequences = false) {
  // "*" expands to the element's attributes in model order, without relations. One attribute that
  // cannot be served makes the whole "*" fail.
  if (name == "*") {
    const Element *e = ElementOf(model, aid);
    if (!e) Fail(ods::AO_INVALID_ELEMENT, "no element of aid " + std::to_string(aid));
    std::vector<Column> all;
    for (const Attribute &a : e->attributes) all.push_back(Resolve(model, aid, a.name, allowSequences));
    return all;
  }
  return {Resolve(model, aid, name, allowSequences)};
}

// Columns grouped by element, in the order the elements first appear.
std::vector<std::pair<int64_t, std::vector<Column>>> ByElement(const std::vector<Column> &columns) {
  std::vector<std::pair<int64_t, std::vector<Column>>> out;
  for (const Column &c : columns) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == c.aid; });
    if (it == out.end()) {
      out.push_back({c.aid, {}});
      it = out.end() - 1;
    }
    it->second.push_back(c);
  }
  return out;
}

// A null pointer gives ''.
std::string Quote(const char *s) { return std::string("'") + (s ? s : "") + "'"; }

std::string AidName(const ods::AIDName &a) { return std::to_string(Ll(a.aid)) + "." + (a.aaName.in() ? a.aaName.in() : ""); }

const char *const kOpcodes[] = {"EQ",     "NEQ",    "LT",     "GT",       "LTE",         "GTE",     "INSET",   "NOTINSET",
                                "LIKE",   "CI_EQ",  "CI_NEQ", "CI_LT",    "CI_GT",       "CI_LTE",  "CI_GTE",  "CI_INSET",
                                "CI_NOTINSET", "CI_LIKE", "IS_NULL", "IS_NOT_NULL", "NOTLIKE", "CI_NOTLIKE", "BETWEEN"};
const char *const kOperators[] = {"AND", "OR", "NOT", "(", ")"};

// The tables follow enum order, and values beyond them print "?".
std::string Opcode(ods::SelOpcode op) { return size_t(op) < std::size(kOpcodes) ? kOpcodes[op] : "?"; }
std::string Operator(ods::SelOperator op) { return size_t(op) < std::size(kOperators) ? kOperators[op] : "?"; }

}  // namespace

// Each line is instance, aid, then name=text fields. Attribute names must match exactly; the last
// attribute of a repeated name wins the loop. A single relation takes the partner's id. The id
// comes from the attribute whose base name is "id" in any case. Rows are appended per aid in file
// order.
bool ParseRows(const std::string &text, const Model &model, Rows &rows, std::string &error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    auto bad = [&](const std::string &why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    // fields[0] always exists because the split yields at least one field.
    if (fields[0] != "instance" || fields.size() < 2) return bad("expected instance<TAB>aid<TAB>name=text...");
    int64_t aid = 0;
    auto [end, ec] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), aid);
    if (ec != std::errc() || end != fields[1].data() + fields[1].size()) return bad("bad aid");
    const Element *e = ElementOf(model, aid);
    if (!e) return bad("no element of aid " + fields[1]);
    Row row;
    bool hasId = false;
    for (size_t i = 2; i < fields.size(); ++i) {
      size_t eq = fields[i].find('=');
      if (eq == std::string::npos) return bad("expected name=text");
      // Only the first '=' splits, so the text may itself contain '='.
      const std::string name = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
      const Attribute *a = nullptr;
      for (const Attribute &candidate : e->attributes) {
        if (candidate.name == name) a = &candidate;
      }
      RelationSide side;
      Cell cell;
      if (a) {
        if (!ParseCell(a->dataType, value, cell)) return bad("bad value of " + name);
        if (Lower(a->baseName) == "id") {
          if (!cell.valid) return bad("invalid id");
          row.id = cell.integer;
          hasId = true;
        }
      } else if (FindRelation(model, aid, name, side, false) && side.single) {
        if (!ParseCell(ods::DT_LONGLONG, value, cell)) return bad("bad reference " + name);
      } else {
        return bad("element " + e->name + " has no attribute or single relation " + name);
      }
      // A name given twice on one line is an error, whether attribute or relation.
      if (row.values.count(name)) return bad(name + " given twice");
      row.values[name] = cell;
    }
    if (!hasId) return bad("instance without id");
    rows.byAid[aid].push_back(std::move(row));
  }
  return true;
}

// Ids run from 1 to count, after any rows already held for the aid. Row i = 2 gets id 3, text
// "v2", real 1.0 and integer 2, and every date is the same fixed text. Attributes of other types
// are left out and read as null.
bool GenerateRows(const Model &model, int64_t aid, int count, Rows &rows) {
  const Element *e = ElementOf(model, aid);
  if (!e) return false;
  std::vector<Row> &out = rows.byAid[aid];
  // A count of zero or less adds nothing and still returns true.
  out.reserve(out.size() + size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    Row row;
    row.id = i + 1;
    for (const Attribute &a : e->attributes) {
      Cell cell;
      cell.valid = true;
      if (Lower(a.baseName) == "id") {
        cell.integer = row.id;
      } else if (a.dataType == ods::DT_DATE) {
        cell.text = true;
        cell.string = "20200101120000";
      } else if (IsText(a.dataType)) {
        cell.text = true;
        cell.string = "v" + std::to_string(i);
      } else if (IsReal(a.dataType)) {
        cell.isReal = true;
        cell.real = i * 0.5;
      } else if (IsInteger(a.dataType)) {
        cell.integer = i;
      } else {
        continue;
      }
      row.values[a.name] = cell;
    }
    out.push_back(std::move(row));
  }
  return true;
}

namespace {

// The same key as Group builds: prefix by kind, "~" for null.
std::string CellKey(const Cell &cell) {
  if (!cell.valid) return "~";
  return cell.text ? "s" + cell.string : cell.isReal ? "r" + std::to_string(cell.real) : "i" + std::to_string(cell.integer);
}

bool SameColumn(const Column &a, const Column &b) { return a.aid == b.aid && a.name == b.name; }

// Indexed by AggrFunc value.
const char *const kAggregateNames[] = {"NONE", "COUNT", "DCOUNT", "MIN", "MAX", "AVG", "STDDEV", "SUM", "DISTINCT", "POINT"};

// One aggregate over the rows of a group; its data type in `dataType`.
Cell AggregateCell(ods::AggrFunc function, const Column &c, const std::vector<const Cell *> &cells, int32_t &dataType) {
  const std::string what = std::to_string(c.aid) + "." + c.name;
  std::vector<const Cell *> valid;
  for (const Cell *cell : cells) {
    if (cell->valid) valid.push_back(cell);
  }
  Cell out;
  dataType = c.dataType;
  switch (function) {
    case ods::COUNT:
    case ods::DCOUNT: {
      dataType = ods::DT_LONG;
      out.valid = true;
      if (function == ods::COUNT) {
        out.integer = int64_t(valid.size());
      } else {
        std::vector<std::string> keys;
        for (const Cell *cell : valid) keys.push_back(CellKey(*cell));
        std::sort(keys.begin(), keys.end());
        out.integer = int64_t(std::unique(keys.begin(), keys.end()) - keys.begin());
      }
      return out;
    }
    case ods::MIN:
    case ods::MAX:
      for (const Cell *cell : valid) {
        if (!out.valid || (function == ods::MIN ? Compare(*cell, out, false, what) < 0 : Compare(*cell, out, false, what) > 0)) {
          out = *cell;
        }
      }
      return out;
    case ods::AVG:
    case ods::STDDEV:
    case ods::SUM: {
      if (IsText(c.dataType)) Fail(ods::AO_QUERY_INVALID, std::string(kAggregateNames[function]) + " of the text attribute " + what);
      // A group without values gives a null cell and keeps the column's own type.
      if (valid.empty()) return out;
      out.valid = true;
      if (function == ods::SUM && !IsReal(c.dataType)) {
        dataType = ods::DT_LONGLONG;
        for (const Cell *cell : valid) out.integer += cell->integer;
        return out;
      }
      dataType = ods::DT_DOUBLE;
      out.isReal = true;
      double sum = 0;
      for (const Cell *cell : valid) sum += cell->isReal ? cell->real : double(cell->integer);
      if (function == ods::SUM) {
        out.real = sum;
        return out;
      }
      const double mean = sum / double(valid.size());
      if (function == ods::AVG) {
        out.real = mean;
        return out;
      }
      // The population's standard deviation: one value gives 0.
      double squares = 0;
      for (const Cell *cell : valid) {
        const double d = (cell->isReal ? cell->real : double(cell->integer)) - mean;
        squares += d * d;
      }
      out.real = std::sqrt(squares / double(valid.size()));
      return out;
    }
    default:
      Fail(ods::AO_NOT_IMPLEMENTED, std::string("the aggregate ") +
                                        (size_t(function) < std::size(kAggregateNames) ? kAggregateNames[function] : "?") +
                                        " is not served here");
  }
}

}  // namespace

// Aggregates: the rows fall into groups by the groupBy columns and the
// DISTINCT columns (in the order the groups first appear; without either,
// all rows are one group, also when there are none); every other column
// must be aggregated, as in SQL. Aggregated columns are named "MAX(Size)".
namespace {

// Keys are the groupBy columns, then the DISTINCT ones; every plain column must be one of them.
// Groups are keyed by CellKey and kept in first-appearance order, so ordering the rows beforehand
// sets the order of the groups. howMany limits groups, not rows.
ods::ResultSetExtSequence *AggregatedResult(const Evaluation &evaluation, const std::vector<Column> &columns,
                                            const std::vector<ods::AggrFunc> &aggregates,
                                            const std::vector<Column> &groupBy, int32_t howMany) {
  std::vector<Column> keys = groupBy;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (aggregates[i] == ods::DISTINCT) keys.push_back(columns[i]);
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (aggregates[i] != ods::NONE) continue;
    if (std::none_of(keys.begin(), keys.end(), [&](const Column &k) { return SameColumn(k, columns[i]); })) {
      Fail(ods::AO_QUERY_INVALID, "the attribute " + columns[i].name + " is neither grouped nor aggregated");
    }
  }
  const auto &rows = evaluation.RowTuples();
  std::vector<std::vector<const std::vector<const Row *> *>> groups;
  std::map<std::string, size_t> groupOf;
  for (const auto &tuple : rows) {
    std::string key;
    for (const Column &k : keys) key += CellKey(CellOf(tuple, evaluation.Slot(k.aid), k)) + '\x1f';
    auto [it, added] = groupOf.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&tuple);
  }
  // Without keys an empty result still makes one group, so COUNT answers 0; with keys and no rows
  // there are no groups.
  if (keys.empty() && groups.empty()) groups.emplace_back();
  if (howMany > 0 && groups.size() > size_t(howMany)) groups.resize(size_t(howMany));

  auto *out = new ods::ResultSetExtSequence;
  std::unique_ptr<ods::ResultSetExtSequence> guard(out);
  out->length(1);
  ods::ResultSetExt &set = (*out)[0];
  std::vector<std::pair<int64_t, std::vector<size_t>>> elements;  // column indices per element
  for (size_t i = 0; i < columns.size(); ++i) {
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto &e) { return e.first == columns[i].aid; });
    if (it == elements.end()) {
      elements.push_back({columns[i].aid, {}});
      it = elements.end() - 1;
    }
    it->second.push_back(i);
  }
  set.firstElems.length(CORBA::ULong(elements.size()));
  for (size_t e = 0; e < elements.size(); ++e) {
    ods::ElemResultSetExt &elem = set.firstElems[CORBA::ULong(e)];
    elem.aid = ToLl(elements[e].first);
    elem.values.length(CORBA::ULong(elements[e].second.size()));
    for (size_t k = 0; k < elements[e].second.size(); ++k) {
      const size_t i = elements[e].second[k];
      const Column &c = columns[i];
      const size_t slot = evaluation.Slot(c.aid);
      std::vector<Cell> computed;
      computed.reserve(groups.size());
      int32_t dataType = c.dataType;
      for (const auto &members : groups) {
        std::vector<const Cell *> cells;
        for (const auto *tuple : members) cells.push_back(&CellOf(*tuple, slot, c));
        // Plain and DISTINCT columns are keys, so the group's first row holds the value shared by
        // all its rows.
        if (aggregates[i] == ods::NONE || aggregates[i] == ods::DISTINCT) {
          computed.push_back(cells.empty() ? Cell{} : *cells.front());
        } else {
          computed.push_back(AggregateCell(aggregates[i], c, cells, dataType));
        }
      }
      std::vector<const Cell *> pointers;
      for (const Cell &cell : computed) pointers.push_back(&cell);
      const std::string name =
          aggregates[i] == ods::NONE ? c.name : std::string(kAggregateNames[aggregates[i]]) + "(" + c.name + ")";
      elem.values[CORBA::ULong(k)] = Evaluation::CellColumn(name, dataType, c.unitId, pointers);
    }
  }
  // Everything is in firstElems; no iterator follows.
  set.restElems = ods::ElemResultSetExtSeqIterator::_nil();
  return guard.release();
}

}  // namespace

// Columns come from the selection, the first selected element is the start, and the joins then
// reach the others. Each condition item is either a condition or an operator, with AND implied
// between adjacent operands. Any aggregate leads to AggregatedResult, otherwise rows are grouped,
// ordered and limited.
ods::ResultSetExtSequence *QueryEngine::GetInstancesExt(const ods::QueryStructureExt &query, int32_t howMany) const {
  if (query.anuSeq.length() == 0) Fail(ods::AO_BAD_PARAMETER, "empty selection");
  std::vector<Column> columns;
  std::vector<ods::AggrFunc> aggregates;  // one per column
  for (CORBA::ULong i = 0; i < query.anuSeq.length(); ++i) {
    const ods::SelAIDNameUnitId &s = query.anuSeq[i];
    const std::string name = s.attr.aaName.in() ? s.attr.aaName.in() : "";
    if (s.aggregate != ods::NONE && name == "*") Fail(ods::AO_QUERY_INVALID, "an aggregate of * is not served");
    // Sequence columns are allowed only when a sequence source exists.
    for (Column &c : Select(model_, Ll(s.attr.aid), name, bool(rows_.sequences))) {
      columns.push_back(c);
      aggregates.push_back(s.aggregate);
    }
  }
  Evaluation evaluation(model_, rows_);
  evaluation.Start(Ll(query.anuSeq[0].attr.aid));
  evaluation.Join(query.joinSeq);
  // Every selected element must be reached by the joins before any filtering.
  for (const Column &c : columns) evaluation.Slot(c.aid);

  std::vector<Condition> conditions;
  std::vector<Token> tokens;
  for (CORBA::ULong i = 0; i < query.condSeq.length(); ++i) {
    const ods::SelItem &item = query.condSeq[i];
    if (item._d() == ods::SEL_VALUE_TYPE) {
      const ods::SelValueExt &v = item.value();
      // Conditions never take sequence attributes, since Resolve runs without allowSequences.
      conditions.push_back(Condition{Resolve(model_, Ll(v.attr.attr.aid), v.attr.attr.aaName.in() ? v.attr.attr.aaName.in() : ""),
                                     v.oper, Operands(v.value)});
      Push(tokens, Token{0, conditions.size() - 1});
    } else {
      Push(tokens, Token{OperatorKind(item._cxx_operator()), 0});
    }
  }
  evaluation.Filter(tokens, conditions);

  std::vector<Column> group;
  for (CORBA::ULong i = 0; i < query.groupBy.length(); ++i) {
    group.push_back(Resolve(model_, Ll(query.groupBy[i].aid), query.groupBy[i].aaName.in() ? query.groupBy[i].aaName.in() : ""));
  }
  std::vector<std::pair<Column, bool>> order;
  for (CORBA::ULong i = 0; i < query.orderBy.length(); ++i) {
    const ods::SelOrder &o = query.orderBy[i];
    order.push_back({Resolve(model_, Ll(o.attr.aid), o.attr.aaName.in() ? o.attr.aaName.in() : ""), bool(o.ascending)});
  }
  // With aggregates, groupBy goes to AggregatedResult instead of Group, and the ordering applies
  // to rows before groups form.
  if (std::any_of(aggregates.begin(), aggregates.end(), [](ods::AggrFunc a) { return a != ods::NONE; })) {
    evaluation.Order(order);
    return AggregatedResult(evaluation, columns, aggregates, group, howMany);
  }
  evaluation.Group(group);
  evaluation.Order(order);
  evaluation.Limit(howMany);

  auto *out = new ods::ResultSetExtSequence;
  std::unique_ptr<ods::ResultSetExtSequence> guard(out);
  out->length(1);
  ods::ResultSetExt &set = (*out)[0];
  const auto elements = ByElement(columns);
  set.firstElems.length(CORBA::ULong(elements.size()));
  for (size_t e = 0; e < elements.size(); ++e) {
    ods::ElemResultSetExt &elem = set.firstElems[CORBA::ULong(e)];
    elem.aid = ToLl(elements[e].first);
    elem.values.length(CORBA::ULong(elements[e].second.size()));
    // A sequence column that cannot be served is dropped and the later columns move up; the length
    // is trimmed after the loop.
    CORBA::ULong filled = 0;
    for (const Column &column : elements[e].second) {
      // A sequence column over rows of different types is left out.
      if (column.sequence) {
        if (evaluation.SequenceColumn(column, elem.values[filled])) ++filled;
      } else {
        elem.values[filled++] = evaluation.ColumnValues(column);
      }
    }
    elem.values.length(filled);
  }
  set.restElems = ods::ElemResultSetExtSeqIterator::_nil();
  return guard.release();
}

// No joins here, so every selected column and condition must belong to the start element or Slot
// fails. relInst is ignored when relName is empty.
ods::ElemResultSetSequence *QueryEngine::GetInstances(const ods::QueryStructure &query, int32_t howMany) const {
  if (query.anuSeq.length() == 0) Fail(ods::AO_BAD_PARAMETER, "empty selection");
  if (query.relName.in() && *query.relName.in()) Fail(ods::AO_NOT_IMPLEMENTED, "relInst and relName are not served here");
  std::vector<Column> columns;
  for (CORBA::ULong i = 0; i < query.anuSeq.length(); ++i) {
    const ods::AIDNameUnitId &s = query.anuSeq[i];
    for (Column &c : Select(model_, Ll(s.attr.aid), s.attr.aaName.in() ? s.attr.aaName.in() : "")) columns.push_back(c);
  }
  Evaluation evaluation(model_, rows_);
  evaluation.Start(Ll(query.anuSeq[0].attr.aid));
  for (const Column &c : columns) evaluation.Slot(c.aid);

  // The operators stand between the conditions in order: NOT and "(" open
  // an operand, ")" closes one, AND and OR join two.
  std::vector<Condition> conditions;
  for (CORBA::ULong i = 0; i < query.condSeq.length(); ++i) {
    const ods::SelValue &v = query.condSeq[i];
    conditions.push_back(Condition{Resolve(model_, Ll(v.attr.attr.aid), v.attr.attr.aaName.in() ? v.attr.attr.aaName.in() : ""),
                                   v.oper, Operands(v.value)});
  }
  // Operators stand between the conditions. Example: conditions a, b, c with AND, OPEN, OR, CLOSE
  // give a AND ( b OR c ). Without operators Push makes a AND b AND c.
  std::vector<Token> tokens;
  size_t next = 0;
  bool expectOperand = true;
  auto condition = [&] {
    if (next >= conditions.size()) Fail(ods::AO_QUERY_INVALID, "more operators than conditions");
    Push(tokens, Token{0, next++});
  };
  for (CORBA::ULong i = 0; i < query.operSeq.length(); ++i) {
    const int kind = OperatorKind(query.operSeq[i]);
    if (kind == 3 || kind == 4) {
      Push(tokens, Token{kind, 0});
      expectOperand = true;
      continue;
    }
    // A condition is taken before an AND, OR or ")" only when an operand is due, that is not right
    // after ")".
    if (expectOperand) condition();
    Push(tokens, Token{kind, 0});
    expectOperand = kind != 5;
  }
  while (next < conditions.size()) condition();
  evaluation.Filter(tokens, conditions);

  std::vector<std::pair<Column, bool>> order;
  for (CORBA::ULong i = 0; i < query.orderBy.length(); ++i) {
    const ods::SelOrder &o = query.orderBy[i];
    order.push_back({Resolve(model_, Ll(o.attr.aid), o.attr.aaName.in() ? o.attr.aaName.in() : ""), bool(o.ascending)});
  }
  evaluation.Order(order);
  evaluation.Limit(howMany);

  auto *out = new ods::ElemResultSetSequence;
  std::unique_ptr<ods::ElemResultSetSequence> guard(out);
  const auto elements = ByElement(columns);
  out->length(CORBA::ULong(elements.size()));
  for (size_t e = 0; e < elements.size(); ++e) {
    ods::ElemResultSet &elem = (*out)[CORBA::ULong(e)];
    elem.aid = ToLl(elements[e].first);
    elem.attrValues.length(CORBA::ULong(elements[e].second.size()));
    for (size_t c = 0; c < elements[e].second.size(); ++c) {
      elem.attrValues[CORBA::ULong(c)].attrValues = evaluation.ColumnValues(elements[e].second[c]);
      elem.attrValues[CORBA::ULong(c)].rest = ods::NameValueUnitIdIterator::_nil();
    }
  }
  return guard.release();
}

// A short text for logs: suffixes L, S and D mark longlong, short and double. The flag is added
// when it is not 15, so longlong 7 with flag 0 reads "7L flag 0". Types not listed print "type N".
std::string ValueText(const ods::TS_Value &value) {
  std::string text;
  const ods::TS_Union &u = value.u;
  switch (u._d()) {
    case ods::DT_STRING: text = Quote(u.stringVal()); break;
    case ods::DT_DATE: text = "date " + Quote(u.dateVal()); break;
    case ods::DT_LONGLONG: text = std::to_string(Ll(u.longlongVal())) + "L"; break;
    case ods::DT_ENUM: text = "enum " + std::to_string(u.enumVal()); break;
    case ods::DT_SHORT: text = std::to_string(u.shortVal()) + "S"; break;
    case ods::DT_LONG: text = std::to_string(u.longVal()); break;
    case ods::DT_DOUBLE: {
      std::ostringstream s;
      s << u.doubleVal();
      text = s.str() + "D";
      break;
    }
    case ods::DS_STRING:
      text = "[";
      for (CORBA::ULong i = 0; i < u.stringSeq().length(); ++i) text += (i ? "," : "") + Quote(u.stringSeq()[i]);
      text += "]";
      break;
    case ods::DS_LONGLONG:
      text = "[";
      for (CORBA::ULong i = 0; i < u.longlongSeq().length(); ++i) {
        text += (i ? "," : "") + std::to_string(Ll(u.longlongSeq()[i]));
      }
      text += "]L";
      break;
    default:
      text = "type " + std::to_string(int(u._d()));
  }
  return value.flag == 15 ? text : text + " flag " + std::to_string(value.flag);
}

namespace {

template <class Sequence, class Write>
std::string List(const Sequence &items, Write write) {
  std::string text = "[";
  for (CORBA::ULong i = 0; i < items.length(); ++i) text += (i ? "," : "") + write(items[i]);
  return text + "]";
}

// "+" marks ascending, "-" descending.
std::string OrderText(const ods::SelOrderSequence &orderBy) {
  return List(orderBy, [](const ods::SelOrder &o) { return AidName(o.attr) + (o.ascending ? "+" : "-"); });
}

}  // namespace

// One line per query for logs: aggregates show as "/N" with the enum value, and joins as "from>to
// name", with "<null>" for a missing name and " outer" for outer joins.
std::string QueryText(const ods::QueryStructureExt &query) {
  std::string text = "anu=" + List(query.anuSeq, [](const ods::SelAIDNameUnitId &s) {
                       return AidName(s.attr) + (s.aggregate == ods::NONE ? "" : "/" + std::to_string(int(s.aggregate)));
                     });
  text += " cond=[";
  for (CORBA::ULong i = 0; i < query.condSeq.length(); ++i) {
    const ods::SelItem &item = query.condSeq[i];
    if (i) text += " ";
    if (item._d() == ods::SEL_VALUE_TYPE) {
      const ods::SelValueExt &v = item.value();
      text += AidName(v.attr.attr) + " " + Opcode(v.oper) + " " + ValueText(v.value);
    } else {
      text += Operator(item._cxx_operator());
    }
  }
  text += "] join=" + List(query.joinSeq, [](const ods::JoinDef &j) {
            return std::to_string(Ll(j.fromAID)) + ">" + std::to_string(Ll(j.toAID)) + " " +
                   (j.refName.in() ? j.refName.in() : "<null>") + (j.joiningType == ods::JTOUTER ? " outer" : "");
          });
  text += " order=" + OrderText(query.orderBy);
  text += " group=" + List(query.groupBy, [](const ods::AIDName &a) { return AidName(a); });
  return text;
}

// The older form also lists the operators and relInst as aid:iid:relName.
std::string QueryText(const ods::QueryStructure &query) {
  std::string text = "anu=" + List(query.anuSeq, [](const ods::AIDNameUnitId &s) { return AidName(s.attr); });
  text += " cond=[";
  for (CORBA::ULong i = 0; i < query.condSeq.length(); ++i) {
    const ods::SelValue &v = query.condSeq[i];
    if (i) text += " ";
    text += AidName(v.attr.attr) + " " + Opcode(v.oper) + " " + ValueText(v.value);
  }
  text += "] oper=" + List(query.operSeq, [](ods::SelOperator op) { return Operator(op); });
  text += " rel=" + std::to_string(Ll(query.relInst.aid)) + ":" + std::to_string(Ll(query.relInst.iid)) + ":" +
          (query.relName.in() ? query.relName.in() : "");
  text += " order=" + OrderText(query.orderBy);
  return text;
}

}  // namespace odsserver
