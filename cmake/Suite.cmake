# suite_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV "K=V" ...])
# One GoogleTest program; every test case becomes its own CTest entry, so
# process-wide state (services, singletons, the registry store) never leaks
# from one case into the next.
function(suite_test name)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(env "SUITE_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# suite_benchmark(NAME SOURCES a.cpp LIBS lib1)
function(suite_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()
