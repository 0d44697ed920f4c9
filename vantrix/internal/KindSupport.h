// vantrix/internal/KindSupport.h - what the smaller descriptor kinds share:
// the named-imp constructor behind their handle families, the conversion
// refusal report and the kind line of their debug prints.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/internal/DebugLines.h"

namespace vantrix_internal {

// A new imp of the kind with the name (none for null or empty); the read
// form checks it in. Null when memory runs out.
template <class Imp, class... Args>
TDImpPtr MakeNamedImp(unsigned char const *name, bool checkIn, Args... args) {
  try {
    TDNameImpPtr nameImp;
    if (name && name[0]) {
      nameImp = TDNameImpPtr(new (std::nothrow) TDNameImp(
          name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
      if (!nameImp) return TDImpPtr();
    }
    TDImpPtr imp(new (std::nothrow) Imp(args..., nameImp, TDTypedefImpPtr()));
    if (!imp || !checkIn) return imp;
    return imp->CheckIn();
  } catch (...) {
    return TDImpPtr();
  }
}

inline void ReportConvertRefused(TDImp const *destination, TDImp const *source, char const *file, int32_t line) {
  DebugReportAt(file, line, "", kDebugSerious, 0x564F0002u, "CopyDataConvert tcDst=",
                DbgFmtNum("%x", destination ? static_cast<uint16_t>(destination->GetTypeCode()) : 0xFF),
                ", tcSrc=", DbgFmtNum("%x", source ? static_cast<uint16_t>(source->GetTypeCode()) : 0xFF));
}

inline void ReportSerious(char const *file, int32_t line, uint32_t id, std::string const &text) {
  DebugReportAt(file, line, "", kDebugSerious, id, text.c_str());
}

// The prefix plus a tab, as the kind's own lines and the base print use it.
inline std::string TabbedPrefix(unsigned char const *prefix) { return BoundedPrefix(prefix) + "\t"; }

}  // namespace vantrix_internal
