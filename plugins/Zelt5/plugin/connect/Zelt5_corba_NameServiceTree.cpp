/*
 * Implements INameServiceTree over omniORB's naming service. ConnectNameService turns a reference
 * string into the root NamingContextExt and throws a status when it yields no object or no
 * context; Guarded logs any CORBA exception through NameServiceFailure and either rethrows it or
 * answers false. The implementation keeps the root context and the shared ORB singleton, lists
 * bindings and resolves names to stringified references, and is deleted only through Destroy.
 * CreateNameServiceTree builds and connects one and destroys it on failure, while ResolveName does
 * a single lookup without a tree.
 */
#include "plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h"

#include <new>
#include <string>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "plugins/Zelt5/plugin/connect/internal/Zelt5_corba_CorbaOrbSingleton.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/log/Log.h"

namespace Zelt5::corba {
namespace {

constexpr const char *kNameServiceTreeSource = "Zelt5_corba_NameServiceTree";
using qor::util::file::log::ILog;

// Always uses eInterfaceNoConnectionDa; a status is no CORBA exception, so it passes through
// Guarded untouched.
[[noreturn]] void NameServiceTreeFail(int line, const std::u16string &text) {
  DataCache::ToIntMsgDa status;
  status.Set(kNameServiceTreeSource, line, DataCache::eInterfaceNoConnectionDa);
  status << text.c_str();
  throw status;
}

// Runs work; a CORBA or naming exception is logged, then thrown on when
// rethrow is set, else answered with false.
template <class Work>
bool Guarded(ILog &log, bool rethrow, Work &&work) {
  // Only CORBA::Exception is caught; the ToIntMsgDa thrown by NameServiceTreeFail inside work
  // reaches the caller.
  try {
    work();
    return true;
  } catch (const CORBA::Exception &) {
    NameServiceFailure(log, kNameServiceTreeSource, __LINE__);
    if (rethrow) throw;
  }
  return false;
}

// The root context of the naming service; the caller owns it.
CosNaming::NamingContextExt_ptr ConnectNameService(ILog &log, CORBA::ORB_ptr orb, const char *reference) {
  CosNaming::NamingContextExt_var context;
  // rethrow is set, so a CORBA failure propagates after it is logged.
  Guarded(log, true, [&] {
    log.Info(kNameServiceTreeSource, __LINE__, 0u) << u"CorbaLib: Connect to NameService! (" << reference << u")";
    CORBA::Object_var object = orb->string_to_object(reference);
    if (CORBA::is_nil(object)) {
      log.Error(kNameServiceTreeSource, __LINE__) << u"!!CorbaLib: Error: Unable to connect to CORBA nameservice!";
      NameServiceTreeFail(__LINE__, u"Unable to connect '" + FromUtf8Text(reference) + u"'");
    }
    // _narrow gives nil when the object is not a naming context.
    context = CosNaming::NamingContextExt::_narrow(object);
    if (CORBA::is_nil(context)) {
      log.Error(kNameServiceTreeSource, __LINE__) << u"CorbaLib: Unable to receive naming context!";
      NameServiceTreeFail(__LINE__, u"Unable to retrieve CosNaming::NamingContextExt");
    }
    log.Info(kNameServiceTreeSource, __LINE__, 0u) << u"CorbaLib: Receive CORBA::CosNaming::NamingContextExt";
  });
  // _retn passes ownership to the caller; on a throw the var releases the context instead.
  return context._retn();
}

class INameServiceTreeImpl final : public INameServiceTree {
 public:
  // Always asks for SSL, though only the first Instance call of the process decides.
  explicit INameServiceTreeImpl(ILog &log) : log_(&log), orb_(&CorbaOrbSingleton::Instance(log, true)) {}

  void Connect(const qor::kelp::StringBase &reference) {
    root_ = ConnectNameService(*log_, orb_->GetOrb(), ToUtf8(reference).c_str());
  }

  void ListNames(const qor::kelp::StringBase &path, qor::kelp::Vector<qor::kelp::StringBase> &names,
                 qor::kelp::Vector<uint32_t> &kinds) override {
    names.Clear();
    kinds.Clear();
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var iterator;
    // The check runs outside Guarded, so it throws whether or not a CORBA error would be
    // swallowed.
    if (CORBA::is_nil(root_)) NameServiceTreeFail(__LINE__, u"No CosNaming::NamingContextExt connected");
    // rethrow is off: a CORBA failure returns quietly, leaving in the vectors what was pushed
    // before it.
    Guarded(*log_, false, [&] {
      if (path.IsEmpty()) {
        // With a count of 0 the list stays empty and every binding comes through the iterator.
        root_->list(0, list.out(), iterator.out());
      } else {
        CORBA::Object_var object = root_->resolve_str(ToUtf8(path).c_str());
        CosNaming::NamingContextExt_var context = CosNaming::NamingContextExt::_narrow(object);
        if (CORBA::is_nil(context)) NameServiceTreeFail(__LINE__, u"Unable to connect to CosNaming::NamingContextExt");
        context->list(0, list.out(), iterator.out());
      }
      // A nil iterator means there are no bindings, so both vectors stay empty.
      if (CORBA::is_nil(iterator)) return;
      CosNaming::Binding_var binding;
      while (iterator->next_one(binding.out())) {
        // Converts the binding's name to its stringified form, such as "a.kind/b".
        CORBA::String_var name = root_->to_string(binding->binding_name);
        names.PushBack(FromUtf8(name.in()));
        kinds.PushBack(binding->binding_type == CosNaming::ncontext ? 1u : 0u);
      }
    });
  }

  qor::kelp::StringBase ResolveIor(const qor::kelp::StringBase &path) override {
    if (CORBA::is_nil(root_)) NameServiceTreeFail(__LINE__, u"No CosNaming::NamingContextExt connected");
    qor::kelp::StringBase result;
    Guarded(*log_, false, [&] {
      CORBA::Object_var object = root_->resolve_str(ToUtf8(path).c_str());
      // A nil object leaves the result empty, as does a naming exception caught by Guarded.
      if (CORBA::is_nil(object)) return;
      CORBA::String_var ior = orb_->GetOrb()->object_to_string(object);
      result = FromUtf8(ior.in());
    });
    return result;
  }

  void Destroy() override {
    // The root is released before the object deletes itself.
    root_ = CosNaming::NamingContextExt::_nil();
    delete this;
  }

 private:
  // Private, so only Destroy can delete an instance.
  ~INameServiceTreeImpl() = default;

  ILog *log_;
  CosNaming::NamingContextExt_var root_;
  CorbaOrbSingleton *orb_;
};

}  // namespace

INameServiceTree *CreateNameServiceTree(const qor::kelp::StringBase &reference, ILog &log) {
  // nothrow turns an allocation failure into a null return.
  auto *tree = new (std::nothrow) INameServiceTreeImpl(log);
  if (!tree) return nullptr;
  bool ok = false;
  try {
    // CORBA failures are logged and answered with false; a status thrown by Connect reaches the
    // catch below, which destroys the tree before rethrowing.
    ok = Guarded(log, false, [&] { tree->Connect(reference); });
  } catch (...) {
    tree->Destroy();
    throw;
  }
  if (!ok) {
    tree->Destroy();
    return nullptr;
  }
  return tree;
}

// A single lookup: every exception propagates, the context is released at scope end, and the
// caller owns the returned object.
CORBA::Object *ResolveName(ILog &log, CORBA::ORB *orb, const char *reference, const char *name) {
  CosNaming::NamingContextExt_var context = ConnectNameService(log, orb, reference);
  return context->resolve_str(name);
}

}  // namespace Zelt5::corba
