# Extra targets of the host's API: the test plug-in module, the end-to-end
# tests' paths and the selection benchmark.
add_library(kanhost_testmodule MODULE tests/api/testmodule/testmodule.cpp)
target_link_libraries(kanhost_testmodule PRIVATE kanhost)
set_target_properties(kanhost_testmodule PROPERTIES
  PREFIX ""
  OUTPUT_NAME kanhost_testmodule
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testmodules)

# Preloaded by the save tests: a file system that refuses chmod, or has no
# unnamed temporaries.
add_library(kanhost_fs_shim MODULE tests/api/fs_shim/fs_shim.c)
target_link_libraries(kanhost_fs_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(kanhost_fs_shim PROPERTIES PREFIX "" OUTPUT_NAME kanhost_fs_shim)

if(TARGET kanhost_api_tests)
  add_dependencies(kanhost_api_tests kanhost_testmodule kanhost_fs_shim)
  target_compile_definitions(kanhost_api_tests PRIVATE
    KANHOST_FS_SHIM="$<TARGET_FILE:kanhost_fs_shim>")
  target_compile_definitions(kanhost_api_tests PRIVATE
    KANHOST_TEST_MODULE="$<TARGET_FILE:kanhost_testmodule>"
    KANHOST_TEST_MODULE_DIR="$<TARGET_FILE_DIR:kanhost_testmodule>")
  if(TARGET kanhost_program)
    add_dependencies(kanhost_api_tests kanhost_program)
    target_compile_definitions(kanhost_api_tests PRIVATE
      KANHOST_PROGRAM="$<TARGET_FILE:kanhost_program>")
  endif()
  target_include_directories(kanhost_api_tests PRIVATE src)
  # once more under a Polish locale: nothing may print "2,5" for 2.5
  add_test(NAME kanhost_api_tests.polish COMMAND kanhost_api_tests)
  set_tests_properties(kanhost_api_tests.polish PROPERTIES
    ENVIRONMENT "LC_ALL=pl_PL.UTF-8;KAN_TEST_POLISH=1"
    LABELS "polish"
    TIMEOUT 2400
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endif()

kan_add_benchmark(kanhost_select_bench SOURCES tests/api/bench/select_bench.cpp LIBS kanhost)

# Modal forms of the form toolkit are answered by lines of the same script.
if(TARGET kanhost_program AND EXISTS ${PROJECT_SOURCE_DIR}/forms/CMakeLists.txt)
  target_link_libraries(kanhost_program PRIVATE kanforms)
  target_compile_definitions(kanhost_program PRIVATE KANHOST_WITH_FORMS)
endif()
