# Tests of kandlg. Included from library.cmake.
set(KANDLG_TESTS_DIR ${KANDLG_DIR}/tests)

# A small catalogue of our own for the translation tests, compiled like the
# shipped ones, so the tests do not depend on what the shipped one holds.
set(KANDLG_TEST_LOCALE ${CMAKE_CURRENT_BINARY_DIR}/test-locale)
set(KANDLG_TEST_MO ${KANDLG_TEST_LOCALE}/en/LC_MESSAGES/default.mo)
add_custom_command(OUTPUT ${KANDLG_TEST_MO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KANDLG_TEST_LOCALE}/en/LC_MESSAGES
  COMMAND ${KAN_MSGFMT} --check -o ${KANDLG_TEST_MO} ${KANDLG_TESTS_DIR}/data/en.po
  DEPENDS ${KANDLG_TESTS_DIR}/data/en.po
  VERBATIM)
add_custom_target(kandlg_test_catalogue DEPENDS ${KANDLG_TEST_MO})

kan_add_gtest(kandlg_tests
  SOURCES
    ${KANDLG_TESTS_DIR}/lists_test.cpp
    ${KANDLG_TESTS_DIR}/mo_file_test.cpp
    ${KANDLG_TESTS_DIR}/layout_test.cpp
    ${KANDLG_TESTS_DIR}/frame_test.cpp
  LIBS kandlg_core
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_tests PRIVATE
  KANDLG_TEST_LOCALE="${KANDLG_TEST_LOCALE}")
add_dependencies(kandlg_tests kandlg_test_catalogue)

# The library as the plug-in sees it: loaded by path, exports bound by name.
kan_add_gtest(kandlg_boundary_tests
  SOURCES ${KANDLG_TESTS_DIR}/boundary_test.cpp ${KANDLG_TESTS_DIR}/c_headers.c
  LIBS kanforms ${CMAKE_DL_LIBS}
  LABELS kandlg
  POLISH)
target_include_directories(kandlg_boundary_tests PRIVATE ${KANDLG_DIR}/include)
target_compile_definitions(kandlg_boundary_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>"
  KANDLG_WITH_CATALOGUE=${KANDLG_WITH_CATALOGUE})
add_dependencies(kandlg_boundary_tests kandlg kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_boundary_tests kan_catalogue_db)
endif()
