#!/bin/sh
# Installs a build into a temporary prefix and checks what a user of the
# installed suite meets: exactly the shipped programs and libraries, programs
# that run from the prefix on their run path alone, and a host program built
# against the installed files with CMake's find_package and with pkg-config.
#   check_install.sh BUILD_DIR HOST_SOURCE_DIR CXX [COMPILER FLAGS...]
# The compiler flags are the build's own (its sanitizers), so the host links
# the installed libraries the way they were built.
set -u
export LC_ALL=C
build=$1 host=$2 cxx=$3
shift 3
flags="$*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Exactly what ships: nothing of the tests, stand-ins or benchmarks.
shipped=$(cd "$prefix" && find bin lib -maxdepth 1 -type f | sort | tr '\n' ' ')
expected="bin/batchrun bin/cpulist bin/larkspur bin/odsfetch bin/rampart bin/regtool \
lib/libfundo_SH_19_0.so lib/libodsplug.so lib/libodsplug.so.version lib/libodsplugtools.so lib/liboslayer.so \
lib/libqor_kelp.a lib/libsamplehub.so lib/libvantrix_19_0.so lib/libzelt5_sdk.a "
[ "$shipped" = "$expected" ] || fail "installed files differ:
  got:      $shipped
  expected: $expected"
for pc in oslayer fundo_SH_19_0 vantrix_19_0 samplehub odsplug odsplugtools zelt5_sdk qor_kelp; do
  [ -f "$prefix/lib/pkgconfig/$pc.pc" ] || fail "no lib/pkgconfig/$pc.pc"
done
[ -f "$prefix/lib/cmake/suite/suiteConfig.cmake" ] || fail "no CMake package file"
for h in fundo/startup/ServiceRegistry.h CPUInfo/CPUInfo.h vantrix/descriptor/TD.h oslayer/registry.h \
         plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h qor/kelp/StringBase.h; do
  [ -f "$prefix/include/$h" ] || fail "no include/$h"
done
leaked=$(cd "$prefix/include" && find . -path '*/internal/*' -o -path '*/tests/*' -o -path '*/fuzz/*' | head -3)
[ -z "$leaked" ] || fail "private headers installed: $leaked"

# The programs find their libraries through $ORIGIN/../lib, with no help.
OSLAYER_REGISTRY=$work/registry.db env -u LD_LIBRARY_PATH "$prefix/bin/regtool" set 'HKCU\Software\host' Name REG_SZ ok \
  >"$work/regtool.out" 2>&1 || { cat "$work/regtool.out" >&2; fail "the installed regtool does not run"; }

# find_package
cmake -S "$host" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the host project does not configure"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the host project does not build"; }
"$work/cmake/host" || fail "the host built with find_package failed"

# pkg-config
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
pcflags=$(pkg-config --cflags --libs vantrix_19_0 zelt5_sdk) || fail "pkg-config knows no vantrix_19_0 or zelt5_sdk"
# shellcheck disable=SC2086 # the flags are words
"$cxx" $flags "$host/host.cpp" -o "$work/host-pc" $pcflags >"$work/pc.log" 2>&1 || { cat "$work/pc.log" >&2; fail "the host does not build with pkg-config's flags"; }
LD_LIBRARY_PATH=$prefix/lib "$work/host-pc" || fail "the host built with pkg-config failed"
echo "install test: passed"
