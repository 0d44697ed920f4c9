// odsserver - a small ASAM ODS server for the suite's tests.
//
// A separate process on 127.0.0.1, so calls from the plug-in really cross
// the wire (marshalling, code-set conversion). It serves AoFactory and
// AoSession over an in-memory model read from a fixture file, writes one
// record line per received call, answers calls with programmed failures,
// and stops on SIGTERM/SIGINT, when its lifetime is over or when the process
// that started it is gone.
//
//   odsserver --model FILE --record FILE [--ior FILE] [--session-ior FILE]
//             [--naming URL --bind PATH] [--port N] [--lifetime SECONDS]
//             [--fail Interface::operation=[N*]ao:CODE[:reason]|sys:NAME|nil|stall:MS|exit]...
//             [--generate ELEMENTS,ATTRIBUTES,RELATIONS[,ENUMERATIONS]]   (added to the model)
//             [--files FILE]   (instances with content, see Files.h)
//             [--members FILE]   (instances of elements with values, see Structure.h)
//             [--rows FILE]   (instance rows that queries answer from, Query.h)
//             [--anomaly NAME]   (query answers bent as Access.h lists)
//             [--generate-rows AID,COUNT]   (instances by a rule, Query.h)
//             [--measurements ROWS]   (measurements with bulk data by a rule, Measurements.h)
//             [--values FILE --instances FILE]   (instances with values, see Instances.h;
//                                                 their IORs, one "<iid> <IOR>" line each)
//
// --ior is written last, after every binding, so its appearance tells a
// test that the server is ready. --port listens on a fixed port where the
// factory also answers corbaloc::127.0.0.1:N/AoFactory.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Access.h"
#include "testing/odsserver/Files.h"
#include "testing/odsserver/Instances.h"
#include "testing/odsserver/Measurements.h"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Record.h"
#include "testing/odsserver/Structure.h"
#include "testing/odsserver/Values.h"

namespace ods = org::asam::ods;

namespace odsserver {
namespace {

// State shared by every servant and free function through g_server; main builds it on its stack
// and tears its members down in a set order after the ORB has shut down.
struct Server {
  Model model;
  CallRecord record;
  // Filled from the --fail options before the ORB starts, then consulted on every recorded call by
  // Programmed.
  Failures failures;
  PortableServer::POA_var poa;
  std::unique_ptr<ObjectView> view;  // the model's object interfaces
  std::unique_ptr<ContentStore> content;  // instances with content, blobs, value matrices
  // Instance rows from --rows, --generate-rows and --measurements, in that order of loading; every
  // session's ApplElemAccess reads them.
  Rows rows;
  // A session's own ApplElemAccess over the rows, so what it writes is
  // under its transaction.
  std::function<CORBA::Object_ptr(ObjectView &)> makeAccess;
  // Guards nextSession and sessionViews, which SessionServant's constructor changes while the ORB
  // may be creating several sessions at once.
  std::mutex mutex;
  int nextSession = 1;
  // Every session's objects, kept until the end: a client may still call
  // an object of a closed session.
  std::vector<std::unique_ptr<ObjectView>> sessionViews;
};
// Set by main before the ORB is created, so every servant call can rely on it being non-null.
Server *g_server = nullptr;

// The integer is cast straight to ErrorCode without a range check; severity is always ERROR and
// the minor code 0. NotHere, for example, passes 43 with its own reason text.
ods::AoException MakeAo(int code, const std::string &reason) {
  return ods::AoException(static_cast<ods::ErrorCode>(code), ods::ERROR, 0, reason.c_str());
}

// Compares the name with a fixed list; a match throws that CORBA system exception with minor 0 and
// COMPLETED_NO. Matching is exact, so "TIMEOUT" throws CORBA::TIMEOUT while "timeout" or any
// unlisted name falls through to CORBA::UNKNOWN.
void ThrowSystem(const std::string &name) {
#define ODSSERVER_SYS(N) \
  if (name == #N) throw CORBA::N(0, CORBA::COMPLETED_NO);
  ODSSERVER_SYS(BAD_OPERATION) ODSSERVER_SYS(BAD_PARAM) ODSSERVER_SYS(COMM_FAILURE)
  ODSSERVER_SYS(INTERNAL) ODSSERVER_SYS(MARSHAL) ODSSERVER_SYS(NO_MEMORY)
  ODSSERVER_SYS(NO_PERMISSION) ODSSERVER_SYS(NO_RESOURCES) ODSSERVER_SYS(OBJECT_NOT_EXIST)
  ODSSERVER_SYS(TIMEOUT) ODSSERVER_SYS(TRANSIENT)
#undef ODSSERVER_SYS
  throw CORBA::UNKNOWN(0, CORBA::COMPLETED_NO);
}

// Records the call, then applies a programmed failure: throws, or answers
// true when the call is to answer nil.
bool Programmed(const std::string &who, const std::string &op);
// The record line comes first, so a call is in the record even when its failure throws, stalls or
// ends the process.
bool Enter(const std::string &who, const std::string &op, const std::string &args) {
  g_server->record.Line(who + "::" + op + "(" + args + ")");
  return Programmed(who, op);
}

// The programmed failure of a call already recorded.
bool Programmed(const std::string &who, const std::string &op) {
  // Drops a bracketed part and what follows it from the caller's name, so "AoSession[2]" gives
  // "AoSession::close" and "AoSession[1]NameIterator" gives "AoSession::nextN"; Take gets both the
  // exact name and this general one.
  std::string key = who.substr(0, who.find('[')) + "::" + op;
  Failure f;
  // No rule for the call: false, and the caller answers normally.
  if (!g_server->failures.Take(who + "::" + op, key, f)) return false;
  if (f.kind == Failure::kAo) throw MakeAo(f.code, f.reason);
  if (f.kind == Failure::kSystem) ThrowSystem(f.name);
  // A stall only delays: after the sleep the call goes on and answers as usual.
  if (f.kind == Failure::kStall) {
    std::this_thread::sleep_for(std::chrono::milliseconds(f.milliseconds));
    return false;
  }
  // The record line is written before _Exit, which skips destructors and atexit handlers, so the
  // client gets no reply at all.
  if (f.kind == Failure::kExit) {
    g_server->record.Line("exit: inside " + who + "::" + op);
    std::_Exit(3);  // a server that dies inside a call: no clean-up, no reply
  }
  // The only kind left is nil, and true tells the caller to answer a nil reference.
  return true;
}

// Always throws, so callers need no return after it.
[[noreturn]] void NotHere(const char *op) {
  throw MakeAo(43 /* AO_NOT_IMPLEMENTED */, std::string(op) + " is not served by the test server");
}

// The caller gets a new object reference to release, usually by keeping it in an Object_var; the
// POA's reference is then the only one holding the servant, so deactivation releases it.
template <class Servant>
CORBA::Object_ptr Activate(Servant *servant, PortableServer::ObjectId_var &id) {
  id = g_server->poa->activate_object(servant);
  servant->_remove_ref();  // the POA owns it now
  return g_server->poa->id_to_reference(id);
}

// Exceptions are swallowed so that deactivating an object twice, such as a second destroy or
// close, does not reach the client.
void Deactivate(const PortableServer::ObjectId &id) {
  try {
    g_server->poa->deactivate_object(id);
  } catch (const CORBA::Exception &) {
  }
}

// The value is built by MakeValue from the variable's type name and text.
ods::NameValue ToNameValue(const std::string &name, const ContextValue &v) {
  ods::NameValue nv;
  nv.valName = CORBA::string_dup(name.c_str());
  nv.value = MakeValue(v.type, v.text);
  return nv;
}

// ODS name patterns: '*' any run, '?' one character; case matters.
bool Matches(const char *pattern, const char *text) {
  if (!*pattern) return !*text;
  if (*pattern == '*') return Matches(pattern + 1, text) || (*text && Matches(pattern, text + 1));
  if (!*text) return false;
  return (*pattern == '?' || *pattern == *text) && Matches(pattern + 1, text + 1);
}

// Splits the value into two 32-bit halves through unsigned casts, so 0x100000002 gives high 1 and
// low 2, and -1 gives high -1 and low -1.
ods::T_LONGLONG Id(int64_t v) {
  ods::T_LONGLONG id;
  id.high = static_cast<CORBA::Long>(static_cast<uint64_t>(v) >> 32);
  id.low = static_cast<CORBA::Long>(static_cast<uint32_t>(v));
  return id;
}

// Serves a fixed snapshot of names taken at creation; nextN moves a cursor over it, and destroy
// deactivates the iterator.
class NameIteratorServant : public POA_org::asam::ods::NameIterator {
 public:
  NameIteratorServant(std::string who, std::vector<std::string> names)
      : who_(std::move(who)), names_(std::move(names)) {}
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }

  void destroy() override {
    Enter(who_, "destroy", "");
    Deactivate(id_);
  }
  // Reports the size of the whole snapshot, whatever the cursor has already passed.
  ods::T_LONG getCount() override {
    Enter(who_, "getCount", "");
    return static_cast<ods::T_LONG>(names_.size());
  }
  ods::NameSequence *nextN(ods::T_LONG how_many) override {
    Enter(who_, "nextN", std::to_string(how_many));
    // The cursor is read and advanced under the lock because the ORB may dispatch nextN calls on
    // several threads at once.
    std::lock_guard<std::mutex> lock(mutex_);
    auto *out = new ods::NameSequence;
    // A negative count asks for nothing.
    size_t n = how_many < 0 ? 0 : static_cast<size_t>(how_many);
    // Clamped to what is left: with 5 names, next_ at 3 and how_many 10, n is 2, next_ becomes 5
    // and later calls answer empty sequences.
    n = std::min(n, names_.size() - next_);
    out->length(static_cast<CORBA::ULong>(n));
    for (size_t i = 0; i < n; ++i) (*out)[static_cast<CORBA::ULong>(i)] = names_[next_ + i].c_str();
    next_ += n;
    return out;
  }

 private:
  std::string who_;
  std::vector<std::string> names_;
  size_t next_ = 0;
  std::mutex mutex_;
  PortableServer::ObjectId id_;
};

// Each session takes a number from the server's counter, its own ObjectView from the shared view,
// and a copy of the model's context variables, which it then changes on its own. Its calls are
// recorded as "AoSession[N]", which is also the name failure rules can aim at.
class SessionServant : public POA_org::asam::ods::AoSession {
 public:
  SessionServant() {
    std::lock_guard<std::mutex> lock(g_server->mutex);
    number_ = g_server->nextSession++;
    who_ = "AoSession[" + std::to_string(number_) + "]";
    // The view is owned by the server, not the session, so it outlives close and the session's
    // objects still answer afterwards.
    g_server->sessionViews.push_back(g_server->view->ForSession(number_));
    view_ = g_server->sessionViews.back().get();
    for (const auto &[name, value] : g_server->model.context) context_[name] = ToNameValue(name, value);
    contextOrder_ = g_server->model.contextOrder;
  }
  void SetId(const PortableServer::ObjectId &id) { id_ = id; }
  const std::string &Who() const { return who_; }

  // made, when given, receives the raw servant so callers can read Who(); the returned reference
  // belongs to the caller.
  static ods::AoSession_ptr Create(SessionServant **made = nullptr) {
    auto *s = new SessionServant;
    if (made) *made = s;
    PortableServer::ObjectId_var id;
    CORBA::Object_var obj = Activate(s, id);
    s->SetId(id.in());
    return ods::AoSession::_narrow(obj);
  }

  // The content store is one for the whole server and its calls take no session number; the view's
  // transactions are kept per session number.
  void abortTransaction() override {
    Enter(who_, "abortTransaction", "");
    if (g_server->content) g_server->content->Abort();
    view_->transactions().Abort(number_);
  }
  // Ends the session's transaction state before deactivating, so later calls on this session's
  // reference reach no servant.
  void close() override {
    Enter(who_, "close", "");
    view_->transactions().End(number_);
    Deactivate(id_);
  }
  void commitTransaction() override {
    Enter(who_, "commitTransaction", "");
    if (g_server->content) g_server->content->Commit();
    view_->transactions().Commit(number_);
  }
  void startTransaction() override {
    Enter(who_, "startTransaction", "");
    if (g_server->content) g_server->content->Start();
    view_->transactions().Start(number_);
  }
  ods::ApplicationStructure_ptr getApplicationStructure() override {
    // A nil rule answers nil before the view is asked for its structure.
    if (Enter(who_, "getApplicationStructure", "")) return ods::ApplicationStructure::_nil();
    CORBA::Object_var structure = view_->Structure();
    return ods::ApplicationStructure::_narrow(structure);
  }
  // Built from the server's model itself, not the session's view, with data and relation types
  // cast straight to the IDL enums; array positions follow the model's order.
  ods::ApplicationStructureValue *getApplicationStructureValue() override {
    Enter(who_, "getApplicationStructureValue", "");
    const Model &m = g_server->model;
    auto *out = new ods::ApplicationStructureValue;
    out->applElems.length(static_cast<CORBA::ULong>(m.elements.size()));
    for (CORBA::ULong i = 0; i < m.elements.size(); ++i) {
      const Element &e = m.elements[i];
      ods::ApplElem &ae = out->applElems[i];
      ae.aid = Id(e.aid);
      ae.beName = e.baseName.c_str();
      ae.aeName = e.name.c_str();
      ae.attributes.length(static_cast<CORBA::ULong>(e.attributes.size()));
      for (CORBA::ULong j = 0; j < e.attributes.size(); ++j) {
        const Attribute &a = e.attributes[j];
        ods::ApplAttr &aa = ae.attributes[j];
        aa.aaName = a.name.c_str();
        aa.baName = a.baseName.c_str();
        aa.dType = static_cast<ods::DataType>(a.dataType);
        aa.length = a.length;
        aa.isObligatory = a.obligatory;
        aa.isUnique = a.unique;
        aa.unitId = Id(a.unitId);
      }
    }
    out->applRels.length(static_cast<CORBA::ULong>(m.relations.size()));
    for (CORBA::ULong i = 0; i < m.relations.size(); ++i) {
      const Relation &r = m.relations[i];
      ods::ApplRel &ar = out->applRels[i];
      ar.elem1 = Id(r.elem1);
      ar.elem2 = Id(r.elem2);
      ar.arName = r.name.c_str();
      ar.invName = r.inverseName.c_str();
      ar.brName = r.baseName.c_str();
      ar.invBrName = r.inverseBaseName.c_str();
      ar.arRelationType = static_cast<ods::RelationType>(r.type);
      ar.arRelationRange.min = r.min;
      ar.arRelationRange.max = r.max;
      ar.invRelationRange.min = r.inverseMin;
      ar.invRelationRange.max = r.inverseMax;
    }
    return out;
  }
  // Returns a copy of the stored value; an unknown name throws AO_NOT_FOUND.
  ods::NameValue *getContextByName(const char *varName) override {
    Enter(who_, "getContextByName", Quote(varName));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = context_.find(varName);
    if (it == context_.end()) throw MakeAo(42 /* AO_NOT_FOUND */, std::string("no context variable ") + varName);
    return new ods::NameValue(it->second);
  }
  // Names are copied under the lock and the iterator is activated after it is released, so later
  // context changes do not alter an iterator already handed out.
  ods::NameIterator_ptr listContext(const char *varPattern) override {
    if (Enter(who_, "listContext", Quote(varPattern))) return ods::NameIterator::_nil();
    std::vector<std::string> names;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // In the order the variables came: the fixture's, then the set ones.
      for (const auto &name : contextOrder_)
        if (Matches(varPattern, name.c_str())) names.push_back(name);
    }
    // The iterator records itself as "AoSession[N]NameIterator", which Programmed reduces to
    // "AoSession" when looking up general rules.
    auto *it = new NameIteratorServant(who_ + "NameIterator", std::move(names));
    PortableServer::ObjectId_var id;
    CORBA::Object_var obj = Activate(it, id);
    it->SetId(id.in());
    return ods::NameIterator::_narrow(obj);
  }
  // Removes matches from both the map and the order list so that listContext never names a
  // variable that is gone.
  void removeContext(const char *varPattern) override {
    Enter(who_, "removeContext", Quote(varPattern));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = context_.begin(); it != context_.end();)
      it = Matches(varPattern, it->first.c_str()) ? context_.erase(it) : std::next(it);
    std::erase_if(contextOrder_, [&](const std::string &name) { return Matches(varPattern, name.c_str()); });
  }
  // A new name is appended to the order list; an existing name keeps its place and only its value
  // is replaced.
  void setContext(const ods::NameValue &contextVariable) override {
    Enter(who_, "setContext", Quote(contextVariable.valName) + ", " + ShowValue(contextVariable.value));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_.count(contextVariable.valName.in())) contextOrder_.push_back(contextVariable.valName.in());
    context_[contextVariable.valName.in()] = contextVariable;
  }
  void setContextString(const char *varName, const char *value) override {
    Enter(who_, "setContextString", Quote(varName) + ", " + Quote(value));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!context_.count(varName)) contextOrder_.push_back(varName);
    // Stored with the type name "string", as ToNameValue builds it.
    context_[varName] = ToNameValue(varName, {"string", value});
  }
  // Made once per session, on first request; the lock makes concurrent first calls share one
  // object, and _narrow hands the caller its own reference while access_ keeps one.
  ods::ApplElemAccess_ptr getApplElemAccess() override {
    if (Enter(who_, "getApplElemAccess", "")) return ods::ApplElemAccess::_nil();
    std::lock_guard<std::mutex> lock(mutex_);
    if (CORBA::is_nil(access_)) access_ = g_server->makeAccess(*view_);
    return ods::ApplElemAccess::_narrow(access_);
  }
  ods::Blob_ptr createBlob() override {
    if (Enter(who_, "createBlob", "")) return ods::Blob::_nil();
    // Without --files there is no content store and the call throws AO_NOT_IMPLEMENTED.
    if (!g_server->content) NotHere("createBlob");
    CORBA::Object_var blob = g_server->content->CreateBlob();
    return ods::Blob::_narrow(blob);
  }
  // The co-session is a full session with the next number, and the record links the two, such as
  // "AoSession[1] -> AoSession[2]".
  ods::AoSession_ptr createCoSession() override {
    if (Enter(who_, "createCoSession", "")) return ods::AoSession::_nil();
    SessionServant *made = nullptr;
    ods::AoSession_ptr co = Create(&made);
    g_server->record.Line(who_ + " -> " + made->Who());
    return co;
  }
  ods::EnumerationAttributeStructureSequence *getEnumerationAttributes() override {
    Enter(who_, "getEnumerationAttributes", "");
    const Model &m = g_server->model;
    auto *out = new ods::EnumerationAttributeStructureSequence;
    out->length(static_cast<CORBA::ULong>(m.enumAttributes.size()));
    for (CORBA::ULong i = 0; i < m.enumAttributes.size(); ++i) {
      (*out)[i].aid = Id(m.enumAttributes[i].aid);
      (*out)[i].aaName = m.enumAttributes[i].attribute.c_str();
      (*out)[i].enumName = m.enumAttributes[i].enumeration.c_str();
    }
    return out;
  }
  ods::EnumerationStructureSequence *getEnumerationStructure() override {
    Enter(who_, "getEnumerationStructure", "");
    const Model &m = g_server->model;
    auto *out = new ods::EnumerationStructureSequence;
    out->length(static_cast<CORBA::ULong>(m.enumerations.size()));
    for (CORBA::ULong i = 0; i < m.enumerations.size(); ++i) {
      const Enumeration &e = m.enumerations[i];
      (*out)[i].enumName = e.name.c_str();
      (*out)[i].items.length(static_cast<CORBA::ULong>(e.items.size()));
      // Item indices are positions in the enumeration's item list, starting at 0.
      for (CORBA::ULong j = 0; j < e.items.size(); ++j) {
        (*out)[i].items[j].index = static_cast<CORBA::Long>(j);
        (*out)[i].items[j].itemName = e.items[j].c_str();
      }
    }
    return out;
  }

 private:
  std::string who_;
  int number_ = 0;
  ObjectView *view_ = nullptr;  // the session's objects and instance data
  // Empty until getApplElemAccess first runs.
  CORBA::Object_var access_;
  PortableServer::ObjectId id_;
  std::mutex mutex_;
  // Keyed by name for lookup; contextOrder_ keeps the arrival order that listContext reports.
  std::map<std::string, ods::NameValue> context_;
  std::vector<std::string> contextOrder_;
};

// "KEY=value" items of the authentication text, split at commas.
std::map<std::string, std::string> AuthItems(const std::string &auth) {
  std::map<std::string, std::string> items;
  std::stringstream in(auth);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t eq = item.find('=');
    if (eq != std::string::npos) items[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return items;
}

class FactoryServant : public POA_org::asam::ods::AoFactory {
 public:
  // When the model has no users every authentication text is accepted; otherwise USER and PASSWORD
  // must match an entry, and a missing item is compared as an empty string.
  ods::AoSession_ptr newSession(const char *auth) override {
    if (Enter("AoFactory", "newSession", Quote(auth))) return ods::AoSession::_nil();
    const auto &users = g_server->model.users;
    if (!users.empty()) {
      auto items = AuthItems(auth);
      auto it = users.find(items["USER"]);
      if (it == users.end() || it->second != items["PASSWORD"])
        throw MakeAo(1 /* AO_ACCESS_DENIED */, "unknown user or wrong password");
    }
    SessionServant *made = nullptr;
    ods::AoSession_ptr session = SessionServant::Create(&made);
    // Records which session number this call created, so a test can match later calls to it.
    g_server->record.Line("AoFactory -> " + made->Who());
    return session;
  }
};

// Written beside the target and then renamed over it, so a test polling for the path sees either
// nothing or the whole text.
bool WriteAtomically(const std::string &path, const std::string &text) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Walks every component but the last, creating each naming context or reusing one already bound,
// then rebinds the last component, replacing any earlier binding. "a/b/F" makes or reuses a and
// a/b and binds F there.
bool Bind(CORBA::ORB_ptr orb, const std::string &url, const std::string &path, CORBA::Object_ptr obj) {
  CORBA::Object_var nsObj = orb->string_to_object(url.c_str());
  CosNaming::NamingContextExt_var ns = CosNaming::NamingContextExt::_narrow(nsObj);
  if (CORBA::is_nil(ns)) return false;
  CosNaming::Name_var name = ns->to_name(path.c_str());
  CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_duplicate(ns);
  for (CORBA::ULong i = 0; i + 1 < name->length(); ++i) {
    CosNaming::Name part;
    part.length(1);
    part[0] = name[i];
    CosNaming::NamingContext_var next;
    try {
      next = ctx->bind_new_context(part);
    } catch (const CosNaming::NamingContext::AlreadyBound &) {
      CORBA::Object_var existing = ctx->resolve(part);
      next = CosNaming::NamingContext::_narrow(existing);
    }
    ctx = next;
  }
  CosNaming::Name last;
  last.length(1);
  last[0] = name[name->length() - 1];
  ctx->rebind(last, obj);
  return true;
}

// Returns exit code 2 so main can end with return Usage(...).
int Usage(const std::string &why) {
  std::fprintf(stderr, "odsserver: %s\n", why.c_str());
  return 2;
}

// Waits for a stop signal, the end of the lifetime or the loss of the parent,
// whichever comes first, and names it for the record. The parent is looked at
// a few times a second: a signal on its death would come with the death of
// the thread that started us, which need not be the end of the test.
std::string WaitForStop(const sigset_t &stopSignals, long lifetimeSeconds, pid_t parent) {
  // A stop can be noticed up to one poll late, so the lifetime may run over by up to about 200 ms.
  constexpr long kPollMs = 200;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
  while (std::chrono::steady_clock::now() < end) {
    timespec wait{0, kPollMs * 1000000L};
    // sigtimedwait returns the signal number, or -1 on timeout or interruption.
    if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) return "stop: signal";
    if (getppid() != parent) return "stop: parent gone";
  }
  return "stop: lifetime over";
}

}  // namespace
}  // namespace odsserver

// Reads and checks every input before opening the record and the ORB, then serves objects and
// writes --ior last, waits for a stop, and tears the ORB down before the objects its calls use.
int main(int argc, char **argv) {
  using namespace odsserver;
  std::string modelPath, recordPath, iorPath, sessionIorPath, namingUrl, bindPath, port, generate;
  std::string filesPath;
  std::string valuesPath, instancesPath, membersPath;
  std::string rowsPath, anomaly, generateRows, measurementRows;
  Measurements measurements;
  long lifetime = 120;
  Server server;
  g_server = &server;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value; when there is none the option falls through
    // to the usage error.
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    std::string error;
    if (a == "--model" && value(modelPath)) continue;
    if (a == "--record" && value(recordPath)) continue;
    if (a == "--ior" && value(iorPath)) continue;
    if (a == "--session-ior" && value(sessionIorPath)) continue;
    if (a == "--naming" && value(namingUrl)) continue;
    if (a == "--bind" && value(bindPath)) continue;
    if (a == "--port" && value(port)) continue;
    if (a == "--lifetime" && value(v)) {
      // A non-numeric value gives 0, which the lifetime check below rejects.
      lifetime = std::atol(v.c_str());
      continue;
    }
    if (a == "--generate" && value(generate)) continue;
    if (a == "--files" && value(filesPath)) continue;
    if (a == "--rows" && value(rowsPath)) continue;
    if (a == "--generate-rows" && value(generateRows)) continue;
    if (a == "--measurements" && value(measurementRows)) continue;
    // An anomaly name unknown to Access.h falls through to the usage error too.
    if (a == "--anomaly" && value(anomaly) && KnownAnomaly(anomaly)) continue;
    if (a == "--values" && value(valuesPath)) continue;
    if (a == "--members" && value(membersPath)) continue;
    if (a == "--instances" && value(instancesPath)) continue;
    if (a == "--fail" && value(v)) {
      // Each --fail rule is parsed as it comes, so a bad rule stops the server before anything is
      // started.
      if (!server.failures.Add(v, error)) return Usage(error);
      continue;
    }
    return Usage("unknown or incomplete option " + a);
  }
  if (modelPath.empty() || recordPath.empty()) return Usage("--model and --record are required");
  if (namingUrl.empty() != bindPath.empty()) return Usage("--naming and --bind go together");
  if (lifetime <= 0) return Usage("--lifetime must be positive");

  std::ifstream in(modelPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!in || !ParseModel(text.str(), server.model, error)) return Usage(modelPath + ": " + error);
  if (!generate.empty()) {
    int counts[4] = {0, 0, 0, 0};
    // sscanf counts the fields it converted; with "10,5,20" n is 3 and the enumeration count stays
    // 0.
    int n = std::sscanf(generate.c_str(), "%d,%d,%d,%d", &counts[0], &counts[1], &counts[2], &counts[3]);
    if ((n != 3 && n != 4) || counts[0] < 1 || counts[1] < 0 || counts[2] < 0 || counts[3] < 0 ||
        counts[0] > 100000 || counts[1] > 1000 || counts[2] > 1000000 || counts[3] > 1000)
      return Usage("--generate needs ELEMENTS,ATTRIBUTES,RELATIONS[,ENUMERATIONS]");
    GenerateModel(server.model, counts[0], counts[1], counts[2], counts[3]);
  }
  // Rows are parsed after the model and any generated elements, so they may refer to either.
  if (!rowsPath.empty()) {
    std::ifstream rowsIn(rowsPath, std::ios::binary);
    std::stringstream rowsText;
    rowsText << rowsIn.rdbuf();
    if (!rowsIn || !ParseRows(rowsText.str(), server.model, server.rows, error)) return Usage(rowsPath + ": " + error);
  }
  if (!generateRows.empty()) {
    long long aid = 0;
    int count = 0;
    if (std::sscanf(generateRows.c_str(), "%lld,%d", &aid, &count) != 2 || count < 0 || count > 10000000 ||
        !GenerateRows(server.model, aid, count, server.rows))
      return Usage("--generate-rows needs AID,COUNT of an element");
  }
  if (!measurementRows.empty()) {
    char *end = nullptr;
    // The whole value must be a number: "12x" leaves end at 'x' and is refused.
    const long rows = std::strtol(measurementRows.c_str(), &end, 10);
    if (!end || *end || rows < 0 || rows > 20000000) return Usage("--measurements needs ROWS up to 20000000");
    if (!measurements.Generate(server.model, int32_t(rows), error)) return Usage("--measurements: " + error);
    measurements.AddRows(server.rows);
    // measurements lives on main's stack until after the ORB is destroyed, so these reference
    // captures stay valid for every call.
    server.rows.sequences = [&measurements](int64_t aid, int64_t id, const std::string &name, ods::TS_Value &out) {
      return measurements.Sequence(aid, id, name, out);
    };
    server.rows.sequenceTypes = [&measurements](int64_t aid, int64_t id, const std::string &name) {
      return measurements.SequenceType(aid, id, name);
    };
  }
  // Opened only after every input has been accepted, so an input error exits before the record is
  // opened.
  if (!server.record.Open(recordPath)) return Usage("cannot open " + recordPath);

  // Signals are taken by sigtimedwait below; every ORB thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before ORB_init so every ORB thread inherits the mask and the signals wait for
  // sigtimedwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Taken first: a test or benchmark that dies without stopping us leaves us
  // to another parent, and a server nobody can reach any more must not hold
  // its memory and folder for the rest of its lifetime.
  const pid_t parent = getppid();

  // With no --port the port part is empty and the ORB picks a free port.
  std::string endPoint = "giop:tcp:127.0.0.1:" + port;
  // Messages up to the plug-in's own limit (large value sequences).
  const char *options[][2] = {{"endPoint", endPoint.c_str()},
                              {"nativeCharCodeSet", "UTF-8"},
                              {"giopMaxMsgSize", "262144000"},
                              {nullptr, nullptr}};
  // Only the program name goes to the ORB, so the server's own options are never parsed as ORB
  // options.
  int orbArgc = 1;
  char *orbArgv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", options);
  int rc = 0;
  try {
    CORBA::Object_var rootObj = orb->resolve_initial_references("RootPOA");
    server.poa = PortableServer::POA::_narrow(rootObj);
    // the_POAManager() hands over a reference: held in a _var it is released.
    PortableServer::POAManager_var manager = server.poa->the_POAManager();
    manager->activate();
    // The view's objects record and fail calls through the same Enter as the sessions.
    server.view = std::make_unique<ObjectView>(server.model, server.poa, Enter);
    if (!filesPath.empty()) {
      std::ifstream files(filesPath, std::ios::binary);
      std::stringstream filesText;
      filesText << files.rdbuf();
      server.content = std::make_unique<ContentStore>(*server.view, server.poa);
      std::string filesError;
      if (!files || !server.content->Load(filesText.str(), filesError)) {
        orb->destroy();
        return Usage(filesPath + ": " + filesError);
      }
      ContentStore *content = server.content.get();
      // Instances then come from the content store, by id or by path.
      server.view->SetInstanceSource(
          [content](size_t e, int64_t id) { return content->MakeInstance(e, id); },
          [content](const std::string &path, size_t &e, int64_t &id) { return content->FindPath(path, e, id); });
    }
    if (!membersPath.empty()) {
      std::ifstream file(membersPath);
      std::stringstream membersText;
      membersText << file.rdbuf();
      Members members;
      std::string membersError;
      // An error sets rc without leaving the try block, so the steps gated on rc are skipped,
      // --ior is never written and the test never sees the server ready.
      if (!file || !ParseMembers(membersText.str(), members, membersError)) rc = Usage(membersPath + ": " + membersError);
      else server.view->SetMembers(std::move(members));
    }
    ContentStore *content = server.content.get();
    MatrixSource matrices;
    if (content) {
      matrices = [content](int64_t aid, int64_t iid, bool calculated) { return content->Matrix(aid, iid, calculated); };
    }
    const Model *model = &server.model;
    ObjectView *view = server.view.get();
    const bool withMembers = !membersPath.empty();
    const bool withMeasurements = !measurementRows.empty();
    if (withMeasurements) {
      view->SetValueSource([&measurements](const std::string &element, int64_t id, const std::string &name,
                                           ods::NameValueUnit &out) { return measurements.Value(element, id, name, out); });
      // Measurements are asked first; a nil answer falls back to the content store when there is
      // one.
      matrices = [&measurements, view, content](int64_t aid, int64_t iid, bool calculated) -> CORBA::Object_ptr {
        CORBA::Object_ptr made = measurements.Matrix(*view, g_server->poa, aid, iid, calculated);
        if (!CORBA::is_nil(made) || !content) return made;
        return content->Matrix(aid, iid, calculated);
      };
    }
    // Called by each session's first getApplElemAccess; anomaly and matrices are copied, while
    // server and measurements are captured by reference and outlive the ORB.
    server.makeAccess = [&server, &measurements, anomaly, matrices, model, withMembers,
                         withMeasurements](ObjectView &session) {
      RelatedSource related;
      // Members name the related ids; without them the call stays refused.
      if (withMembers) {
        // Finds the element's name by its aid with a linear search; an unknown aid answers false.
        related = [&session, model](int64_t aid, int64_t iid, const std::string &relation, std::vector<int64_t> &ids) {
          for (const Element &e : model->elements) {
            if (e.aid == aid) return session.RelatedIds(e.name, iid, relation, ids);
          }
          return false;
        };
      }
      // When both --members and --measurements are given, this later assignment is the one used.
      if (withMeasurements) {
        related = [&measurements](int64_t aid, int64_t iid, const std::string &relation, std::vector<int64_t> &ids) {
          return measurements.Related(aid, iid, relation, ids);
        };
      }
      return MakeApplElemAccess(server.poa, server.model, server.rows, Enter, anomaly, matrices,
                                MakeInstanceWrites(session), related);
    };
    auto *factory = new FactoryServant;
    PortableServer::ObjectId_var factoryId;
    CORBA::Object_var factoryObj;
    // A fixed port puts the factory in omniINSPOA under the key "AoFactory", so the corbaloc form
    // reaches it; otherwise the root POA gives it a system id.
    if (!port.empty()) {
      CORBA::Object_var insObj = orb->resolve_initial_references("omniINSPOA");
      PortableServer::POA_var ins = PortableServer::POA::_narrow(insObj);
      PortableServer::POAManager_var insManager = ins->the_POAManager();
      insManager->activate();
      PortableServer::ObjectId_var key = PortableServer::string_to_ObjectId("AoFactory");
      ins->activate_object_with_id(key, factory);
      // As in Activate, the POA is left holding the only reference to the servant.
      factory->_remove_ref();
      factoryObj = ins->id_to_reference(key);
    } else {
      factoryObj = Activate(factory, factoryId);
    }
    if (!namingUrl.empty() && !Bind(orb, namingUrl, bindPath, factoryObj)) {
      rc = Usage("no naming context at " + namingUrl);
    }
    if (rc == 0 && !sessionIorPath.empty()) {
      // A session made before any client connects, for tests that skip the factory.
      ods::AoSession_var session = SessionServant::Create();
      CORBA::String_var ior = orb->object_to_string(session);
      if (!WriteAtomically(sessionIorPath, ior.in())) rc = Usage("cannot write " + sessionIorPath);
    }
    if (rc == 0 && !valuesPath.empty()) {
      std::ifstream values(valuesPath);
      std::stringstream valuesText;
      valuesText << values.rdbuf();
      std::string valuesError;
      const std::string iors = ServeInstances(
          orb, server.poa, valuesText.str(), [](const std::string &line) { g_server->record.Line(line); },
          valuesError, [](const std::string &who, const std::string &op) { Programmed(who, op); });
      if (!values || !valuesError.empty()) {
        rc = Usage(valuesPath + ": " + valuesError);
      } else if (!instancesPath.empty() && !WriteAtomically(instancesPath, iors)) {
        rc = Usage("cannot write " + instancesPath);
      }
    }
    // Written after every binding and file above, as the readiness sign.
    if (rc == 0 && !iorPath.empty()) {
      CORBA::String_var ior = orb->object_to_string(factoryObj);
      if (!WriteAtomically(iorPath, ior.in())) rc = Usage("cannot write " + iorPath);
    }
    if (rc == 0) {
      // The reason for stopping is the record's last line.
      server.record.Line(WaitForStop(stopSignals, lifetime, parent));
    }
  } catch (const CORBA::Exception &e) {
    // Any CORBA exception from the setup above ends the run with exit code 2.
    rc = Usage(std::string("CORBA exception ") + e._name());
  }
  // Calls still running (a stalled one) end before the objects they use go.
  orb->shutdown(true);
  // Reset before the view it was built over; the session views came from the view too and go
  // before it, and the POA reference is dropped before the ORB is destroyed.
  server.content.reset();
  server.sessionViews.clear();
  server.view.reset();
  server.poa = PortableServer::POA::_nil();
  orb->destroy();
  return rc;
}
