// CPUInfo/Export.h - what the processor information component exports.
//
// The component is compiled into both builds of the core runtime; in the
// shared one (libfundo_SH_19_0.so) only declarations between
// CPUINFO_API_BEGIN and CPUINFO_API_END are visible outside it.
#pragma once

#define CPUINFO_API __attribute__((visibility("default")))
#define CPUINFO_API_BEGIN _Pragma("GCC visibility push(default)")
#define CPUINFO_API_END _Pragma("GCC visibility pop")
