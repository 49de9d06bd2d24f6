# The Windows programs, for one MinGW target.
enable_language(RC)
set(DIST_DIR ${CMAKE_SOURCE_DIR}/dist/win32 CACHE PATH "Where the deliverables land")
option(BUILD_WINDOWS_TESTS "Build the tests that run under Wine" OFF)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)

# Windows XP SP3 is the oldest Windows the 32-bit files start on. The posix
# threads runtime linked into each of them imports kernel32's GetTickCount64
# (Vista and later); every shipped 32-bit program and DLL links this
# definition of that import instead (win/tick_count64_win.cpp). The 64-bit
# files need Vista or later anyway.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_library(xp_tick_count OBJECT win/tick_count64_win.cpp)
  target_include_directories(xp_tick_count PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(xp_tick_count PRIVATE ${PROJECT_WARNINGS})
  set(XP_RUNTIME xp_tick_count)
else()
  set(XP_RUNTIME)
endif()

# The product's version for the resources, the code and the setup program.
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(win/version.h.in ${GENERATED_DIR}/talvane_version.h @ONLY)
configure_file(configurador/configurador.manifest.in ${GENERATED_DIR}/configurador.manifest @ONLY)
configure_file(installer/version.nsh.in ${GENERATED_DIR}/talvane_version.nsh @ONLY)
include_directories(${GENERATED_DIR})

# The programs' icon, drawn by a small generator built for this machine
# (icon/app_icon.cpp) into the generated folder, where the .rc files and the
# setup script find it.
find_program(HOST_CXX NAMES g++ clang++ c++ REQUIRED)
set(APP_ICON ${GENERATED_DIR}/talvane.ico)
set(icon_sources ${CMAKE_SOURCE_DIR}/icon/app_icon.cpp ${CMAKE_SOURCE_DIR}/icon/make_icon.cpp)
add_custom_command(OUTPUT ${APP_ICON}
  COMMAND ${HOST_CXX} -std=c++20 -O2 -I${CMAKE_SOURCE_DIR} ${icon_sources}
          -o ${CMAKE_BINARY_DIR}/make_icon
  COMMAND ${CMAKE_BINARY_DIR}/make_icon ${APP_ICON}
  DEPENDS ${icon_sources} ${CMAKE_SOURCE_DIR}/icon/app_icon.h
  COMMENT "Application icon ${APP_ICON}")
add_custom_target(app_icon DEPENDS ${APP_ICON})

# Authenticode signatures (tools/sign.sh) on every shipped program and DLL,
# the OpenSSL DLLs and the setup program, when the native build handed down a
# certificate (cmake/native.cmake); without one, nothing is signed. A change of
# certificate (its file names and contents, the time-stamp server) re-links
# and so re-signs the files, through the stamp below.
set(TALVANE_SIGN_PFX "" CACHE FILEPATH "PKCS#12 file of the code-signing certificate")
set(TALVANE_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM), with TALVANE_SIGN_KEY")
set(TALVANE_SIGN_KEY "" CACHE FILEPATH "Key of TALVANE_SIGN_CERT (PEM)")
set(TALVANE_SIGN_TIMESTAMP "" CACHE STRING "Time-stamp server (RFC 3161) for the signatures")
set(SIGN_STAMP ${CMAKE_BINARY_DIR}/signing.txt)
set(signing_text "unsigned\n")
set(SIGN_ENV)
set(SIGN_COMMAND)
if(TALVANE_SIGN_PFX OR (TALVANE_SIGN_CERT AND TALVANE_SIGN_KEY))
  set(signing_text "time-stamp server ${TALVANE_SIGN_TIMESTAMP}\n")
  foreach(file ${TALVANE_SIGN_PFX} ${TALVANE_SIGN_CERT} ${TALVANE_SIGN_KEY})
    file(SHA256 ${file} hash)
    string(APPEND signing_text "${file} ${hash}\n")
  endforeach()
  set(SIGN_ENV ${CMAKE_COMMAND} -E env TALVANE_SIGN_PFX=${TALVANE_SIGN_PFX}
      TALVANE_SIGN_CERT=${TALVANE_SIGN_CERT} TALVANE_SIGN_KEY=${TALVANE_SIGN_KEY}
      TALVANE_SIGN_TIMESTAMP=${TALVANE_SIGN_TIMESTAMP})
  set(SIGN_COMMAND ${SIGN_ENV} ${CMAKE_SOURCE_DIR}/tools/sign.sh)
endif()
file(CONFIGURE OUTPUT ${SIGN_STAMP} CONTENT "${signing_text}")

# Signs a shipped program or DLL each time it is linked.
function(sign_when_linked target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SIGN_STAMP})
  if(SIGN_COMMAND)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${SIGN_COMMAND} $<TARGET_FILE:${target}> VERBATIM)
  endif()
endfunction()

set(version_rc_deps ${GENERATED_DIR}/talvane_version.h ${CMAKE_SOURCE_DIR}/win/versioninfo.rc)
set_source_files_properties(usbfone/usbfone.rc PROPERTIES OBJECT_DEPENDS "${version_rc_deps}")
set_source_files_properties(atrasador/atrasador.rc
  PROPERTIES OBJECT_DEPENDS "${version_rc_deps};${APP_ICON}")
set_source_files_properties(configurador/configurador.rc
  PROPERTIES OBJECT_DEPENDS "${version_rc_deps};${APP_ICON};${GENERATED_DIR}/configurador.manifest")

add_library(settings STATIC settings/store_win.cpp)
target_link_libraries(settings PUBLIC portable advapi32 user32)
target_compile_options(settings PRIVATE ${PROJECT_WARNINGS})

# What the programs share (common/): the text conversions, the error box and
# the guarded window base, the companion programs' start and stop.
add_library(wintext STATIC common/text_win.cpp)
target_link_libraries(wintext PUBLIC portable)
target_compile_options(wintext PRIVATE ${PROJECT_WARNINGS})

add_library(winwindow STATIC common/window_win.cpp common/errorbox_win.cpp)
target_link_libraries(winwindow PUBLIC wintext user32)
target_compile_options(winwindow PRIVATE ${PROJECT_WARNINGS})

add_library(companion STATIC common/companion_win.cpp)
target_link_libraries(companion PUBLIC wintext shell32 user32)
target_compile_options(companion PRIVATE ${PROJECT_WARNINGS})

add_library(mailer STATIC configurador/mail/smtp_client_win.cpp configurador/mail/tls_win.cpp
  configurador/mail/mail_test_win.cpp)
target_link_libraries(mailer PUBLIC portable ws2_32)
target_compile_options(mailer PRIVATE ${PROJECT_WARNINGS})

# OpenSSL's DLLs ship beside the programs; the test e-mail loads them when it
# first needs a secure connection.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(openssl_dlls ${DIST_DIR}/libssl-3-x64.dll ${DIST_DIR}/libcrypto-3-x64.dll)
else()
  set(openssl_dlls ${DIST_DIR}/libssl-3.dll ${DIST_DIR}/libcrypto-3.dll)
endif()
set(sign_openssl)
if(SIGN_COMMAND)
  set(sign_openssl COMMAND ${SIGN_COMMAND} ${openssl_dlls})
endif()
add_custom_command(OUTPUT ${openssl_dlls}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh ${CMAKE_SYSTEM_PROCESSOR} ${DIST_DIR}
  ${sign_openssl}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh ${SIGN_STAMP}
  COMMENT "OpenSSL DLLs for ${CMAKE_SYSTEM_PROCESSOR}"
  USES_TERMINAL)
add_custom_target(openssl ALL DEPENDS ${openssl_dlls})

# The settings program's small window layer (its title, fonts, message and
# error boxes), shared by its pages' controls.
add_library(winform STATIC configurador/form.cpp)
target_link_libraries(winform PUBLIC winwindow settings comctl32 gdi32 user32)
target_compile_options(winform PRIVATE ${PROJECT_WARNINGS})

add_library(diskpage STATIC configurador/disk/disk_page_win.cpp
  configurador/disk/volume_name_win.cpp)
target_link_libraries(diskpage PUBLIC portable winwindow comctl32 shell32 ole32 gdi32 user32)
target_compile_options(diskpage PRIVATE ${PROJECT_WARNINGS})

# The telephones page's data access and data controls.
add_library(telefones STATIC configurador/telefones/dataset_win.cpp
  configurador/telefones/db_controls_win.cpp)
target_link_libraries(telefones PUBLIC portable winform comctl32 gdi32 user32)
target_compile_options(telefones PRIVATE ${PROJECT_WARNINGS})

add_executable(atrasador WIN32 atrasador/main.cpp atrasador/retardo.cpp atrasador/atrasador.rc)
target_link_libraries(atrasador PRIVATE settings companion winwindow ${XP_RUNTIME})
target_compile_options(atrasador PRIVATE ${PROJECT_WARNINGS})

set(configurador_sources
  configurador/main.cpp configurador/config.cpp configurador/config_configuracoes.cpp
  configurador/config_email.cpp configurador/config_discos.cpp configurador/config_sistema.cpp
  configurador/config_telefones.cpp configurador/recorder_stop.cpp
  configurador/startup_profile.cpp configurador/skin.cpp
  configurador/SenhaConfig.cpp configurador/folder_chooser.cpp
  configurador/SelecDiretorio.cpp configurador/SelecDiretorio2.cpp
  configurador/configurador.rc)
set(configurador_libraries settings companion winform mailer diskpage telefones comctl32
  gdi32 ole32 shlwapi uuid)
add_executable(configurador WIN32 ${configurador_sources})
target_link_libraries(configurador PRIVATE ${configurador_libraries} ${XP_RUNTIME})
target_compile_options(configurador PRIVATE ${PROJECT_WARNINGS})

add_dependencies(atrasador app_icon)
add_dependencies(configurador app_icon)
set_target_properties(atrasador configurador PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR}
  LIBRARY_OUTPUT_DIRECTORY ${DIST_DIR})
sign_when_linked(atrasador)
sign_when_linked(configurador)

# usbfone.dll: exported by the .def file only, by name and ordinal, with the
# 32-bit build's stdcall decoration taken off the names.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(USBFONE_DEF ${CMAKE_SOURCE_DIR}/usbfone/usbfone_x86.def)
else()
  set(USBFONE_DEF ${CMAKE_SOURCE_DIR}/usbfone/usbfone_x64.def)
endif()
add_library(usbfone SHARED
  usbfone/exports_win.cpp usbfone/device_link_win.cpp usbfone/hid_device_win.cpp
  usbfone/pipe_device_win.cpp usbfone/lcd_surface_win.cpp usbfone/library_thread_win.cpp
  usbfone/usbfone.rc ${USBFONE_DEF})
target_link_libraries(usbfone PRIVATE portable hid setupapi gdi32 user32 ${XP_RUNTIME})
target_compile_options(usbfone PRIVATE ${PROJECT_WARNINGS})
set_target_properties(usbfone PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
sign_when_linked(usbfone)

if(BUILD_WINDOWS_TESTS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_DIR} googletest EXCLUDE_FROM_ALL)

  set(WIN_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
  add_executable(captador WIN32 tests/standin/captador.cpp)
  add_executable(appwindow WIN32 tests/standin/appwindow.cpp)
  add_executable(bare WIN32 tests/standin/bare.cpp)
  add_executable(warmup WIN32 tests/standin/warmup.cpp)
  add_executable(bare_imports WIN32 tests/standin/bare.cpp tests/standin/bare_imports.rc)
  target_compile_definitions(bare_imports PRIVATE BARE_SAME_IMPORTS)
  target_link_libraries(bare_imports PRIVATE advapi32 comctl32 gdi32 ole32 shell32 shlwapi ws2_32)
  set_source_files_properties(tests/standin/bare_imports.rc
    PROPERTIES OBJECT_DEPENDS ${GENERATED_DIR}/configurador.manifest)
  add_executable(startbench tests/standin/startbench.cpp)
  # The settings window whose drives answer their volume query only when a
  # test lets them (tests/standin/stalled_volume_name.cpp takes the place of
  # the system's query, the rest is the program itself).
  add_executable(configurador_stalled_drive WIN32 ${configurador_sources}
                 tests/standin/stalled_volume_name.cpp)
  target_link_libraries(configurador_stalled_drive PRIVATE ${configurador_libraries} ${XP_RUNTIME})
  target_compile_options(configurador_stalled_drive PRIVATE ${PROJECT_WARNINGS})
  add_dependencies(configurador_stalled_drive app_icon)
  add_executable(screenshot tests/standin/screenshot.cpp)
  # Compares programs as the system maps them with their files.
  add_executable(section_check tests/image/section_check_win.cpp tests/image/section_compare.cpp)
  target_include_directories(section_check PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(section_check PRIVATE ${PROJECT_WARNINGS} -municode)
  target_link_options(section_check PRIVATE -municode)
  target_link_libraries(screenshot PRIVATE gdi32 user32)
  add_executable(wintests
    tests/win/win_helpers.cpp
    tests/win/store_test.cpp
    tests/win/companion_test.cpp
    tests/win/atrasador_test.cpp
    tests/configurador/mail/smtp_client_test.cpp
    tests/configurador/mail/mail_test_test.cpp
    tests/configurador/disk/disk_page_test.cpp
    tests/win/configurador_test.cpp
    tests/win/window_guard_test.cpp
    configurador/SenhaConfig.cpp
    tests/configurador/telefones/telefones_test.cpp)
  target_link_libraries(wintests PRIVATE settings companion winform mailer diskpage gtest shlwapi
    comctl32)
  target_compile_options(wintests PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(captador appwindow bare warmup bare_imports startbench screenshot
    wintests configurador_stalled_drive section_check PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR})

  # The handset library's tests: a host program with substitute hid.dll and
  # setupapi.dll beside it (the only folder searched for them), so simulated
  # handsets stand in for real ones.
  set(USBFONE_TEST_DIR ${WIN_TEST_DIR}/usbfone)
  foreach(sim hid setupapi)
    add_library(sim_${sim} SHARED tests/win/usbfone_sim/sim_${sim}.cpp
                tests/win/usbfone_sim/sim_${sim}.def)
    target_include_directories(sim_${sim} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(sim_${sim} PRIVATE ${PROJECT_WARNINGS})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # The .def names the stdcall functions undecorated, as Windows' DLLs do.
      target_link_options(sim_${sim} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
    set_target_properties(sim_${sim} PROPERTIES
      PREFIX "" OUTPUT_NAME ${sim}
      RUNTIME_OUTPUT_DIRECTORY ${USBFONE_TEST_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sim-lib)
  endforeach()
  add_executable(usbfone_tests tests/win/win_helpers.cpp tests/win/usbfone_test.cpp
    tests/win/usbfone_soak_test.cpp tests/win/usbfone_resources.cpp)
  target_link_libraries(usbfone_tests PRIVATE settings companion gtest shlwapi)
  target_compile_options(usbfone_tests PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(usbfone_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${USBFONE_TEST_DIR})
  add_dependencies(usbfone_tests sim_hid sim_setupapi usbfone)
  # Measurements of the real library (tools/bench-usbfone.sh), not a test.
  add_executable(usbfone_wine_bench tests/win/usbfone_wine_bench.cpp)
  target_include_directories(usbfone_wine_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(usbfone_wine_bench PRIVATE psapi)
  target_compile_options(usbfone_wine_bench PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(usbfone_wine_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${USBFONE_TEST_DIR})
  add_dependencies(usbfone_wine_bench sim_hid sim_setupapi usbfone)
  # The library against the kernel handset through Wine's own HID stack.
  include(cmake/kernel-handset-tests.cmake)
endif()

# The setup program of these deliverables, and the handset library's SDK.
include(cmake/setup.cmake)
include(cmake/sdk.cmake)
