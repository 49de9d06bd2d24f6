# The Windows programs, for one MinGW target.
set(DIST_DIR ${CMAKE_SOURCE_DIR}/dist/win32 CACHE PATH "Where the deliverables land")
option(BUILD_WINDOWS_TESTS "Build the tests that run under Wine" OFF)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)

add_library(settings STATIC settings/store.cpp settings/errorbox.cpp)
target_link_libraries(settings PUBLIC portable advapi32 user32)
target_compile_options(settings PRIVATE ${PROJECT_WARNINGS})

add_library(companion STATIC configurador/companion_win.cpp)
target_link_libraries(companion PUBLIC portable shell32 user32)
target_compile_options(companion PRIVATE ${PROJECT_WARNINGS})

add_library(mailer STATIC configurador/smtp_client_win.cpp configurador/tls_win.cpp
  configurador/mail_test_win.cpp)
target_link_libraries(mailer PUBLIC portable ws2_32)
target_compile_options(mailer PRIVATE ${PROJECT_WARNINGS})

# OpenSSL's DLLs ship beside the programs; the test e-mail loads them when it
# first needs a secure connection.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(openssl_dlls ${DIST_DIR}/libssl-3-x64.dll ${DIST_DIR}/libcrypto-3-x64.dll)
else()
  set(openssl_dlls ${DIST_DIR}/libssl-3.dll ${DIST_DIR}/libcrypto-3.dll)
endif()
add_custom_command(OUTPUT ${openssl_dlls}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh ${CMAKE_SYSTEM_PROCESSOR} ${DIST_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh
  COMMENT "OpenSSL DLLs for ${CMAKE_SYSTEM_PROCESSOR}"
  USES_TERMINAL)
add_custom_target(openssl ALL DEPENDS ${openssl_dlls})

add_library(diskpage STATIC configurador/disk_page_win.cpp)
target_link_libraries(diskpage PUBLIC portable comctl32 shell32 gdi32 user32)
target_compile_options(diskpage PRIVATE ${PROJECT_WARNINGS})

add_executable(atrasador WIN32 atrasador/main.cpp atrasador/retardo.cpp)
target_link_libraries(atrasador PRIVATE settings companion)
target_compile_options(atrasador PRIVATE ${PROJECT_WARNINGS})

set_target_properties(atrasador PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR}
  LIBRARY_OUTPUT_DIRECTORY ${DIST_DIR})

if(BUILD_WINDOWS_TESTS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_DIR} googletest EXCLUDE_FROM_ALL)

  set(WIN_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
  add_executable(captador WIN32 tests/standin/captador.cpp)
  add_executable(wintests
    tests/win/win_helpers.cpp
    tests/win/store_test.cpp
    tests/win/companion_test.cpp
    tests/win/atrasador_test.cpp
    tests/win/smtp_client_test.cpp
    tests/win/mail_test_test.cpp
    tests/win/disk_page_test.cpp)
  target_link_libraries(wintests PRIVATE settings companion mailer diskpage gtest shlwapi comctl32)
  target_compile_options(wintests PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(captador wintests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR})
endif()
