# vermo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [GUI])
# Builds one GoogleTest program and registers it with ctest. Every test
# program starts the map platform once (tests/support/TestMain.cpp); GUI
# programs get a QApplication on the offscreen platform.
# Under the sanitizers every program runs many times slower, and each start
# of vermo-cli (QGIS's start-up, unwound in full on every allocation for the
# leak report) takes some 15 s: a test that starts it dozens of times needs
# far longer than in a normal build.
if(VERMO_SANITIZE)
  set(VERMO_TEST_TIMEOUT 3600)
else()
  set(VERMO_TEST_TIMEOUT 600)
endif()

function(vermo_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vermo_test_support ${T_LIBS} GTest::gtest)
  if(T_GUI)
    target_compile_definitions(${name} PRIVATE VERMO_TEST_GUI=1)
  endif()
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  # Drawings are read by a program of their own.
  if(TARGET vermo-dxf-reader)
    add_dependencies(${name} vermo-dxf-reader)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VERMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VERMO_LOCALE_DIR=${VERMO_LOCALE_DIR}"
    TIMEOUT ${VERMO_TEST_TIMEOUT})
endfunction()
