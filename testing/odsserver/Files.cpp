// testing/odsserver/Files.cpp - instances with content, their transfers,
// blobs and value matrices.
#include "testing/odsserver/Files.h"

#include <algorithm>
#include <sstream>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Blob.h"
#include "testing/odsserver/Record.h"

namespace ods = org::asam::ods;

namespace odsserver {
namespace {

// Every error built here has severity ERROR and minor code 0.
ods::AoException FileAo(ods::ErrorCode code, const std::string &reason) {
  return ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

// FileNotHere always throws, which lets value-returning overrides end with it and no return
// statement.
[[noreturn]] void FileNotHere(const char *op) {
  throw FileAo(ods::AO_NOT_IMPLEMENTED, std::string(op) + " is not served by the test server");
}

ods::T_LONGLONG FileId(int64_t v) {
  ods::T_LONGLONG id;
  // The value is split into two 32-bit halves. For example, 0x100000005 gives high 1 and low 5,
  // and -1 gives -1 in both halves.
  id.high = static_cast<CORBA::Long>(static_cast<uint64_t>(v) >> 32);
  id.low = static_cast<CORBA::Long>(static_cast<uint32_t>(v));
  return id;
}

template <class Seq>
void Fill(Seq &seq, const uint8_t *data, size_t n) {
  seq.length(static_cast<CORBA::ULong>(n));
  // The copy is skipped when n is 0.
  if (n > 0) std::copy(data, data + n, seq.get_buffer());
}

template <class Seq>
Bytes Take(const Seq &seq) {
  const CORBA::Octet *data = seq.get_buffer();
  return Bytes(data, data + seq.length());
}

// Activates a servant that lives until its destroy or close.
template <class Servant>
CORBA::Object_ptr Activate(PortableServer::POA_ptr poa, Servant *servant) {
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  // The servant keeps its id so its own close or destroy can deactivate it, and the POA then holds
  // the only reference.
  servant->SetId(id.in());
  servant->_remove_ref();  // the POA owns it now
  return poa->id_to_reference(id);
}

void Deactivate(PortableServer::POA_ptr poa, const PortableServer::ObjectId &id) {
  try {
    // Exceptions are swallowed, so closing or destroying twice stays quiet.
    poa->deactivate_object(id);
  } catch (const CORBA::Exception &) {
  }
}

// A lone "~" stands for empty content. Otherwise each backslash starts one of the escapes \\, \t,
// \n, \r or \xHH; for example "a\x0a" gives the bytes 'a' and 10.
bool Unescape(const std::string &text, Bytes &out, std::string &error) {
  out.clear();
  if (text == "~") return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // A backslash as the last character fails the parse.
    if (++i == text.size()) {
      error = "escape at the end";
      return false;
    }
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'x': {
        // Two characters must follow the x: for "\x4" at the end of the text, i + 2 equals the
        // size, so it is refused.
        if (i + 2 >= text.size()) {
          error = "short \\x escape";
          return false;
        }
        const std::string hex = text.substr(i + 1, 2);
        if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
          error = "bad \\x escape";
          return false;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
        // This skips the two hex digits, and the loop's ++i then moves past them.
        i += 2;
        break;
      }
      default:
        error = "unknown escape";
        return false;
    }
  }
  return true;
}

Bytes Generated(size_t n) {
  Bytes out(n);
  // Byte i is i mod 251, so byte 250 is 250, byte 251 is 0 and byte 252 is 1.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

std::string ShowRange(CORBA::Long a, CORBA::Long b) { return std::to_string(a) + ", " + std::to_string(b); }

class ReadTransferServant : public POA_org::asam::ods::ODSReadTransfer {
 public:
  // Each transfer takes a fresh number from the store, which names it in the record, as in
  // "ODSReadTransfer[4]".
  ReadTransferServant(ContentStore &store, Bytes content, uint32_t limit)
      : store_(store), content_(std::move(content)), limit_(limit),
        who_("ODSReadTransfer[" + std::to_string(store.NextNumber()) + "]") {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }

  ods::S_BYTE *getOctetSeq(ods::T_LONG maxOctets) override {
    auto *out = new ods::S_BYTE;
    // A nil answer of this call is an empty sequence.
    if (store_.view().Enter(who_, "getOctetSeq", std::to_string(maxOctets))) return out;
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative maxOctets reads nothing, and a nonzero limit caps every chunk. With 10 bytes and
    // limit 4, repeated getOctetSeq(100) calls answer 4, 4, 2 and then 0 bytes.
    size_t n = maxOctets < 0 ? 0 : static_cast<size_t>(maxOctets);
    if (limit_ > 0) n = std::min<size_t>(n, limit_);
    // next_ never passes the content size, so this subtraction cannot wrap.
    n = std::min(n, content_.size() - next_);
    Fill(*out, content_.data() + next_, n);
    next_ += n;
    return out;
  }
  void close() override {
    // The recorder's answer is ignored; close always deactivates.
    store_.view().Enter(who_, "close", "");
    Deactivate(store_.poa(), id_);
  }

 private:
  ContentStore &store_;
  std::mutex mutex_;
  Bytes content_;
  size_t next_ = 0;
  uint32_t limit_;
  std::string who_;
  PortableServer::ObjectId id_;
};

class WriteTransferServant : public POA_org::asam::ods::ODSWriteTransfer {
 public:
  WriteTransferServant(ContentStore &store, size_t element, int64_t iid)
      : store_(store), element_(element), iid_(iid),
        who_("ODSWriteTransfer[" + std::to_string(store.NextNumber()) + "]") {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }

  // The bytes land when the transfer is closed, as one change.
  void putOctectSeq(const ods::S_BYTE &buffer) override {
    store_.view().Enter(who_, "putOctectSeq", std::to_string(buffer.length()));
    std::lock_guard<std::mutex> lock(mutex_);
    const Bytes more = Take(buffer);
    written_.insert(written_.end(), more.begin(), more.end());
  }
  // The swap empties written_ under the transfer's lock, so Change runs outside it and a second
  // close appends nothing. The bytes are appended to the file, into the pending copy when a
  // transaction is open.
  void close() override {
    store_.view().Enter(who_, "close", "");
    Bytes written;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written.swap(written_);
    }
    store_.Change(element_, iid_, [&](ContentInstance &i) { i.file.insert(i.file.end(), written.begin(), written.end()); });
    Deactivate(store_.poa(), id_);
  }

 private:
  ContentStore &store_;
  size_t element_;
  int64_t iid_;
  std::mutex mutex_;
  Bytes written_;
  std::string who_;
  PortableServer::ObjectId id_;
};

class FileInstanceServant : public POA_org::asam::ods::ODSFile {
 public:
  // who_ has the form "InstanceElement[<element>:<iid>]", from the store's Who.
  FileInstanceServant(ContentStore &store, size_t element, int64_t iid)
      : store_(store), element_(element), iid_(iid), who_(store.Who(element, iid)) {}

  // InstanceElement
  void createRelation(ods::ApplicationRelation_ptr, ods::InstanceElement_ptr) override {
    Enter("createRelation", "");
    FileNotHere("createRelation");
  }
  ods::ApplicationElement_ptr getApplicationElement() override {
    if (Enter("getApplicationElement", "")) return ods::ApplicationElement::_nil();
    CORBA::Object_var element = store_.view().Element(element_);
    return ods::ApplicationElement::_narrow(element);
  }
  ods::T_LONGLONG getId() override {
    Enter("getId", "");
    return FileId(iid_);
  }
  ods::InstanceElementIterator_ptr getRelatedInstances(ods::ApplicationRelation_ptr, const char *) override {
    Enter("getRelatedInstances", "");
    FileNotHere("getRelatedInstances");
  }
  ods::NameValueUnit *getValue(const char *attrName) override {
    // The recorder's answer is ignored here. ValueOf throws AO_NOT_FOUND for a name the committed
    // instance lacks.
    Enter("getValue", Quote(attrName));
    const StoredValue v = ValueOf(attrName);
    auto *out = new ods::NameValueUnit;
    out->valName = attrName;
    out->unit = "";
    out->value.flag = 15;
    if (v.kind == StoredValue::kBlob) {
      // Each call activates a new Blob built from copies of the stored header and bytes, so
      // appending to it leaves the stored value unchanged.
      CORBA::Object_var blob = store_.NewBlob(v.header, v.bytes);
      ods::Blob_var ref = ods::Blob::_narrow(blob);
      out->value.u.blobVal(ref.in());
    } else if (v.kind == StoredValue::kText) {
      out->value.u.stringVal(v.header.c_str());
    } else if (v.kind == StoredValue::kByteStr) {
      ods::T_BYTESTR bytes;
      Fill(bytes, v.bytes.data(), v.bytes.size());
      out->value.u.bytestrVal(bytes);
    } else {
      ods::S_BYTESTR items;
      items.length(static_cast<CORBA::ULong>(v.items.size()));
      for (CORBA::ULong i = 0; i < items.length(); ++i) Fill(items[i], v.items[i].data(), v.items[i].size());
      out->value.u.bytestrSeq(items);
    }
    return out;
  }
  void setValue(const ods::NameValueUnit &value) override {
    // Only blobs this server made and byte strings are kept. A foreign blob and any other type
    // each record their own line before they throw, so every call is recorded exactly once.
    const ods::TS_Union &u = value.value.u;
    std::string what;
    StoredValue stored;
    switch (u._d()) {
      case ods::DT_BLOB: {
        what = "DT_BLOB";
        if (!store_.BlobContent(u.blobVal(), stored)) {
          Enter("setValue", Quote(value.valName) + ", DT_BLOB foreign");
          throw FileAo(ods::AO_BAD_PARAMETER, "a blob of another server");
        }
        what += " " + std::to_string(stored.bytes.size()) + " header " + Quote(stored.header.c_str());
        break;
      }
      case ods::DT_BYTESTR:
        stored.kind = StoredValue::kByteStr;
        stored.bytes = Take(u.bytestrVal());
        what = "DT_BYTESTR " + std::to_string(stored.bytes.size());
        break;
      default:
        Enter("setValue", Quote(value.valName) + ", type " + std::to_string(static_cast<int>(u._d())));
        throw FileAo(ods::AO_INVALID_DATATYPE, "only blobs and byte strings are kept");
    }
    Enter("setValue", Quote(value.valName) + ", " + what);
    const std::string name = value.valName.in();
    // With a transaction open the value lands in the pending copy, and getValue, which reads the
    // committed content, sees it only after Commit.
    store_.Change(element_, iid_, [&](ContentInstance &i) { i.values[name] = stored; });
  }
  void setValueSeq(const ods::NameValueUnitSequence &) override {
    Enter("setValueSeq", "");
    FileNotHere("setValueSeq");
  }
  ods::NameValueUnitSequence *getValueSeq(const ods::NameSequence &) override {
    Enter("getValueSeq", "");
    FileNotHere("getValueSeq");
  }
  // destroy only records the call; the instance servant stays active.
  void destroy() override { Enter("destroy", ""); }
  ods::ODSFile_ptr upcastODSFile() override {
    if (Enter("upcastODSFile", "")) return ods::ODSFile::_nil();
    // An instance not marked as a file is refused with AO_INVALID_BASETYPE.
    RequireFile();
    return _this();
  }

  // ODSFile
  ods::ODSWriteTransfer_ptr append() override {
    if (FileEnter("append", "")) return ods::ODSWriteTransfer::_nil();
    RequireFile();
    // The bytes written through this transfer reach the file only when it is closed.
    CORBA::Object_var t = Activate(store_.poa(), new WriteTransferServant(store_, element_, iid_));
    return ods::ODSWriteTransfer::_narrow(t);
  }
  ods::T_LONGLONG getSize() override {
    FileEnter("getSize", "");
    RequireFile();
    size_t size = 0;
    // The size is that of the committed file, so bytes written inside an open transaction are not
    // counted.
    store_.Peek(element_, iid_, [&](const ContentInstance &i) { size = i.file.size(); });
    return FileId(static_cast<int64_t>(size));
  }
  ods::ODSReadTransfer_ptr read() override {
    if (FileEnter("read", "")) return ods::ODSReadTransfer::_nil();
    RequireFile();
    Bytes content;
    uint32_t limit = 0;
    // The content and limit are copied when the transfer opens, so later writes do not change what
    // this transfer reads.
    store_.Peek(element_, iid_, [&](const ContentInstance &i) {
      content = i.file;
      limit = i.limit;
    });
    CORBA::Object_var t = Activate(store_.poa(), new ReadTransferServant(store_, std::move(content), limit));
    return ods::ODSReadTransfer::_narrow(t);
  }

 private:
  bool Enter(const std::string &op, const std::string &args) { return store_.view().Enter(who_, op, args); }
  bool FileEnter(const std::string &op, const std::string &args) {
    // The bracketed part of who_ is kept, so "InstanceElement[Doc:3]" becomes "ODSFile[Doc:3]".
    return store_.view().Enter("ODSFile" + who_.substr(who_.find('[')), op, args);
  }
  StoredValue ValueOf(const std::string &name) {
    StoredValue out;
    bool found = false;
    store_.Peek(element_, iid_, [&](const ContentInstance &i) {
      auto it = i.values.find(name);
      if (it == i.values.end()) return;
      out = it->second;
      found = true;
    });
    if (!found) throw FileAo(ods::AO_NOT_FOUND, "no value of " + name);
    return out;
  }
  void RequireFile() {
    bool isFile = false;
    // An instance missing from the committed content also counts as no file.
    store_.Peek(element_, iid_, [&](const ContentInstance &i) { isFile = i.isFile; });
    if (!isFile) throw FileAo(ods::AO_INVALID_BASETYPE, who_ + " is no AoFile");
  }

  ContentStore &store_;
  size_t element_;
  int64_t iid_;
  std::string who_;
};

class ColumnServant : public POA_org::asam::ods::Column {
 public:
  ColumnServant(ContentStore &store, size_t index, MatrixColumn column)
      : store_(store), index_(index), column_(std::move(column)), who_("Column[" + column_.name + "]") {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }
  size_t Index() const { return index_; }
  const std::string &Name() const { return column_.name; }
  const PortableServer::ObjectId &ObjectId() const { return id_; }

  char *getName() override {
    store_.view().Enter(who_, "getName", "");
    return CORBA::string_dup(column_.name.c_str());
  }
  char *getUnit() override {
    store_.view().Enter(who_, "getUnit", "");
    return CORBA::string_dup(column_.unit.c_str());
  }

 private:
  ContentStore &store_;
  size_t index_;
  MatrixColumn column_;
  std::string who_;
  PortableServer::ObjectId id_;
};

class MatrixServant : public POA_org::asam::ods::ValueMatrix {
 public:
  MatrixServant(ContentStore &store, const std::string &who, ContentInstance data, ods::ValueMatrixMode mode)
      : store_(store), who_(who), data_(std::move(data)), mode_(mode) {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }

  // Each call activates new Column servants for the matching names, even when the pattern repeats.
  // Their ids are kept so destroy can deactivate them.
  ods::ColumnSequence *getColumns(const char *colPattern) override {
    store_.view().Enter(who_, "getColumns", Quote(colPattern));
    auto *out = new ods::ColumnSequence;
    for (size_t c = 0; c < data_.columns.size(); ++c) {
      if (!Like(colPattern, data_.columns[c].name.c_str())) continue;
      auto *servant = new ColumnServant(store_, c, data_.columns[c]);
      CORBA::Object_var obj = Activate(store_.poa(), servant);
      const CORBA::ULong n = out->length();
      out->length(n + 1);
      (*out)[n] = ods::Column::_narrow(obj);
      std::lock_guard<std::mutex> lock(mutex_);
      columns_.push_back(servant->ObjectId());
    }
    return out;
  }
  ods::T_LONG getRowCount() override {
    store_.view().Enter(who_, "getRowCount", "");
    return data_.rows;
  }
  ods::TS_ValueSeq *getValueVector(ods::Column_ptr col, ods::T_LONG startPoint, ods::T_LONG count) override {
    size_t index = 0;
    // The column is resolved before the call is recorded, and a foreign column is recorded as
    // such.
    if (!ColumnIndex(col, index)) {
      store_.view().Enter(who_, "getValueVector", "foreign column");
      throw FileAo(ods::AO_BAD_PARAMETER, "a column of another matrix");
    }
    auto *out = new ods::TS_ValueSeq;
    if (store_.view().Enter(who_, "getValueVector", data_.columns[index].name + ", " + ShowRange(startPoint, count)))
      return out;
    // A start equal to the row count answers empty, and a count past the end is clipped. For
    // example, with 10 rows, start 8 and count 5 give 2 values.
    if (startPoint < 0 || count < 0 || startPoint > data_.rows) {
      // out is deleted here because the throw would otherwise leak it.
      delete out;
      throw FileAo(ods::AO_BAD_PARAMETER, "rows " + ShowRange(startPoint, count) + " outside " + std::to_string(data_.rows));
    }
    Fill(index, startPoint, std::min(count, data_.rows - startPoint), *out);
    return out;
  }
  void destroy() override {
    store_.view().Enter(who_, "destroy", "");
    std::vector<PortableServer::ObjectId> columns;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      columns.swap(columns_);
    }
    // The columns are deactivated before the matrix itself. Columns of a destroyed matrix then
    // fail ColumnIndex and are refused as foreign.
    for (const auto &c : columns) Deactivate(store_.poa(), c);
    Deactivate(store_.poa(), id_);
  }
  ods::NameValueSeqUnitSequence *getValue(const ods::ColumnSequence &columns, ods::T_LONG startPoint,
                                          ods::T_LONG count) override {
    std::vector<size_t> indexes;
    std::vector<std::string> names;
    // Every column is checked before anything is recorded; the names are then joined with commas
    // for the record.
    for (CORBA::ULong i = 0; i < columns.length(); ++i) {
      size_t index = 0;
      if (!ColumnIndex(columns[i], index)) {
        store_.view().Enter(who_, "getValue", "foreign column");
        throw FileAo(ods::AO_BAD_PARAMETER, "a column of another matrix");
      }
      indexes.push_back(index);
      names.push_back(data_.columns[index].name);
    }
    std::string shown;
    for (const auto &n : names) shown += (shown.empty() ? "" : ",") + n;
    auto *out = new ods::NameValueSeqUnitSequence;
    if (store_.view().Enter(who_, "getValue", "[" + shown + "], " + ShowRange(startPoint, count))) return out;
    if (startPoint < 0 || count < 0 || startPoint > data_.rows) {
      delete out;
      throw FileAo(ods::AO_BAD_PARAMETER, "rows " + ShowRange(startPoint, count) + " outside " + std::to_string(data_.rows));
    }
    // The number of rows is clipped as in getValueVector and shared by all requested columns.
    const CORBA::Long n = std::min(count, data_.rows - startPoint);
    out->length(static_cast<CORBA::ULong>(indexes.size()));
    for (CORBA::ULong i = 0; i < indexes.size(); ++i) {
      ods::NameValueSeqUnit &column = (*out)[i];
      column.valName = names[i].c_str();
      column.unit = data_.columns[indexes[i]].unit.c_str();
      Fill(indexes[i], startPoint, n, column.value);
    }
    return out;
  }
  ods::ValueMatrixMode getMode() override {
    store_.view().Enter(who_, "getMode", "");
    return mode_;
  }

 private:
  // Rows [start, start + n) of the column by its rule.
  void Fill(size_t index, CORBA::Long start, CORBA::Long n, ods::TS_ValueSeq &out) const {
    // Row r of column index holds index * 1000000 + r. For example, column 2, row 7 gives 2000007:
    // the text "2000007" for string columns, or the real part with imaginary part 0 for complex
    // ones.
    const auto count = static_cast<CORBA::ULong>(n);
    const std::string &form = data_.columns[index].form;
    out.flag.length(count);
    ods::S_DOUBLE numbers;
    ods::S_STRING texts;
    ods::S_COMPLEX complexes;
    // Only the sequence matching the column's form is sized and used.
    if (form == "string") texts.length(count);
    else if (form == "complex") complexes.length(count);
    else numbers.length(count);
    for (CORBA::ULong r = 0; r < count; ++r) {
      const double value = static_cast<double>(index) * 1000000.0 + (start + CORBA::Long(r));
      if (form == "string") texts[r] = std::to_string(static_cast<long long>(value)).c_str();
      else if (form == "complex") complexes[r] = ods::T_COMPLEX{static_cast<float>(value), 0.0f};
      else numbers[r] = value;
      out.flag[r] = 15;
    }
    if (form == "string") out.u.stringVal(texts);
    else if (form == "complex") out.u.complexVal(complexes);
    else out.u.doubleVal(numbers);
  }
  static bool Like(const char *pattern, const char *text) {
    // This is a recursive glob match: '*' matches any run of characters, including none, and '?'
    // matches one character. For example, "Ti*" matches "Time".
    if (!*pattern) return !*text;
    if (*pattern == '*') return Like(pattern + 1, text) || (*text && Like(pattern, text + 1));
    if (!*text) return false;
    return (*pattern == '?' || *pattern == *text) && Like(pattern + 1, text + 1);
  }
  bool ColumnIndex(ods::Column_ptr column, size_t &index) {
    try {
      // Objects this POA does not serve throw and answer false, and the index must lie within this
      // matrix's columns.
      PortableServer::ServantBase_var servant = store_.poa()->reference_to_servant(column);
      auto *c = dynamic_cast<ColumnServant *>(servant.in());
      if (c == nullptr) return false;
      index = c->Index();
      return index < data_.columns.size();
    } catch (const CORBA::Exception &) {
      return false;
    }
  }

  ContentStore &store_;
  std::string who_;
  // data_ is a copy taken when the matrix was made, so later content changes are not seen.
  ContentInstance data_;
  ods::ValueMatrixMode mode_;
  std::mutex mutex_;
  std::vector<PortableServer::ObjectId> columns_;
  PortableServer::ObjectId id_;
};

bool FindElement(const Model &model, const std::string &name, size_t &index) {
  // The first element with the name wins.
  for (size_t i = 0; i < model.elements.size(); ++i) {
    if (model.elements[i].name == name) {
      index = i;
      return true;
    }
  }
  return false;
}

bool ParseCount(const std::string &text, int64_t max, int64_t &out) {
  // Only plain digits are accepted, at most 12 of them, so stoll cannot overflow. A sign, as in
  // "-1", is refused.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoll(text);
  return out <= max;
}

}  // namespace

// The text is made of tab-separated records; blank lines and lines starting with '#' are skipped.
// Records add to out and paths as they are read, so a failing line leaves the earlier lines'
// entries in place.
bool ParseContent(const std::string &text, const Model &model,
                  std::map<std::pair<size_t, int64_t>, ContentInstance> &out,
                  std::map<std::string, std::pair<size_t, int64_t>> &paths, std::string &error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Each message must stay below the ORB's limit of 262144000 bytes.
  constexpr int64_t kMaxGenerated = 1ll << 30;
  auto fail = [&](const std::string &why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // The carriage return is stripped so files with CRLF line endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    // getline drops a trailing empty field, and this restores it. For example,
    // "text\tDoc\t1\tName\t" keeps five fields, the last one empty text.
    if (line.back() == '\t') f.push_back("");
    const std::string &kind = f[0];
    if (kind == "path") {
      size_t e = 0;
      int64_t iid = 0;
      if (f.size() != 4 || !FindElement(model, f[2], e) || !ParseCount(f[3], INT64_MAX, iid))
        return fail("path needs <path> <element> <iid>");
      // A later path record with the same path replaces the earlier one.
      paths[f[1]] = {e, iid};
      continue;
    }
    if (f.size() < 4) return fail("too few fields");
    size_t e = 0;
    int64_t iid = 0;
    if (!FindElement(model, f[1], e)) return fail("no element " + f[1]);
    if (!ParseCount(f[2], INT64_MAX, iid)) return fail("bad instance id " + f[2]);
    // The instance entry is created before the record kind is checked, but an unknown kind still
    // fails the whole parse.
    ContentInstance &inst = out[{e, iid}];
    Bytes bytes;
    int64_t n = 0;
    if (kind == "file" && f.size() == 4) {
      if (!Unescape(f[3], bytes, error)) return fail(error);
      inst.isFile = true;
      inst.file = bytes;
    } else if (kind == "genfile" && f.size() == 4) {
      if (!ParseCount(f[3], kMaxGenerated, n)) return fail("bad size");
      inst.isFile = true;
      inst.file = Generated(static_cast<size_t>(n));
    } else if (kind == "limit" && f.size() == 4) {
      // A limit of 0 is refused because 0 means no cap in getOctetSeq.
      if (!ParseCount(f[3], UINT32_MAX, n) || n == 0) return fail("bad limit");
      inst.limit = static_cast<uint32_t>(n);
    } else if (kind == "blob" && f.size() == 6) {
      StoredValue v;
      v.header = f[4];
      if (!Unescape(f[5], v.bytes, error)) return fail(error);
      inst.values[f[3]] = v;
    } else if (kind == "genblob" && f.size() == 5) {
      if (!ParseCount(f[4], kMaxGenerated, n)) return fail("bad size");
      StoredValue v;
      v.bytes = Generated(static_cast<size_t>(n));
      inst.values[f[3]] = v;
    } else if (kind == "text" && f.size() == 5) {
      StoredValue v;
      v.kind = StoredValue::kText;
      v.header = f[4];
      inst.values[f[3]] = v;
    } else if (kind == "bytestr" && f.size() == 5) {
      StoredValue v;
      v.kind = StoredValue::kByteStr;
      if (!Unescape(f[4], v.bytes, error)) return fail(error);
      inst.values[f[3]] = v;
    } else if (kind == "dsbytestr" && f.size() == 5) {
      StoredValue v;
      v.kind = StoredValue::kByteStrSeq;
      // "~" gives an empty sequence. Otherwise the text is split on ';' before unescaping, so
      // "a;~" gives the items "a" and an empty item.
      if (f[4] != "~") {
        std::stringstream items(f[4]);
        std::string item;
        while (std::getline(items, item, ';')) {
          if (!Unescape(item, bytes, error)) return fail(error);
          v.items.push_back(bytes);
        }
      }
      inst.values[f[3]] = v;
    } else if (kind == "matrix" && f.size() == 5) {
      // Columns are given as name:unit, optionally followed by :string or :complex. For example,
      // "Time:s,Label::string" gives a numeric Time with unit s and a string Label with an empty
      // unit.
      if (!ParseCount(f[3], INT32_MAX, n)) return fail("bad row count");
      inst.rows = static_cast<int32_t>(n);
      std::stringstream columns(f[4]);
      std::string column;
      while (std::getline(columns, column, ',')) {
        const size_t colon = column.find(':');
        if (colon == std::string::npos || colon == 0) return fail("column needs <name>:<unit>");
        std::string unit = column.substr(colon + 1);
        std::string form;
        for (const char *known : {"string", "complex"}) {
          const std::string suffix = std::string(":") + known;
          if (unit.size() >= suffix.size() && unit.compare(unit.size() - suffix.size(), suffix.size(), suffix) == 0) {
            unit.resize(unit.size() - suffix.size());
            form = known;
          }
        }
        // Each matrix record appends its columns to those already on the instance.
        inst.columns.push_back({column.substr(0, colon), unit, form});
      }
    } else {
      return fail("unknown record or wrong field count: " + kind);
    }
  }
  return true;
}

ContentStore::ContentStore(ObjectView &view, PortableServer::POA_ptr poa)
    : view_(view), poa_(PortableServer::POA::_duplicate(poa)) {}

// Loaded content goes straight into the committed content, even while a transaction is open.
bool ContentStore::Load(const std::string &text, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ParseContent(text, view_.model(), committed_, paths_, error);
}

std::string ContentStore::Who(size_t element, int64_t id) const {
  return "InstanceElement[" + view_.model().elements[element].name + ":" + std::to_string(id) + "]";
}

PortableServer::Servant ContentStore::MakeInstance(size_t element, int64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An instance without any content record gets no servant. The lock is released before the
    // servant is built.
    if (!committed_.count({element, id})) return nullptr;
  }
  return new FileInstanceServant(*this, element, id);
}

bool ContentStore::FindPath(const std::string &path, size_t &element, int64_t &id) const {
  auto it = paths_.find(path);
  if (it == paths_.end()) return false;
  element = it->second.first;
  id = it->second.second;
  return true;
}

CORBA::Object_ptr ContentStore::NewBlob(const std::string &header, const Bytes &bytes) {
  // The recorder captures the view by reference, so the view must outlive every blob made here.
  ObjectView &view = view_;
  auto *blob = new BlobServant(
      "Blob[" + std::to_string(NextNumber()) + "]", header, bytes,
      [&view](const std::string &who, const std::string &op, const std::string &args) {
        return view.Enter(who, op, args);
      },
      poa_.in());
  return blob->Activate();
}

CORBA::Object_ptr ContentStore::CreateBlob() { return NewBlob("", {}); }

CORBA::Object_ptr ContentStore::Matrix(int64_t aid, int64_t iid, bool calculated) {
  const auto &elements = view_.model().elements;
  size_t e = 0;
  while (e < elements.size() && elements[e].aid != aid) ++e;
  ContentInstance data;
  const std::string at = std::to_string(aid) + ":" + std::to_string(iid);
  // Only committed content is read, and a negative row count is refused like a missing instance.
  if (e == elements.size() || !Get(e, iid, data) || data.rows < 0) throw FileAo(ods::AO_NOT_FOUND, "no value matrix at " + at);
  const std::string who = "ValueMatrix[" + elements[e].name + ":" + std::to_string(iid) + "]";
  return Activate(poa_.in(), new MatrixServant(*this, who, std::move(data), calculated ? ods::CALCULATED : ods::STORAGE));
}

void ContentStore::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inTransaction_) throw FileAo(ods::AO_TRANSACTION_ALREADY_ACTIVE, "a transaction is open");
  inTransaction_ = true;
  // Changes made during the transaction go to this copy of the committed content.
  pending_ = committed_;
}

void ContentStore::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inTransaction_) throw FileAo(ods::AO_TRANSACTION_NOT_ACTIVE, "no transaction");
  inTransaction_ = false;
  // The pending copy becomes the committed content in one swap.
  committed_.swap(pending_);
  pending_.clear();
}

void ContentStore::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inTransaction_) throw FileAo(ods::AO_TRANSACTION_NOT_ACTIVE, "no transaction");
  inTransaction_ = false;
  // Everything changed since Start is dropped.
  pending_.clear();
}

void ContentStore::Peek(size_t element, int64_t id, const std::function<void(const ContentInstance &)> &look) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = committed_.find({element, id});
  // look runs under the store's mutex, so it must not call back into the store.
  if (it != committed_.end()) look(it->second);
}

bool ContentStore::Get(size_t element, int64_t id, ContentInstance &out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = committed_.find({element, id});
  if (it == committed_.end()) return false;
  out = it->second;
  return true;
}

void ContentStore::Change(size_t element, int64_t id, const std::function<void(ContentInstance &)> &change) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] creates a default instance when none exists, so a change can add content for an
  // unknown id.
  change((inTransaction_ ? pending_ : committed_)[{element, id}]);
}

bool ContentStore::BlobContent(CORBA::Object_ptr blob, StoredValue &out) {
  // out is reset first, so a false answer leaves it at its defaults.
  out = StoredValue{};
  return BlobServant::ContentOf(poa_.in(), blob, out.header, out.bytes);
}

}  // namespace odsserver
