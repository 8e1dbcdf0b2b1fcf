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
  LIBS kandlg_core winport_folder_watch
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_tests PRIVATE
  KANDLG_TEST_LOCALE="${KANDLG_TEST_LOCALE}")
add_dependencies(kandlg_tests kandlg_test_catalogue)

# A form's layout saved into a settings file of 16 MB; built with the
# benchmarks, never run by CTest.
kan_add_benchmark(kandlg_layout_bench
  SOURCES ${KANDLG_DIR}/bench/layout_bench.cpp
  LIBS kandlg_core)

# The library as the plug-in sees it: loaded by path, exports bound by name.
kan_add_gtest(kandlg_boundary_tests
  SOURCES ${KANDLG_TESTS_DIR}/boundary_test.cpp ${KANDLG_TESTS_DIR}/c_headers.c
  LIBS kanforms kandlg_headers ${CMAKE_DL_LIBS}
  LABELS kandlg
  LOCKS installed_catalogue
  POLISH)
target_compile_definitions(kandlg_boundary_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>"
  KANDLG_WITH_CATALOGUE=${KANDLG_WITH_CATALOGUE})
add_dependencies(kandlg_boundary_tests kandlg kandlg_catalogues)
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_boundary_tests kan_catalogue_db)
endif()

# The configuration dialog, the layer manager and their rules.
include(${KANDLG_TESTS_DIR}/config_tests.cmake)
include(${KANDLG_TESTS_DIR}/show_dim_tests.cmake)

# The design texts of every form, through the exports.
include(${KANDLG_TESTS_DIR}/design_text_tests.cmake)

# The same forms in the window view: they fit their windows.
include(${KANDLG_TESTS_DIR}/window_layout_tests.cmake)

# Every text of the library's own sources has its English translation (the
# plug-in's texts, which the catalogue also carries, are not counted here).
set(KANDLG_OWN_POT ${CMAKE_CURRENT_BINARY_DIR}/kandlg-own.pot)
set(KANDLG_OWN_SOURCES ${KANDLG_TEXT_SOURCES})
list(FILTER KANDLG_OWN_SOURCES INCLUDE REGEX "^${KANDLG_DIR}/")
add_custom_command(OUTPUT ${KANDLG_OWN_POT}
  COMMAND ${KAN_XGETTEXT} --from-code=UTF-8 --language=C++ --no-wrap --no-location
          -k -ktr -kN_ -o ${KANDLG_OWN_POT} ${KANDLG_OWN_SOURCES}
  DEPENDS ${KANDLG_OWN_SOURCES}
  VERBATIM)
add_custom_target(kandlg_own_texts ALL DEPENDS ${KANDLG_OWN_POT})
find_program(KAN_MSGATTRIB msgattrib REQUIRED)
add_test(NAME kandlg_english_catalogue_complete
  COMMAND ${CMAKE_COMMAND} -DPOT=${KANDLG_OWN_POT} -DPO=${KANDLG_DIR}/po/en.po
          -DWORK=${CMAKE_CURRENT_BINARY_DIR} -DMSGMERGE=${KAN_MSGMERGE}
          -DMSGATTRIB=${KAN_MSGATTRIB} -P ${KANDLG_TESTS_DIR}/check_catalogue.cmake)
set_tests_properties(kandlg_english_catalogue_complete PROPERTIES LABELS "kandlg;unit")
# ... and so has every text of the plug-in that goes through the library's
# translation (the whole extraction: the library's and the plug-in's).
add_test(NAME kanplug_english_catalogue_complete
  COMMAND ${CMAKE_COMMAND} -DPOT=${KANDLG_POT} -DPO=${KANDLG_DIR}/po/en.po
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/all-texts -DMSGMERGE=${KAN_MSGMERGE}
          -DMSGATTRIB=${KAN_MSGATTRIB} -P ${KANDLG_TESTS_DIR}/check_catalogue.cmake)
set_tests_properties(kanplug_english_catalogue_complete PROPERTIES LABELS "plugin;unit")
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/all-texts)

# Quantity kinds, rounding and printing, unit conversion and the basic fields
# of the new-object dialog, compiled in; the units also against the installed
# catalogue.
kan_add_gtest(kandlg_quantity_tests
  SOURCES
    ${KANDLG_TESTS_DIR}/quantity_test.cpp
    ${KANDLG_TESTS_DIR}/unit_conversion_test.cpp
    ${KANDLG_DIR}/src/dialogs/measure/quantity.cpp
    ${KANDLG_DIR}/src/dialogs/measure/unit_conversion.cpp
    ${KANDLG_DIR}/src/dialogs/measure/new_obj_fields.cpp
  LIBS kandlg_core formula $<$<TARGET_EXISTS:kancatalog>:kancatalog>
  LABELS kandlg
  LOCKS installed_catalogue
  POLISH)
target_compile_definitions(kandlg_quantity_tests PRIVATE
  KANDLG_INSTALLED_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
if(TARGET kan_catalogue_db)
  add_dependencies(kandlg_quantity_tests kan_catalogue_db)
endif()

# The new-object dialog driven through its export, as the plug-in calls it.
kan_add_gtest(kandlg_new_obj_tests
  SOURCES ${KANDLG_TESTS_DIR}/new_obj_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_new_obj_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>")
add_dependencies(kandlg_new_obj_tests kandlg kandlg_catalogues)

# The splash and the about box through their exports, each splash case in a
# fresh copy of the library.
kan_add_gtest(kandlg_hello_about_tests
  SOURCES ${KANDLG_TESTS_DIR}/hello_about_test.cpp
  LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
  LABELS kandlg
  POLISH)
target_compile_definitions(kandlg_hello_about_tests PRIVATE
  KANDLG_LIBRARY="$<TARGET_FILE:kandlg>")
add_dependencies(kandlg_hello_about_tests kandlg kandlg_catalogues)
if(TARGET kan_stage_files)
  add_dependencies(kandlg_hello_about_tests kan_stage_files)
endif()

# The named-lists dialog.
include(${KANDLG_TESTS_DIR}/show_lists_tests.cmake)

# The object managers and the notebook.
include(${KANDLG_TESTS_DIR}/objmgr_tests.cmake)

# The slope-coefficient tree and the pipe-network dialogs.
include(${KANDLG_TESTS_DIR}/bmgr_tests.cmake)

# The export dialog.
if(EXISTS ${KANDLG_TESTS_DIR}/ex_adv_tests.cmake)
  include(${KANDLG_TESTS_DIR}/ex_adv_tests.cmake)
endif()

# The catalogue-profile dialogs.
if(EXISTS ${KANDLG_TESTS_DIR}/profile_tests.cmake)
  include(${KANDLG_TESTS_DIR}/profile_tests.cmake)
endif()

# The openings dialog.
include(${KANDLG_TESTS_DIR}/exp_wneki_tests.cmake)
