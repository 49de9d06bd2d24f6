# The setup program (NSIS): in each Windows sub-build, talvane-setup.exe
# beside that target's deliverables (the 32-bit one is what users get; the
# 64-bit one packages the twins for the tests under wine64). Its tests under
# Wine: cmake/wine-tests.cmake.
if(WIN32)
  find_program(MAKENSIS makensis REQUIRED)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(setup_arch win64)
  else()
    set(setup_arch win32)
  endif()
  set(setup_exe ${DIST_DIR}/talvane-setup.exe)
  # With a certificate, the script's hooks sign the setup program and the
  # uninstaller it carries, with the build's signing command.
  set(makensis ${MAKENSIS})
  if(SIGN_COMMAND)
    set(makensis ${SIGN_ENV} ${MAKENSIS} -DSIGN=${CMAKE_SOURCE_DIR}/tools/sign.sh)
  endif()
  add_custom_command(OUTPUT ${setup_exe}
    COMMAND ${makensis} -V2 -DARCH=${setup_arch} -DDIST=${DIST_DIR}
            -DOUTFILE=${setup_exe} -DVERSION_NSH=${GENERATED_DIR}/talvane_version.nsh
            -DICON=${APP_ICON} ${CMAKE_SOURCE_DIR}/installer/talvane.nsi
    DEPENDS ${CMAKE_SOURCE_DIR}/installer/talvane.nsi ${GENERATED_DIR}/talvane_version.nsh
            ${APP_ICON} configurador atrasador usbfone ${openssl_dlls} ${SIGN_STAMP}
    COMMENT "Setup program ${setup_exe}")
  add_custom_target(setup ALL DEPENDS ${setup_exe})

  if(BUILD_WINDOWS_TESTS)
    add_executable(setup_tests tests/win/win_helpers.cpp tests/win/setup_test.cpp
                   tests/win/resources_test.cpp)
    target_link_libraries(setup_tests PRIVATE settings companion gtest shlwapi ole32 uuid
                          version gdi32)
    target_compile_options(setup_tests PRIVATE ${PROJECT_WARNINGS})
    set_target_properties(setup_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR})
    add_dependencies(setup_tests setup captador)
  endif()
endif()
