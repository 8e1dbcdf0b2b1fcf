# The object managers and the notebook driven through their exports, the
# library loaded by path as the plug-in loads it. Included from tests.cmake.
foreach(dialog obj_mgr2 ntk obj_mgr)
  kan_add_gtest(kandlg_${dialog}_tests
    SOURCES ${KANDLG_TESTS_DIR}/${dialog}_test.cpp
    LIBS kanforms kandlg_headers winport ${CMAKE_DL_LIBS}
    LABELS kandlg
    POLISH)
  target_compile_definitions(kandlg_${dialog}_tests PRIVATE
    KANDLG_LIBRARY="$<TARGET_FILE:kandlg>")
  add_dependencies(kandlg_${dialog}_tests kandlg kandlg_catalogues)
endforeach()
