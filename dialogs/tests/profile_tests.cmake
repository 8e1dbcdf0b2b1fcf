# Tests of the catalogue-profile dialogs. Included from tests.cmake. The
# dialogs are built into the test program, so that each test works on its
# own copy of the catalogue (or none).
if(NOT TARGET kancatalog)
  return()
endif()
file(GLOB KANDLG_PROFILE_DIALOGS CONFIGURE_DEPENDS ${KANDLG_DIR}/src/dialogs/profiles/profile*.cpp)
file(GLOB KANDLG_PROFILE_TESTS CONFIGURE_DEPENDS ${KANDLG_TESTS_DIR}/profile*_test.cpp)
kan_add_gtest(kandlg_profile_tests
  SOURCES
    ${KANDLG_PROFILE_TESTS}
    ${KANDLG_PROFILE_DIALOGS}
    ${KANDLG_DIR}/src/dialogs/measure/new_obj_fields.cpp
    ${KANDLG_DIR}/src/dialogs/profiles/siec_catalogue.cpp
  LIBS kandlg_core kancatalog
  LABELS kandlg
  POLISH)
target_include_directories(kandlg_profile_tests PRIVATE ${KANDLG_TESTS_DIR} ${KANDLG_DIR}/src)
target_compile_definitions(kandlg_profile_tests PRIVATE
  KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb"
  KAN_ISQL="${KAN_ISQL}")
add_dependencies(kandlg_profile_tests kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_profile_tests kan_catalogue_db)
endif()
