# The setup program (NSIS): in each Windows sub-build, talvane-setup.exe
# beside that target's deliverables (the 32-bit one is what users get; the
# 64-bit one packages the twins for the tests under wine64); natively, the
# test that installs and uninstalls the 64-bit one under Wine.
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
else()
  # Installs into scratch folders, the Start menu and the registry of the
  # tests' prefix; winemenubuilder would copy the shortcut into the desktop
  # of the machine's user, so it is kept from starting.
  set(SETUP_ENV ${WINE_ENV})
  list(FILTER SETUP_ENV EXCLUDE REGEX "^WINEDLLOVERRIDES=")
  list(APPEND SETUP_ENV "WINEDLLOVERRIDES=mscoree,mshtml=\\;winemenubuilder.exe=d")
  add_test(NAME wine_Setup
    COMMAND wine ${CMAKE_BINARY_DIR}/win64/tests/setup_tests.exe
            --gtest_filter=SetupProgram*.* ${dist_win64})
  set_tests_properties(wine_Setup PROPERTIES
    FIXTURES_REQUIRED wine
    RESOURCE_LOCK wine_registry
    ENVIRONMENT "${SETUP_ENV}")

  # What Windows reads out of the shipped 64-bit files: version resources,
  # icons, the setup program's manifest.
  add_test(NAME wine_ProgramResources
    COMMAND wine ${CMAKE_BINARY_DIR}/win64/tests/setup_tests.exe
            --gtest_filter=ProgramResources.* ${dist_win64})
  set_tests_properties(wine_ProgramResources PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${WINE_ENV}")
endif()
