# Every form of the library in the window view, on a virtual display when
# xvfb is there (the case skips itself without a display). Included from
# tests.cmake where the window view is built.
if(TARGET kanforms_wx)
  kan_add_window_gtest(kandlg_window_layout_tests
    SOURCES ${KANDLG_TESTS_DIR}/window_layout_test.cpp
    LIBS kanforms kanforms_wx kandlg_headers winport ${CMAKE_DL_LIBS}
    LABELS kandlg forms
    LOCKS installed_catalogue)
  target_compile_definitions(kandlg_window_layout_tests PRIVATE
    KANDLG_LIBRARY="$<TARGET_FILE:kandlg>"
    KANDLG_TEST_CATALOGUE="${KAN_APP_DIR}/parts.fdb")
  add_dependencies(kandlg_window_layout_tests kandlg kandlg_catalogues)
  if(TARGET kan_catalogue_db)
    add_dependencies(kandlg_window_layout_tests kan_catalogue_db)
  endif()
endif()
