// oslayer/Export.h - what liboslayer.so exports to its users.
//
// The library is built with hidden visibility: only declarations between
// OSLAYER_API_BEGIN and OSLAYER_API_END (or marked OSLAYER_API) are visible outside it, so
// internal helpers never become part of its interface.
#pragma once

#define OSLAYER_API __attribute__((visibility("default")))
#define OSLAYER_API_BEGIN _Pragma("GCC visibility push(default)")
#define OSLAYER_API_END _Pragma("GCC visibility pop")
