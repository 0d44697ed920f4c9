// vantrix/Export.h - what the type library (libvantrix_19_0.so) exports to its users.
//
// The library is built with hidden visibility: only declarations between
// VANTRIX_API_BEGIN and VANTRIX_API_END (or marked VANTRIX_API) are visible outside it, so
// internal helpers never become part of its interface. A declaration inside
// such a region that only the library's own areas call carries
// [[gnu::visibility("hidden")]] and stays inside the library.
#pragma once

#define VANTRIX_API __attribute__((visibility("default")))
#define VANTRIX_API_BEGIN _Pragma("GCC visibility push(default)")
#define VANTRIX_API_END _Pragma("GCC visibility pop")
