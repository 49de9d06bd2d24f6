# The Windows programs, for one MinGW target.
enable_language(RC)
set(DIST_DIR ${CMAKE_SOURCE_DIR}/dist/win32 CACHE PATH "Where the deliverables land")
option(BUILD_WINDOWS_TESTS "Build the tests that run under Wine" OFF)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)

add_library(settings STATIC settings/store.cpp settings/errorbox.cpp)
target_link_libraries(settings PUBLIC portable advapi32 user32)
target_compile_options(settings PRIVATE ${PROJECT_WARNINGS})

add_library(companion STATIC configurador/companion_win.cpp)
target_link_libraries(companion PUBLIC portable shell32 user32)
target_compile_options(companion PRIVATE ${PROJECT_WARNINGS})

add_executable(atrasador WIN32 atrasador/main.cpp atrasador/retardo.cpp)
target_link_libraries(atrasador PRIVATE settings companion)
target_compile_options(atrasador PRIVATE ${PROJECT_WARNINGS})

add_executable(configurador WIN32
  configurador/main.cpp configurador/config.cpp configurador/ui.cpp configurador/skin.cpp
  configurador/SenhaConfig.cpp configurador/folder_chooser.cpp
  configurador/SelecDiretorio.cpp configurador/SelecDiretorio2.cpp
  configurador/configurador.rc)
target_link_libraries(configurador PRIVATE settings companion comctl32 gdi32 ole32 shlwapi
                      uuid)
target_compile_options(configurador PRIVATE ${PROJECT_WARNINGS})

set_target_properties(atrasador configurador PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR}
  LIBRARY_OUTPUT_DIRECTORY ${DIST_DIR})

if(BUILD_WINDOWS_TESTS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_DIR} googletest EXCLUDE_FROM_ALL)

  set(WIN_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
  add_executable(captador WIN32 tests/standin/captador.cpp)
  add_executable(appwindow WIN32 tests/standin/appwindow.cpp)
  add_executable(bare WIN32 tests/standin/bare.cpp)
  add_executable(startbench tests/standin/startbench.cpp)
  add_executable(screenshot tests/standin/screenshot.cpp)
  target_link_libraries(screenshot PRIVATE gdi32 user32)
  add_executable(wintests
    tests/win/win_helpers.cpp
    tests/win/store_test.cpp
    tests/win/companion_test.cpp
    tests/win/atrasador_test.cpp
    tests/win/configurador_test.cpp)
  target_link_libraries(wintests PRIVATE settings companion gtest shlwapi)
  target_compile_options(wintests PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(captador appwindow bare startbench screenshot wintests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR})
endif()
