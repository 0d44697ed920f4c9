// plugins/Zelt5/plugin/sdk/DispatchDa.cpp - the callback table and the method requests.
#include "plugins/Zelt5/plugin/sdk/DispatchDa.h"

#include "plugins/Zelt5/plugin/sdk/Zelt5TagReader.h"

namespace DcPluginLib {

// Register takes ownership of the functor. A null functor returns before the table is touched, so
// an entry already stored under that name stays in place.
void ToDispatch::Register(const qor::kelp::StringBase &name, ToCallFunctorAbstract *functor) {
  if (!functor) return;
  // operator[] makes an empty slot for a new name. reset then deletes any functor already stored
  // under an equal name and keeps the new one.
  table_[name].reset(functor);
}

// In a map, erase answers 0 or 1, so the result is true only when an entry was removed.
bool ToDispatch::Unregister(const qor::kelp::StringBase &name) { return table_.erase(name) != 0; }

bool ToDispatch::Call(const qor::kelp::StringBase &name, qor::kelp::StringBase &text, DataCache::cErrCodeDa &code) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  code = DataCache::cErrCodeDa(it->second->Invoke(text));
  return true;
}

bool ToDispatch::Dispatch(qor::kelp::StringBase &text, DataCache::ToIntMsgDa &status) {
  qor::kelp::StringBase method;
  // A missing or empty method tag answers false and leaves text as it was.
  if (!Zelt5::TagReader::FindTag(text, qor::kelp::StringBase(u"method"), true, method) || method.IsEmpty()) {
    return false;
  }
  Zelt5::TagReader inner(method, true);
  // The first tag inside method names the callback. Its content replaces text before the lookup,
  // so for an unregistered name text holds only that content.
  if (!inner.NextTag()) return false;
  qor::kelp::StringBase name = inner.TagName();
  text = inner.TagContent();
  DataCache::cErrCodeDa code = status.GetCode();
  if (!Call(name, text, code)) return false;
  // status changes only after a registered callback has run.
  status.SetCode(code);
  // Builds the reply around the callback's output: for name "FileNameGet" and output "a.dat" this
  // gives <method><FileNameGetresponse>a.dat</FileNameGetresponse></method>. Swap then moves it
  // into text.
  qor::kelp::StringBase reply(u"<method><");
  reply += name;
  reply += u"response>";
  reply += text;
  reply += u"</";
  reply += name;
  reply += u"response></method>";
  text.Swap(reply);
  return true;
}

}  // namespace DcPluginLib
