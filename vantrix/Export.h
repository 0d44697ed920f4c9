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

// An operation of an exported class that is defined inline in its header but
// stays one of the library's exports under its name (it was out of line once,
// and callers built then link to it): the library's own copy is the export,
// and any other library that emits a copy keeps it to itself. Marked in full
// rather than left to the declaration in the class, as compilers differ on
// whether a member declared there without `inline` and defined inline later
// is hidden with the other inline functions.
#ifdef VANTRIX_BUILDING_LIBRARY
#define VANTRIX_INLINE_EXPORT __attribute__((visibility("default")))
#else
#define VANTRIX_INLINE_EXPORT __attribute__((visibility("hidden")))
#endif
