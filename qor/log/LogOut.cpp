// qor/log/LogOut.cpp - the holder's inserter for the string library's wide string.
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace qor::util::file::log {

ILogOut &ILogOut::operator<<(const qor::kelp::StringBase &text) { return Put(text.CStr()); }

}  // namespace qor::util::file::log
