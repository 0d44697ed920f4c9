// plugins/Zelt5/plugin/sdk/DispatchDa.h - named callbacks for the host's method requests.
//
// The host may ask the driver a parameter question that names a method:
//   <method><FileNameGet></FileNameGet></method>
// Dispatch finds the callback registered under that name (names compare
// without regard to case), calls it with the request's content and answers
//   <method><FileNameGetresponse>reply</FileNameGetresponse></method>
//
//   DcPluginLib::ToDispatch table;
//   table.Register(qor::kelp::StringBase(u"FileNameGet"),
//                  new DcPluginLib::ToCallFunctorTemplate<Driver>(&Driver::FileNameGet, &driver));
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/kelp/StringBase.h"

namespace DcPluginLib {

class ToCallFunctorAbstract {
 public:
  virtual ~ToCallFunctorAbstract() = default;
  // Reads the request text and replaces it with the reply; answers a status code.
  virtual int32_t Invoke(qor::kelp::StringBase &text) = 0;
};

template <class T>
class ToCallFunctorTemplate : public ToCallFunctorAbstract {
 public:
  using Member = int32_t (T::*)(qor::kelp::StringBase &);
  ToCallFunctorTemplate(Member member, T *object) : member_(member), object_(object) {}
  int32_t Invoke(qor::kelp::StringBase &text) override { return (object_->*member_)(text); }

 private:
  Member member_;
  T *object_;
};

class ToDispatch {
 public:
  ToDispatch() = default;
  virtual ~ToDispatch() = default;
  ToDispatch(const ToDispatch &) = delete;
  ToDispatch &operator=(const ToDispatch &) = delete;

  // Takes the functor over; a null functor is ignored; an equal name
  // (ignoring case) replaces the functor stored under it.
  void Register(const qor::kelp::StringBase &name, ToCallFunctorAbstract *functor);
  bool Unregister(const qor::kelp::StringBase &name);
  // False when the name is absent; otherwise stores Invoke's result in code.
  bool Call(const qor::kelp::StringBase &name, qor::kelp::StringBase &text, DataCache::cErrCodeDa &code);
  void Clear() { table_.clear(); }
  // Answers a method request in place; false when it names no method or an
  // unregistered one (the text then holds what was read so far).
  bool Dispatch(qor::kelp::StringBase &text, DataCache::ToIntMsgDa &status);

 private:
  std::map<qor::kelp::StringBase, std::unique_ptr<ToCallFunctorAbstract>> table_;
};

}  // namespace DcPluginLib
