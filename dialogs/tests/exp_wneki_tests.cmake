# The openings dialog driven through its export, in copies of the library
# with and without a copy of the catalogue. Included from tests.cmake.
kan_add_gtest(kandlg_exp_wneki_tests
  SOURCES ${KANDLG_TESTS_DIR}/exp_wneki_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  POLISH)
target_include_directories(kandlg_exp_wneki_tests PRIVATE ${KANDLG_TESTS_DIR})
target_compile_definitions(kandlg_exp_wneki_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>")
add_dependencies(kandlg_exp_wneki_tests kandlg kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_exp_wneki_tests kan_catalogue_db)
endif()
