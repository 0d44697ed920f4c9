# Helpers every component's build uses. One include root, the repository
# root, so every include names its folder ("fundo/debug/DebugStream.h").

# Unity builds: each target compiles its sources in batches, one translation
# unit per batch, so the headers every source includes (the type library's,
# Boost's, GoogleTest's) are parsed once per batch instead of once per file.
# Names private to one source (anonymous namespaces, file statics) must
# therefore be distinct within a target. SUITE_UNITY=OFF compiles each source
# on its own, which also shows an include a source lacks.
option(SUITE_UNITY "Compile each target's sources in unity batches" ON)
set(SUITE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

function(suite_unity name)
  if(SUITE_UNITY)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${SUITE_UNITY_BATCH_SIZE})
    # GCC takes every source of a batch for a header and so flags a class of
    # one source that holds a type of that source's anonymous namespace; the
    # warning keeps its worth for real headers in the build without batches.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# suite_library(NAME [STATIC|SHARED|OBJECT] SOURCES a.cpp ... [DEPS ...] [PUBLIC_DEPS ...]
#               [OUTPUT_NAME name])
# Shared libraries hide every symbol their public headers do not export
# through the library's export macro (see "<folder>/Export.h").
function(suite_library name)
  cmake_parse_arguments(L "STATIC;SHARED;OBJECT" "OUTPUT_NAME" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(kind STATIC)
  if(L_SHARED)
    set(kind SHARED)
  elseif(L_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${L_SOURCES})
  add_library(suite::${name} ALIAS ${name})
  suite_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(L_DEPS)
    target_link_libraries(${name} PRIVATE ${L_DEPS})
  endif()
  if(L_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_DEPS})
  endif()
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(L_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${L_OUTPUT_NAME})
  endif()
endfunction()

# The sanitizer run-time settings every test runs with, so a plain `ctest`
# in a sanitizer build behaves as `make test` does.
set(SUITE_TEST_ENVIRONMENT "SUITE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
if(SUITE_SANITIZE_ADDRESS)
  list(APPEND SUITE_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(SUITE_SANITIZE_THREAD)
  list(APPEND SUITE_TEST_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()

# suite_test(NAME PREFIX component SOURCES a_test.cpp ... LIBS lib1 ... [LABELS l ...])
# One GoogleTest program; every test case becomes its own CTest entry named
# "<component>.<Suite>.<Case>", so process-wide state (services, singletons,
# the registry store) never leaks from one case into the next and names never
# collide across components.
function(suite_test name)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_PREFIX)
    message(FATAL_ERROR "suite_test(${name}): PREFIX is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  suite_unity(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_LABELS)
    # A target per label builds just the programs of that label (`make tsan`).
    foreach(label ${T_LABELS})
      if(NOT TARGET suite_tests_${label})
        add_custom_target(suite_tests_${label})
      endif()
      add_dependencies(suite_tests_${label} ${name})
    endforeach()
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${T_PREFIX}."
    DISCOVERY_TIMEOUT 120)
  # The discovered tests get their properties from a file CTest reads after
  # the discovered list (${name}_TESTS): handed to gtest_discover_tests, the
  # entries of a list value (the environment) would come apart into words.
  set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE ${properties}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${SUITE_TEST_ENVIRONMENT}]==] TIMEOUT 300 LABELS [==[${T_LABELS}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# suite_benchmark(NAME SOURCES a.cpp LIBS lib1)
function(suite_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  suite_unity(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  # One target builds every benchmark and only what they need.
  if(NOT TARGET suite_benchmarks)
    add_custom_target(suite_benchmarks)
  endif()
  add_dependencies(suite_benchmarks ${name})
endfunction()

# suite_fuzzer(NAME [PREFIX component] SOURCES a_fuzzer.cpp ... DEPS lib ... CORPUS dir)
# A fuzz target: SOURCES define LLVMFuzzerTestOneInput. With SUITE_FUZZ
# (clang) it is a libFuzzer program in ${CMAKE_BINARY_DIR}/fuzzers, listed
# with its seed corpus in ${CMAKE_BINARY_DIR}/fuzzers.txt for `make fuzz`;
# otherwise, in a test build, a program that replays the seed corpus once,
# run as the test "<component>.fuzz.NAME" (component: PREFIX, else NAME up
# to its first "_").
function(suite_fuzzer name)
  cmake_parse_arguments(F "" "PREFIX;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "suite_fuzzer(${name}): CORPUS is required")
  endif()
  if(NOT F_PREFIX)
    string(REGEX REPLACE "_.*" "" F_PREFIX "${name}")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(SUITE_FUZZ)
    add_executable(${name} ${F_SOURCES})
    suite_unity(${name})
    target_link_libraries(${name} PRIVATE ${F_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${corpus}\n")
    # One target builds every fuzzer and only what they need (`make fuzz-build`).
    if(NOT TARGET suite_fuzzers)
      add_custom_target(suite_fuzzers)
    endif()
    add_dependencies(suite_fuzzers ${name})
  elseif(SUITE_TESTS)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testing/fuzz/replay_main.cpp)
    suite_unity(${name})
    target_link_libraries(${name} PRIVATE ${F_DEPS})
    add_test(NAME ${F_PREFIX}.fuzz.${name} COMMAND ${name} ${corpus})
    set_tests_properties(${F_PREFIX}.fuzz.${name} PROPERTIES
      ENVIRONMENT "${SUITE_TEST_ENVIRONMENT}" TIMEOUT 300)
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Installation: what ships, laid out under the prefix `cmake --install` is
# given (bin/, lib/, include/), with a CMake package ("suite", targets
# suite::<library>) and a pkg-config file per library. Only deliverables
# call these helpers; tests, stand-ins and benchmarks never do.
set(SUITE_INSTALL_EXPORT suiteTargets)
set(SUITE_INSTALL_CMAKEDIR lib/cmake/suite)
set(SUITE_INSTALL_VERSION 19.0)

# The programs and libraries find the suite's shared libraries in lib/
# beside bin/ wherever the prefix lies.
function(suite_install_rpath name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
endfunction()

# suite_install_program(NAME ...)
function(suite_install_program)
  foreach(name ${ARGN})
    suite_install_rpath(${name})
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endforeach()
endfunction()

# suite_install_library(NAME DESCRIPTION text [HEADERS folder ...] [REQUIRES pc ...]
#                       [LIBS -lname ...])
# The library into lib/ (exported as suite::NAME), the public headers of
# each folder (everything but internal/, tests/, fuzz/ and tools/) under
# include/<folder>/, and lib/pkgconfig/NAME.pc. REQUIRES names the .pc files
# of the suite's libraries NAME builds on; LIBS what a static NAME needs
# after it.
function(suite_install_library name)
  cmake_parse_arguments(I "" "DESCRIPTION" "HEADERS;REQUIRES;LIBS" ${ARGN})
  # Inside the build the repository root is the include root; installed,
  # it is include/.
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
  # The public headers are C++20.
  target_compile_features(${name} INTERFACE cxx_std_20)
  suite_install_rpath(${name})
  install(TARGETS ${name} EXPORT ${SUITE_INSTALL_EXPORT}
    LIBRARY DESTINATION lib
    ARCHIVE DESTINATION lib
    INCLUDES DESTINATION include)
  suite_install_headers(${I_HEADERS})
  get_target_property(output ${name} OUTPUT_NAME)
  if(NOT output)
    set(output ${name})
  endif()
  string(JOIN " " requires ${I_REQUIRES})
  string(JOIN " " libs ${I_LIBS})
  # Relative to the .pc file, so the prefix can be chosen at install time.
  file(WRITE ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc
    "prefix=\${pcfiledir}/../..\n"
    "libdir=\${prefix}/lib\n"
    "includedir=\${prefix}/include\n\n"
    "Name: ${name}\n"
    "Description: ${I_DESCRIPTION}\n"
    "Version: ${SUITE_INSTALL_VERSION}\n"
    "Requires: ${requires}\n"
    "Libs: -L\${libdir} -l${output} ${libs}\n"
    "Cflags: -I\${includedir} -std=c++20\n")
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION lib/pkgconfig)
endfunction()

# suite_install_headers(folder ...): the folders' public headers, for
# headers the installed ones include from a folder of no installed library.
function(suite_install_headers)
  foreach(folder ${ARGN})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION include/${folder}
      FILES_MATCHING PATTERN "*.h"
      PATTERN "internal" EXCLUDE PATTERN "tests" EXCLUDE PATTERN "fuzz" EXCLUDE PATTERN "tools" EXCLUDE)
  endforeach()
endfunction()

# The package file, once every library has been registered.
function(suite_install_package)
  install(EXPORT ${SUITE_INSTALL_EXPORT} NAMESPACE suite:: DESTINATION ${SUITE_INSTALL_CMAKEDIR})
  file(WRITE ${CMAKE_BINARY_DIR}/suiteConfig.cmake
    "include(CMakeFindDependencyMacro)\n"
    "find_dependency(Threads)\n"
    "include(\${CMAKE_CURRENT_LIST_DIR}/${SUITE_INSTALL_EXPORT}.cmake)\n")
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/suiteConfigVersion.cmake
    VERSION ${SUITE_INSTALL_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/suiteConfig.cmake ${CMAKE_BINARY_DIR}/suiteConfigVersion.cmake
    DESTINATION ${SUITE_INSTALL_CMAKEDIR})
endfunction()
