// fundo/Export.h - what the core runtime (libfundo_SH_19_0.so) exports to its users.
//
// The library is built with hidden visibility: only declarations between
// FUNDO_API_BEGIN and FUNDO_API_END (or marked FUNDO_API) are visible outside it, so
// internal helpers never become part of its interface.
#pragma once

#define FUNDO_API __attribute__((visibility("default")))
#define FUNDO_API_BEGIN _Pragma("GCC visibility push(default)")
#define FUNDO_API_END _Pragma("GCC visibility pop")

// An operation of an exported class that is defined inline in its header but
// stays one of the library's exports under its name: the core's own copy is
// the export, and any other library that emits a copy (for a vtable, say)
// keeps it to itself, so its exports stay its own.
#ifdef FUNDO_BUILDING_CORE
#define FUNDO_INLINE_EXPORT __attribute__((visibility("default")))
#else
#define FUNDO_INLINE_EXPORT __attribute__((visibility("hidden")))
#endif
