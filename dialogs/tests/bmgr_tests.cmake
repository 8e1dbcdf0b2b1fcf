# The slope-coefficient tree with its coefficient form and the new-object
# dialog that opens them, and the pipe-network dialogs: each program has its
# dialogs compiled in and gives every case its own copy of the built
# catalogue. Included from tests.cmake.
if(NOT TARGET kancatalog)
  return()
endif()

function(kandlg_catalogue_dialog_test name)
  kan_add_gtest(${name}
    SOURCES ${ARGN}
      ${KANDLG_DIR}/src/dialogs/measure/new_mul.cpp
      ${KANDLG_DIR}/src/dialogs/profiles/siec_catalogue.cpp
      ${KANDLG_DIR}/src/dialogs/measure/quantity.cpp
    LIBS kandlg_core kancatalog formula
    LABELS kandlg
    POLISH)
  target_include_directories(${name} PRIVATE ${KANDLG_TESTS_DIR})
  target_compile_definitions(${name} PRIVATE
    KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
  if(TARGET kan_catalogue_db)
    add_dependencies(${name} kan_catalogue_db)
  endif()
endfunction()

kandlg_catalogue_dialog_test(kandlg_bmgr_tests
  ${KANDLG_TESTS_DIR}/bmgr_test.cpp
  ${KANDLG_DIR}/src/dialogs/profiles/bmgr.cpp
  ${KANDLG_DIR}/src/dialogs/measure/new_obj.cpp
  ${KANDLG_DIR}/src/dialogs/measure/new_obj_fields.cpp)

kandlg_catalogue_dialog_test(kandlg_siec_tests
  ${KANDLG_TESTS_DIR}/siec_test.cpp
  ${KANDLG_DIR}/src/dialogs/networks/siec.cpp
  ${KANDLG_DIR}/src/dialogs/networks/siec_tables.cpp
  ${KANDLG_DIR}/src/dialogs/networks/sieci_wizard.cpp)
# The catalogue tests' own Firebird server, for a server that never answers.
target_sources(kandlg_siec_tests PRIVATE ${KAN_FB_SERVER_SOURCE})
target_include_directories(kandlg_siec_tests PRIVATE ${KANDLG_DIR}/catalogue/tests ${KANDLG_DIR}/src)
target_compile_definitions(kandlg_siec_tests PRIVATE ${KAN_FB_SERVER_DEFS})
