include(GoogleTest)

# kan_add_gtest(<name> SOURCES ... [LIBS ...] [POLISH] [LABELS ...])
# Builds a GoogleTest program and registers its cases with CTest. POLISH
# registers the whole program a second time under a Polish locale, so that
# nothing it checks may depend on LC_NUMERIC.
function(kan_add_gtest name)
  cmake_parse_arguments(T "POLISH" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABELS};unit"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(T_POLISH)
    add_test(NAME ${name}.polish COMMAND ${name})
    set_tests_properties(${name}.polish PROPERTIES
      ENVIRONMENT "LC_ALL=pl_PL.UTF-8;KAN_TEST_POLISH=1"
      LABELS "${T_LABELS};polish"
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# kan_add_benchmark(<name> SOURCES ... [LIBS ...]): built only, never run by CTest.
function(kan_add_benchmark name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
