# The slope-coefficient tree and its coefficient form, compiled into the
# test program with the new-object dialog that opens them, over a private
# copy of the built catalogue per case. Included from tests.cmake.
if(TARGET kancatalog)
  kan_add_gtest(kandlg_bmgr_tests
    SOURCES
      ${KANDLG_TESTS_DIR}/bmgr_test.cpp
      ${KANDLG_DIR}/src/dialogs/bmgr.cpp
      ${KANDLG_DIR}/src/dialogs/new_mul.cpp
      ${KANDLG_DIR}/src/dialogs/siec_catalogue.cpp
      ${KANDLG_DIR}/src/dialogs/new_obj.cpp
      ${KANDLG_DIR}/src/dialogs/new_obj_fields.cpp
      ${KANDLG_DIR}/src/dialogs/quantity.cpp
    LIBS kandlg_core kancatalog formula
    LABELS kandlg
    POLISH)
  target_include_directories(kandlg_bmgr_tests PRIVATE ${KANDLG_TESTS_DIR})
  target_compile_definitions(kandlg_bmgr_tests PRIVATE
    KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
  if(TARGET kan_catalogue_db)
    add_dependencies(kandlg_bmgr_tests kan_catalogue_db)
  endif()
endif()

# The pipe-network section dialog, its trench-width table and pipe
# materials, and the works wizard.
if(TARGET kancatalog)
  kan_add_gtest(kandlg_siec_tests
    SOURCES
      ${KANDLG_TESTS_DIR}/siec_test.cpp
      ${KANDLG_DIR}/src/dialogs/siec.cpp
      ${KANDLG_DIR}/src/dialogs/siec_tables.cpp
      ${KANDLG_DIR}/src/dialogs/siec_catalogue.cpp
      ${KANDLG_DIR}/src/dialogs/sieci_wizard.cpp
      ${KANDLG_DIR}/src/dialogs/new_mul.cpp
      ${KANDLG_DIR}/src/dialogs/quantity.cpp
    LIBS kandlg_core kancatalog formula
    LABELS kandlg
    POLISH)
  target_include_directories(kandlg_siec_tests PRIVATE ${KANDLG_TESTS_DIR})
  target_compile_definitions(kandlg_siec_tests PRIVATE
    KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
  if(TARGET kan_catalogue_db)
    add_dependencies(kandlg_siec_tests kan_catalogue_db)
  endif()
endif()
