# Tests of the configuration dialog, the layer manager and the rules they
# share with the plug-in. Included from tests.cmake. The dialogs are built
# into the test program itself, so that each process reads its own copy of
# the catalogue (or none).
set(KANDLG_CONFIG_DIALOGS
  ${KANDLG_DIR}/src/dialogs/managers/configure.cpp
  ${KANDLG_DIR}/src/dialogs/managers/colour_picker.cpp
  ${KANDLG_DIR}/src/dialogs/managers/lymgr.cpp
  ${KANDLG_DIR}/src/dialogs/managers/new_layer.cpp
  ${KANDLG_DIR}/src/dialogs/networks/siec_tables.cpp
  ${KANDLG_DIR}/src/dialogs/profiles/siec_catalogue.cpp)
set(KANDLG_CONFIG_TEST_LIBS kandlg_core)
if(TARGET kancatalog)
  list(APPEND KANDLG_CONFIG_TEST_LIBS kancatalog)
endif()
kan_add_gtest(kandlg_config_tests
  SOURCES
    ${KANDLG_TESTS_DIR}/layer_rules_test.cpp
    ${KANDLG_TESTS_DIR}/configure_test.cpp
    ${KANDLG_TESTS_DIR}/lymgr_test.cpp
    ${KANDLG_TESTS_DIR}/config_script_test.cpp
    ${KANDLG_CONFIG_DIALOGS}
  LIBS ${KANDLG_CONFIG_TEST_LIBS}
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_config_tests PRIVATE
  KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb"
  KANDLG_TEST_LOCALE_DIR="${KAN_APP_DIR}/locale")
add_dependencies(kandlg_config_tests kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_config_tests kan_catalogue_db)
endif()

# The same exports across the dlopen boundary, over the installed catalogue.
kan_add_gtest(kandlg_config_boundary_tests
  SOURCES ${KANDLG_TESTS_DIR}/config_boundary_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  LOCKS installed_catalogue
  POLISH)
target_include_directories(kandlg_config_boundary_tests PRIVATE ${KANDLG_TESTS_DIR})
target_compile_definitions(kandlg_config_boundary_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>"
  KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
add_dependencies(kandlg_config_boundary_tests kandlg kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_config_boundary_tests kan_catalogue_db)
endif()
