# The install tree, as the user gets it and as the build lays it out in
# stage/:
#
#   kanhost, libkanhost.so, libkanforms.so   the host program and its libraries
#   libkanforms_wx.so                        the forms' window view (kanhost --gui),
#                                            where wxWidgets is installed
#   libkanhost_wx.so                         the host's main window (kanhost --gui)
#   Kantemor/libkanplug.so                   the plug-in
#   Kantemor/libkandlg.so                    the dialog library
#   Kantemor/color.tab                       the palette
#   Kantemor/parts.fdb                       the catalogue (when it is built)
#   Kantemor/locale/<language>/...           the translation catalogues
#   Kantemor/img/                            the splash's and about box's pictures
#   Kantemor/help/kantemor-instr.pdf         the user manual
#   Kantemor/update/                         the updater
#   Kantemor/registry/machine.ini            the installation's registry values
#
# `cmake --install <build> --prefix <folder>` copies the tree; the registry
# values are written there, naming that folder. The user and organisation
# come from KAN_INSTALL_USER and KAN_INSTALL_ORGANIZATION in the environment
# of the install (or the cache variables of the same names); without them the
# account's name and an empty organisation are written.
#
# Run as a script (cmake -P) this file writes the registry file:
#   -DREGISTRY=<file> -DAPP_PATH=<host folder> -DVERSION=<x.y.z>
#   -DPRODUCT_CODE=<code> -DUSER=<name> -DORGANIZATION=<name>

if(CMAKE_SCRIPT_MODE_FILE)
  # Values are one line each; a double quote would end the stored text.
  function(kan_registry_text out value)
    string(REGEX REPLACE "[\r\n\"]" "" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
  endfunction()
  if(NOT USER)
    set(USER "$ENV{USER}")
  endif()
  if(NOT USER)
    set(USER "Użytkownik")
  endif()
  foreach(v APP_PATH VERSION PRODUCT_CODE USER ORGANIZATION)
    kan_registry_text(${v} "${${v}}")
  endforeach()
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" short_version "${VERSION}")
  set(text
"[SOFTWARE\\VELISTRA\\Kantemor]
v_info=\"${VERSION}\"
app_path=\"${APP_PATH}\"
product_code=\"${PRODUCT_CODE}\"
[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${PRODUCT_CODE}_is1]
DisplayName=\"Kantemor ${short_version}\"
Inno Setup: User Info: Name=\"${USER}\"
Inno Setup: User Info: Organization=\"${ORGANIZATION}\"
")
  get_filename_component(folder "${REGISTRY}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  # The registry's texts are code page 1250, like every text of the
  # dialog library.
  file(WRITE "${REGISTRY}.utf8" "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t CP1250 "${REGISTRY}.utf8"
                  OUTPUT_FILE "${REGISTRY}" RESULT_VARIABLE converted)
  file(REMOVE "${REGISTRY}.utf8")
  if(NOT converted EQUAL 0)
    message(FATAL_ERROR "the registry values cannot be written in code page 1250: ${REGISTRY}")
  endif()
  return()
endif()

set(KAN_PRODUCT_CODE "{3E8C5B71-2A94-4D6F-B0C3-91F4A7E2D508}" CACHE STRING
    "The installer's product code, which names the uninstall entry")
set(KAN_INSTALL_USER "" CACHE STRING "User name written into the installation's registry")
set(KAN_INSTALL_ORGANIZATION "" CACHE STRING "Organisation written into the installation's registry")
set(KAN_INSTALL_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(KAN_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0")

find_program(KAN_PYTHON3 python3 HINTS /usr/bin NO_CACHE)

# ---- stage/: what the build lays out itself ---------------------------------

set(KAN_PICTURES ${KAN_APP_DIR}/img/hello.bmp ${KAN_APP_DIR}/img/hello_close.bmp
                 ${KAN_APP_DIR}/img/about.bmp)
# The object list's mark of an object with a note lies beside the library.
set(KAN_NOTE_PICTURE ${KAN_APP_DIR}/pikton.bmp)
set(KAN_MANUAL ${KAN_APP_DIR}/help/kantemor-instr.pdf)
set(KAN_STAGE_REGISTRY ${KAN_APP_DIR}/registry/machine.ini)
add_custom_command(OUTPUT ${KAN_PICTURES} ${KAN_NOTE_PICTURE}
  COMMAND ${KAN_PYTHON3} ${CMAKE_SOURCE_DIR}/dialogs/res/make_pictures.py ${KAN_APP_DIR}/img ${KAN_APP_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/dialogs/res/make_pictures.py
  COMMENT "Drawing the pictures of the splash and the about box"
  VERBATIM)
add_custom_command(OUTPUT ${KAN_MANUAL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAN_APP_DIR}/help
  COMMAND ${KAN_PYTHON3} ${CMAKE_SOURCE_DIR}/plugin/help/make_manual.py
          ${CMAKE_SOURCE_DIR}/plugin/help/kantemor-instr.txt ${KAN_MANUAL}
  DEPENDS ${CMAKE_SOURCE_DIR}/plugin/help/make_manual.py
          ${CMAKE_SOURCE_DIR}/plugin/help/kantemor-instr.txt
  COMMENT "Typesetting the user manual"
  VERBATIM)
add_custom_command(OUTPUT ${KAN_STAGE_REGISTRY}
  COMMAND ${CMAKE_COMMAND} -DREGISTRY=${KAN_STAGE_REGISTRY} -DAPP_PATH=${KAN_STAGE_DIR}
          -DVERSION=${KAN_VERSION_TEXT} -DPRODUCT_CODE=${KAN_PRODUCT_CODE}
          -DUSER=${KAN_INSTALL_USER} -DORGANIZATION=${KAN_INSTALL_ORGANIZATION}
          -P ${KAN_INSTALL_SCRIPT}
  DEPENDS ${KAN_INSTALL_SCRIPT}
  COMMENT "Writing the registry values of the build's tree"
  VERBATIM)
add_custom_target(kan_stage_files ALL DEPENDS ${KAN_PICTURES} ${KAN_NOTE_PICTURE} ${KAN_MANUAL} ${KAN_STAGE_REGISTRY})
file(MAKE_DIRECTORY ${KAN_APP_DIR}/update)
foreach(t kandlg kanplug)
  if(TARGET ${t})
    add_dependencies(${t} kan_stage_files)
  endif()
endforeach()
# The plug-in's tests run the host from copies of stage/ and from an
# installed tree.
if(TARGET kanplug_tests)
  add_dependencies(kanplug_tests kan_stage_files)
  foreach(t kandlg_catalogues kan_catalogue_db)
    if(TARGET ${t})
      add_dependencies(kanplug_tests ${t})
    endif()
  endforeach()
endif()
if(TARGET kanplug_core)
  target_compile_definitions(kanplug_core PUBLIC KANPLUG_PRODUCT_CODE="${KAN_PRODUCT_CODE}")
endif()

# ---- the install tree ---------------------------------------------------------

if(TARGET kanhost_program)
  install(TARGETS kanhost_program RUNTIME DESTINATION .)
endif()
foreach(t kanhost kanforms kanforms_wx kanhost_wx)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION .)
  endif()
endforeach()
if(TARGET kanplug)
  set_target_properties(kanplug PROPERTIES INSTALL_RPATH "$ORIGIN/..;$ORIGIN")
  install(TARGETS kanplug LIBRARY DESTINATION Kantemor)
endif()
if(TARGET kandlg)
  install(TARGETS kandlg LIBRARY DESTINATION Kantemor)
  install(DIRECTORY ${KAN_APP_DIR}/locale DESTINATION Kantemor)
endif()
install(FILES ${KAN_APP_DIR}/color.tab DESTINATION Kantemor)
if(TARGET kan_catalogue_db)
  # Read by every user: each one's own copy is made from it on first use.
  install(FILES ${KAN_APP_DIR}/parts.fdb DESTINATION Kantemor
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(KAN_ENGINE_FILES)
    install(FILES ${KAN_APP_DIR}/engine/firebird.conf DESTINATION Kantemor/engine)
    install(FILES ${KAN_APP_DIR}/engine/intl/libfbintl.so DESTINATION Kantemor/engine/intl)
  endif()
endif()
install(FILES ${KAN_PICTURES} DESTINATION Kantemor/img)
install(FILES ${KAN_NOTE_PICTURE} DESTINATION Kantemor)
install(FILES ${KAN_MANUAL} DESTINATION Kantemor/help)
install(DIRECTORY DESTINATION Kantemor/update)
if(TARGET update)
  install(TARGETS update RUNTIME DESTINATION Kantemor/update)
endif()
install(CODE "
  set(user \"\$ENV{KAN_INSTALL_USER}\")
  if(NOT user)
    set(user [==[${KAN_INSTALL_USER}]==])
  endif()
  set(organization \"\$ENV{KAN_INSTALL_ORGANIZATION}\")
  if(NOT organization)
    set(organization [==[${KAN_INSTALL_ORGANIZATION}]==])
  endif()
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  message(STATUS \"Writing the registry values: \${root}/Kantemor/registry/machine.ini\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\"
      \"-DREGISTRY=\${root}/Kantemor/registry/machine.ini\"
      \"-DAPP_PATH=\${CMAKE_INSTALL_PREFIX}\"
      \"-DVERSION=${KAN_VERSION_TEXT}\" \"-DPRODUCT_CODE=${KAN_PRODUCT_CODE}\"
      \"-DUSER=\${user}\" \"-DORGANIZATION=\${organization}\"
      -P \"${KAN_INSTALL_SCRIPT}\"
    RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR \"the registry values could not be written\")
  endif()
")
