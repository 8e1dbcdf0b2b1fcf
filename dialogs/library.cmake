# kandlg: the dialog library (libkandlg.so in the folder "Kantemor" beside the
# host program), its translation catalogues and its tests.
#
#   include/kandlg/  boundary.h (records) and exports.h (the exported calls):
#                    the only headers its callers include
#   src/             the frame of the exports, lists and tables, translation,
#                    the settings path and window layouts
#   po/              translation catalogues, one <language>.po each
#   tests/           unit tests and the tests across the dlopen boundary
# The two headers of the boundary, for the callers (the plug-in links
# kandlg_headers and loads the library at run time).
add_library(kandlg_headers INTERFACE)
target_include_directories(kandlg_headers INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)

if(NOT TARGET kanforms)
  message(STATUS "kandlg: the form toolkit (kanforms) is not there yet; kandlg is left out")
  return()
endif()

set(KANDLG_DIR ${CMAKE_CURRENT_LIST_DIR})

# Everything but the exports, for the library and for its unit tests.
add_library(kandlg_core STATIC
  ${KANDLG_DIR}/src/fpu.cpp
  ${KANDLG_DIR}/src/heap.cpp
  ${KANDLG_DIR}/src/lists.cpp
  ${KANDLG_DIR}/src/mo_file.cpp
  ${KANDLG_DIR}/src/text.cpp
  ${KANDLG_DIR}/src/settings.cpp
  ${KANDLG_DIR}/src/form_text.cpp
  ${KANDLG_DIR}/src/layout.cpp
  ${KANDLG_DIR}/src/frame.cpp
)
target_include_directories(kandlg_core PUBLIC ${KANDLG_DIR}/include ${KANDLG_DIR}/src)
target_link_libraries(kandlg_core PUBLIC kanforms winport)
set_target_properties(kandlg_core PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# Each dialog is one file in src/dialogs/: its form and its export.
file(GLOB_RECURSE KANDLG_DIALOG_SOURCES CONFIGURE_DEPENDS ${KANDLG_DIR}/src/dialogs/*.cpp)
add_library(kandlg SHARED ${KANDLG_DIR}/src/exports.cpp ${KANDLG_DIALOG_SOURCES})
target_link_libraries(kandlg PRIVATE kandlg_core)
if(TARGET formula)
  target_link_libraries(kandlg PRIVATE formula)
endif()
# The standard notes come from the catalogue database, when it is built
# (without it get_ntk_from_db is not exported).
set(KANDLG_MAP ${KANDLG_DIR}/src/kandlg.map)
set(KANDLG_WITH_CATALOGUE 0)
if(TARGET kancatalog)
  target_sources(kandlg PRIVATE ${KANDLG_DIR}/src/standard_notes.cpp)
  target_link_libraries(kandlg PRIVATE kancatalog)
  set(KANDLG_WITH_CATALOGUE 1)
endif()
# Only the exports listed in the version script leave the library; the
# static libraries inside it (ours and any other) stay local.
target_link_options(kandlg PRIVATE
  -Wl,--version-script=${KANDLG_MAP}
  -Wl,--exclude-libs,ALL)
# Every symbol the library needs is resolved when it is linked; clang's
# sanitizer runtimes live in the program that loads it, so a sanitizer build
# with clang leaves theirs to the loader.
if(NOT (KAN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  target_link_options(kandlg PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(kandlg PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${KANDLG_MAP}
  LIBRARY_OUTPUT_DIRECTORY ${KAN_APP_DIR}
  BUILD_RPATH "$ORIGIN;$ORIGIN/.."
  INSTALL_RPATH "$ORIGIN;$ORIGIN/..")

# Translation catalogues: the texts are extracted from our sources (the
# library's, the catalogue's and the plug-in's, which translates through the
# library) with xgettext, merged into each po/<language>.po with msgmerge and
# compiled with msgfmt into locale/<language>/LC_MESSAGES/default.mo beside
# the library.
find_program(KAN_XGETTEXT xgettext REQUIRED)
find_program(KAN_MSGMERGE msgmerge REQUIRED)
find_program(KAN_MSGFMT msgfmt REQUIRED)
file(GLOB_RECURSE KANDLG_TEXT_SOURCES CONFIGURE_DEPENDS
  ${KANDLG_DIR}/*.cpp ${KANDLG_DIR}/*.h
  ${CMAKE_SOURCE_DIR}/plugin/*.cpp ${CMAKE_SOURCE_DIR}/plugin/*.h)
list(FILTER KANDLG_TEXT_SOURCES EXCLUDE REGEX "/tests/")
set(KANDLG_POT ${CMAKE_CURRENT_BINARY_DIR}/kandlg.pot)
add_custom_command(OUTPUT ${KANDLG_POT}
  COMMAND ${KAN_XGETTEXT} --from-code=UTF-8 --language=C++ --sort-by-file
          --no-wrap --no-location --package-name=Kantemor -k -ktr -kN_ -ktranslate_text
          # the plug-in's helpers that translate the text they are given
          -kalert_user -kpick_entity_of_type:1 -ktell -ksay -kmake_group:1
          -kfields_of_worker:2 -ksecond_field_of_worker:2
          -o ${KANDLG_POT} ${KANDLG_TEXT_SOURCES}
  DEPENDS ${KANDLG_TEXT_SOURCES}
  COMMENT "Extracting the texts to translate"
  VERBATIM)
file(GLOB KANDLG_PO_FILES CONFIGURE_DEPENDS ${KANDLG_DIR}/po/*.po)
set(KANDLG_MO_FILES)
foreach(po ${KANDLG_PO_FILES})
  get_filename_component(lang ${po} NAME_WE)
  set(merged ${CMAKE_CURRENT_BINARY_DIR}/po/${lang}.po)
  set(mo ${KAN_APP_DIR}/locale/${lang}/LC_MESSAGES/default.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/po
            ${KAN_APP_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${KAN_MSGMERGE} --quiet --no-fuzzy-matching --no-wrap -o ${merged} ${po} ${KANDLG_POT}
    COMMAND ${KAN_MSGFMT} --check -o ${mo} ${merged}
    DEPENDS ${po} ${KANDLG_POT}
    COMMENT "Compiling the ${lang} catalogue"
    VERBATIM)
  list(APPEND KANDLG_MO_FILES ${mo})
endforeach()
add_custom_target(kandlg_catalogues ALL DEPENDS ${KANDLG_MO_FILES})
add_dependencies(kandlg kandlg_catalogues)

if(EXISTS ${KANDLG_DIR}/tests/tests.cmake)
  include(${KANDLG_DIR}/tests/tests.cmake)
endif()
