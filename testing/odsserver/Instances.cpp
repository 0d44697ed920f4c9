// testing/odsserver/Instances.cpp - InstanceElement and Blob servants over a values file.
#include "testing/odsserver/Instances.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Blob.h"
#include "testing/odsserver/ValueTypes.h"
#include "testing/odsserver/Values.h"

namespace odsserver {
namespace {

namespace ods = org::asam::ods;
using Record = std::function<void(const std::string &)>;

// Every failure this file raises uses severity ERROR and minor code 0; only the error code and the
// reason text differ.
ods::AoException MakeAo(ods::ErrorCode code, const std::string &reason) {
  return ods::AoException(code, ods::ERROR, 0, reason.c_str());
}

// The header and content fields of a blob record, as given in the values file; a content of "~" is
// stored here as an empty string.
struct BlobContent {
  std::string header, content;
};

// One attribute of an instance. `value` is answered when isBlob is false. When isBlob is true,
// nullBlob selects a nil Blob reference; otherwise `blob` supplies the text for a fresh Blob
// object.
struct Stored {
  ods::TS_Value value;
  bool isBlob = false;
  bool nullBlob = false;
  BlobContent blob;
};

// Shared by every servant made in one ServeInstances call. `mutex` guards the values_ of all those
// servants and the nextBlob counter. That counter numbers the Blob objects of all instances
// together, starting at 1.
struct Shared {
  PortableServer::POA_var poa;
  Record record;
  std::function<void(const std::string &, const std::string &)> programmed;
  std::mutex mutex;
  int nextBlob = 1;
};

class InstanceServant : public POA_org::asam::ods::InstanceElement {
 public:
  // who_ prefixes every record line, e.g. iid 42 gives "InstanceElement[42]".
  InstanceServant(int64_t iid, std::shared_ptr<Shared> shared) : iid_(iid), shared_(std::move(shared)) {
    who_ = "InstanceElement[" + std::to_string(iid) + "]";
  }
  // Used by ServeInstances to load values before the servant is activated, so no lock is taken.
  std::map<std::string, Stored> &Values() { return values_; }
  std::vector<std::string> &Order() { return order_; }

  // Unserved operations throw AO_NOT_IMPLEMENTED before any record line is written.
  void createRelation(ods::ApplicationRelation_ptr, ods::InstanceElement_ptr) override { NotHere("createRelation"); }
  ods::ApplicationElement_ptr getApplicationElement() override { NotHere("getApplicationElement"); }
  ods::T_LONGLONG getId() override {
    ods::T_LONGLONG id;
    // Splits the 64-bit iid into halves, high first, e.g. iid 0x100000005 gives high 1 and low 5.
    id.high = CORBA::Long(uint64_t(iid_) >> 32);
    id.low = CORBA::Long(uint32_t(iid_));
    return id;
  }
  ods::InstanceElementIterator_ptr getRelatedInstances(ods::ApplicationRelation_ptr, const char *) override {
    NotHere("getRelatedInstances");
  }
  ods::NameValueUnit *getValue(const char *attrName) override {
    // The record line and the programmed hook come before the lookup, so a programmed failure is
    // thrown even for a name that would not be found.
    shared_->record(who_ + "::getValue('" + attrName + "')");
    Programmed("getValue");
    // Allocated before the lookup so Value can fill it in place; it is deleted if Value throws
    // (e.g. AO_NOT_FOUND), otherwise the caller owns it.
    auto *unit = new ods::NameValueUnit;
    try {
      Value(attrName, *unit);
    } catch (...) {
      delete unit;
      throw;
    }
    return unit;
  }
  void setValue(const ods::NameValueUnit &) override { NotHere("setValue"); }
  void setValueSeq(const ods::NameValueUnitSequence &values) override {
    std::string shown;
    for (CORBA::ULong i = 0; i < values.length(); ++i) {
      // Each value is shown through ShowValue with 200, then cut by Short; the names are shown
      // unquoted.
      shown += std::string(i ? ", " : "") + values[i].valName.in() + "=" + Short(ShowValue(values[i].value, 200));
    }
    shared_->record(who_ + "::setValueSeq(" + shown + ")");
    Programmed("setValueSeq");
    // The lock covers only the stores, after the record line and the hook. A new name creates its
    // entry and an existing one is overwritten. isBlob is cleared, so a former blob attribute then
    // answers the stored value.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (CORBA::ULong i = 0; i < values.length(); ++i) {
      Stored &s = values_[values[i].valName.in()];
      s.value = values[i].value;
      s.isBlob = false;
    }
  }
  ods::NameValueUnitSequence *getValueSeq(const ods::NameSequence &attrNames) override {
    std::string shown;
    for (CORBA::ULong i = 0; i < attrNames.length(); ++i) shown += std::string(i ? ", " : "") + "'" + attrNames[i].in() + "'";
    shared_->record(who_ + "::getValueSeq(" + shown + ")");
    Programmed("getValueSeq");
    // The answer has the length and order of attrNames, so duplicate names give duplicate entries.
    // A single unknown name deletes the whole answer and rethrows, so no partial result is
    // returned.
    auto *out = new ods::NameValueUnitSequence(attrNames.length());
    out->length(attrNames.length());
    for (CORBA::ULong i = 0; i < attrNames.length(); ++i) {
      try {
        Value(attrNames[i].in(), (*out)[i]);
      } catch (...) {
        delete out;
        throw;
      }
    }
    return out;
  }
  void destroy() override { NotHere("destroy"); }
  ods::ODSFile_ptr upcastODSFile() override { NotHere("upcastODSFile"); }

 private:
  void Programmed(const char *op) {
    // When no hook was passed (the default empty function), calls run without one.
    if (shared_->programmed) shared_->programmed(who_, op);
  }
  [[noreturn]] static void NotHere(const char *op) {
    throw MakeAo(ods::AO_NOT_IMPLEMENTED, std::string(op) + " is not served by the test server");
  }
  // Long values are recorded by their head and their count.
  static std::string Short(const std::string &text) {
    // E.g. a 5000-character text becomes its first 2000 characters followed by "...(5000
    // characters)".
    return text.size() <= 2000 ? text : text.substr(0, 2000) + "...(" + std::to_string(text.size()) + " characters)";
  }
  // Fills the answer in place: a large stored sequence is copied once, into
  // the answer, not again on its way there.
  void Value(const std::string &name, ods::NameValueUnit &nvu) {
    // The lock is held for the whole lookup, including the Blob creation, so nextBlob and the
    // stored entry cannot change while a value is read.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = values_.find(name);
    if (it == values_.end()) throw MakeAo(ods::AO_NOT_FOUND, "no attribute " + name);
    nvu.valName = CORBA::string_dup(name.c_str());
    // The unit is always empty.
    nvu.unit = CORBA::string_dup("");
    if (!it->second.isBlob) {
      nvu.value = it->second.value;
      return;
    }
    nvu.value.flag = 15;
    if (it->second.nullBlob) {
      nvu.value.u.blobVal(ods::Blob::_nil());
      return;
    }
    const std::string &content = it->second.blob.content;
    Record record = shared_->record;
    // Each read makes a new Blob object, even for the same attribute: the first blob read anywhere
    // is "Blob[1]", the next "Blob[2]". Its calls are recorded as "Blob[n]::op(args)" through a
    // copy of the record function, and the callback answers false for every call.
    auto *blob = new BlobServant(
        "Blob[" + std::to_string(shared_->nextBlob++) + "]", it->second.blob.header,
        std::vector<uint8_t>(content.begin(), content.end()),
        [record](const std::string &who, const std::string &op, const std::string &args) {
          record(who + "::" + op + "(" + args + ")");
          return false;
        },
        shared_->poa);
    CORBA::Object_var obj = blob->Activate();
    ods::Blob_var ref = ods::Blob::_narrow(obj);
    nvu.value.u.blobVal(ref.in());
  }

  int64_t iid_;
  std::string who_;
  std::shared_ptr<Shared> shared_;
  std::map<std::string, Stored> values_;
  std::vector<std::string> order_;
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) f.push_back(part);
  return f;
}

// Flag 15. For ds_double, element i is i * 0.5, e.g. a count of 4 gives 0, 0.5, 1, 1.5. Any other
// type gets the string sequence. A count of 0 gives an empty sequence.
ods::TS_Value Generated(const std::string &type, long count) {
  ods::TS_Value v;
  v.flag = 15;
  if (type == "ds_double") {
    ods::S_DOUBLE seq(static_cast<CORBA::ULong>(count));
    seq.length(CORBA::ULong(count));
    for (long i = 0; i < count; ++i) seq[CORBA::ULong(i)] = double(i) * 0.5;
    v.u.doubleSeq(seq);
  } else {
    ods::S_STRING seq(static_cast<CORBA::ULong>(count));
    seq.length(CORBA::ULong(count));
    for (long i = 0; i < count; ++i) seq[CORBA::ULong(i)] = CORBA::string_dup(("\xC3\xA4\xC3\xB6" + std::to_string(i)).c_str());
    v.u.stringSeq(seq);
  }
  return v;
}

}  // namespace

std::string ServeInstances(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const std::string &valuesText,
                           Record record, std::string &error,
                           std::function<void(const std::string &, const std::string &)> programmed) {
  auto shared = std::make_shared<Shared>();
  shared->poa = PortableServer::POA::_duplicate(poa);
  shared->record = std::move(record);
  shared->programmed = std::move(programmed);
  std::map<int64_t, InstanceServant *> instances;
  std::istringstream in(valuesText);
  // Every line is counted, blank and comment lines included, so the number in an error message is
  // the line in the file.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Strips CR so files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto f = Fields(line);
    if (f.size() < 3) {
      error = "line " + std::to_string(number) + ": too few fields";
      return "";
    }
    // strtoll gives 0 for a non-numeric iid. Records with the same iid share one servant.
    const int64_t iid = std::strtoll(f[1].c_str(), nullptr, 10);
    InstanceServant *&servant = instances[iid];
    if (!servant) servant = new InstanceServant(iid, shared);
    Stored stored;
    // value and invalid need a type accepted by IsValueType, otherwise the line is a bad record;
    // invalid keeps the parsed value but sets flag 0.
    if ((f[0] == "value" || f[0] == "invalid") && f.size() == 5 && IsValueType(f[3])) {
      stored.value = MakeValue(f[3], f[4]);
      if (f[0] == "invalid") stored.value.flag = 0;
    } else if (f[0] == "blob" && f.size() == 5) {
      stored.isBlob = true;
      stored.blob = {f[3], f[4] == "~" ? "" : f[4]};
    } else if (f[0] == "nullblob" && f.size() == 3) {
      stored.isBlob = true;
      stored.nullBlob = true;
    } else if (f[0] == "generate" && f.size() == 5 && (f[3] == "ds_double" || f[3] == "ds_string")) {
      stored.value = Generated(f[3], std::strtol(f[4].c_str(), nullptr, 10));
    } else {
      error = "line " + std::to_string(number) + ": bad record";
      return "";
    }
    // A later record for the same attribute of the same instance replaces the earlier one.
    servant->Values()[f[2]] = stored;
  }
  std::string lines;
  // The map is ordered by iid, so the answer lists instances in ascending iid. A file with only
  // comments yields "" with error untouched.
  for (auto &[iid, servant] : instances) {
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    // Once activate_object has taken its own reference, this drops the creation reference, leaving
    // the servant's lifetime to the POA.
    servant->_remove_ref();
    CORBA::Object_var obj = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(obj);
    lines += std::to_string(iid) + " " + ior.in() + "\n";
  }
  return lines;
}

}  // namespace odsserver
