# The named-lists dialog driven through its export, the library loaded by
# path as the plug-in loads it. Included from tests.cmake.
kan_add_gtest(kandlg_show_lists_tests
  SOURCES ${KANDLG_TESTS_DIR}/show_lists_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_show_lists_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>")
add_dependencies(kandlg_show_lists_tests kandlg kandlg_catalogues)
