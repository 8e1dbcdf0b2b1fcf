include(GoogleTest)

# kan_add_gtest(<name> SOURCES ... [LIBS ...] [POLISH] [LABELS ...] [LOCKS ...])
# Builds a GoogleTest program and registers its cases with CTest. POLISH
# registers the whole program a second time under a Polish locale, so that
# nothing it checks may depend on LC_NUMERIC. Every program has a user data
# folder of its own (test_data_home.cpp). LOCKS names resources that no
# two tests may use at once (the installed catalogue file admits one process).
# WINDOW_MANAGER <name> (from kan_add_window_gtest) registers each case a
# second time, named with "@<name>", to run under that window manager.
function(kan_add_gtest name)
  cmake_parse_arguments(T "POLISH" "WINDOW_MANAGER;TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  set(lock_property)
  if(T_LOCKS)
    set(lock_property RESOURCE_LOCK "${T_LOCKS}")
  endif()
  # A time limit of each case's own, for a case whose fault is a wait that
  # never ends.
  if(T_TIMEOUT)
    list(APPEND lock_property TIMEOUT ${T_TIMEOUT})
  endif()
  # gtest_discover_tests flattens list-valued properties, so each discovered
  # case carries one label: the program's first, else "unit".
  set(discovered_label unit)
  if(T_LABELS)
    list(GET T_LABELS 0 discovered_label)
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/test_data_home.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${lock_property} LABELS ${discovered_label}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(T_WINDOW_MANAGER)
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 120
      TEST_SUFFIX "@${T_WINDOW_MANAGER}"
      PROPERTIES ${lock_property} LABELS ${discovered_label} ENVIRONMENT KAN_TEST_WM=${T_WINDOW_MANAGER}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(T_POLISH)
    add_test(NAME ${name}.polish COMMAND ${name})
    set_tests_properties(${name}.polish PROPERTIES
      ENVIRONMENT "LC_ALL=pl_PL.UTF-8;KAN_TEST_POLISH=1"
      LABELS "${T_LABELS};polish"
      # the whole program in one process, one case after another: on a small
      # machine it needs longer than any single case
      TIMEOUT 2400
      ${lock_property}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# kan_add_window_gtest(<name> [SCREEN <width>x<height>x<depth>] <kan_add_gtest
# arguments>): a test program that opens windows. Each case runs in a desktop
# session of its own (cmake/window-session: its own X server with the screen
# given, home and XDG folders, fixed desktop settings, no session bus) when
# Xvfb is there, and each case runs twice: without a window manager and,
# when openbox is there, under openbox (the case's name then ends in
# "@openbox"). Without Xvfb the cases skip themselves (no display).
function(kan_add_window_gtest name)
  cmake_parse_arguments(W "" "SCREEN" "" ${ARGN})
  find_program(KAN_XVFB Xvfb)
  find_program(KAN_OPENBOX openbox)
  set(screen 1280x1024x24)
  if(W_SCREEN)
    set(screen ${W_SCREEN})
  endif()
  if(KAN_XVFB)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/window-session --screen ${screen})
  endif()
  set(manager)
  if(KAN_XVFB AND KAN_OPENBOX)
    set(manager WINDOW_MANAGER openbox)
  endif()
  kan_add_gtest(${name} ${W_UNPARSED_ARGUMENTS} ${manager})
endfunction()

# kan_use_wx(<target>): the target compiles and links against the wxWidgets
# that find_package found, its headers taken as the system's.
function(kan_use_wx target)
  target_include_directories(${target} SYSTEM PUBLIC ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC ${wxWidgets_DEFINITIONS})
  target_compile_options(${target} PUBLIC ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${target} PUBLIC ${wxWidgets_LIBRARIES})
endfunction()

# kan_add_benchmark(<name> SOURCES ... [LIBS ...]): built only, never run by CTest.
function(kan_add_benchmark name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
