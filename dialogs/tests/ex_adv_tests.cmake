# The export dialog, its grouping and its writers, compiled into the test
# program with the units they stand on; each process reads its own copy of
# the catalogue (or none). Included from tests.cmake.
set(KANDLG_EX_ADV_SOURCES
  ${KANDLG_DIR}/src/dialogs/export/ex_adv.cpp
  ${KANDLG_DIR}/src/dialogs/export/ex_adv_grid.cpp
  ${KANDLG_DIR}/src/dialogs/export/ex_adv_model.cpp
  ${KANDLG_DIR}/src/dialogs/measure/quantity.cpp
  ${KANDLG_DIR}/src/dialogs/measure/unit_conversion.cpp
  ${KANDLG_DIR}/src/dialogs/profiles/siec_catalogue.cpp)
set(KANDLG_EX_ADV_LIBS kandlg_core formula)
if(TARGET kancatalog)
  list(APPEND KANDLG_EX_ADV_LIBS kancatalog)
endif()
file(GLOB KANDLG_EX_ADV_TESTS CONFIGURE_DEPENDS ${KANDLG_TESTS_DIR}/ex_adv*_test.cpp)
kan_add_gtest(kandlg_ex_adv_tests
  SOURCES ${KANDLG_EX_ADV_TESTS} ${KANDLG_EX_ADV_SOURCES}
  LIBS ${KANDLG_EX_ADV_LIBS}
  LABELS kandlg
  POLISH)
target_include_directories(kandlg_ex_adv_tests PRIVATE ${KANDLG_TESTS_DIR} ${KANDLG_TESTS_DIR}/takeoff)
target_compile_definitions(kandlg_ex_adv_tests PRIVATE
  KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_ex_adv_tests kan_catalogue_db)
endif()

# The export dialog and the tree object manager over thousands of
# measurements; built with the benchmarks, never run by CTest.
kan_add_benchmark(kandlg_export_bench
  SOURCES ${KANDLG_DIR}/bench/export_bench.cpp ${KANDLG_EX_ADV_SOURCES}
    ${KANDLG_DIR}/src/dialogs/managers/obj_mgr2.cpp
  LIBS ${KANDLG_EX_ADV_LIBS})
if(TARGET kandlg_export_bench)
  target_compile_definitions(kandlg_export_bench PRIVATE
    KANDLG_BENCH_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
endif()
