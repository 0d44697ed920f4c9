// fundo/Export.h - what the core runtime (libfundo_SH_19_0.so) exports to its users.
//
// The library is built with hidden visibility: only declarations between
// FUNDO_API_BEGIN and FUNDO_API_END (or marked FUNDO_API) are visible outside it, so
// internal helpers never become part of its interface.
#pragma once

#define FUNDO_API __attribute__((visibility("default")))
#define FUNDO_API_BEGIN _Pragma("GCC visibility push(default)")
#define FUNDO_API_END _Pragma("GCC visibility pop")
