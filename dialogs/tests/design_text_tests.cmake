# The design texts of every form of the library, opened through its exports
# from the built library as the plug-in loads it. Included from tests.cmake.
kan_add_gtest(kandlg_design_text_tests
  SOURCES ${KANDLG_TESTS_DIR}/design_text_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  LOCKS installed_catalogue
  POLISH)
target_compile_definitions(kandlg_design_text_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>"
  KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
add_dependencies(kandlg_design_text_tests kandlg kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_design_text_tests kan_catalogue_db)
endif()
