# The 32-bit counterparts of the Wine tests: the same test programs built for
# i686 (build/win32/tests), run against the shipped files in dist/win32 under
# 32-bit Wine, in a win64 prefix with WOW64 as on a 64-bit Windows PC. Wine
# 32-bit runs in a Debian root of its own (tools/win32-root.sh): a chroot when
# this kernel runs 32-bit code; when asked for, a QEMU virtual machine with
# only the smoke cases below (too slow for more). The machine's own Wine stays
# 64-bit only.
#
# Neither way has passed yet (see docs/testing.md), so both are taken only when
# asked for: -DWIN32_TESTS_CHROOT=ON (tools/test.sh: TALVANE_WIN32_CHROOT=1)
# for the chroot where the kernel runs 32-bit code, -DWIN32_TESTS_VM=ON
# (TALVANE_WIN32_VM=1) for the virtual machine on any machine.
option(WIN32_TESTS_CHROOT "Run the 32-bit Wine tests in a chroot when the kernel allows" OFF)
option(WIN32_TESTS_VM "Run the 32-bit Wine tests in the QEMU virtual machine" OFF)
set(win32_kernel_runs_i386 OFF)
if(WIN32_TESTS_CHROOT AND NOT WIN32_TESTS_VM)
  # Can this kernel run 32-bit code? A tiny static 32-bit program answers.
  set(probe ${CMAKE_BINARY_DIR}/probe-i386)
  file(WRITE ${probe}.c
    "void _start(void) { __asm__ volatile(\"movl $1, %eax; xorl %ebx, %ebx; int $0x80\"); }\n")
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} --target=i386-linux-gnu -nostdlib -static -fuse-ld=lld
            -o ${probe} ${probe}.c
    RESULT_VARIABLE probe_built OUTPUT_QUIET ERROR_QUIET)
  if(probe_built EQUAL 0)
    execute_process(COMMAND ${probe} RESULT_VARIABLE probe_ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(probe_built EQUAL 0 AND probe_ran EQUAL 0)
    set(win32_kernel_runs_i386 ON)
  endif()
endif()

# Each run has its own wineserver, prefix and display, so the two may go side
# by side (ctest -j2); within a run, one Wine test at a time.
get_property(all_tests DIRECTORY PROPERTY TESTS)
foreach(test IN LISTS all_tests)
  if(test MATCHES "^wine_")
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK wine64_session)
  endif()
endforeach()

# Which way, and which tests, for the test command to say.
if(WIN32_TESTS_VM)
  set(win32_way "a QEMU virtual machine (TCG), smoke cases only")
elseif(win32_kernel_runs_i386)
  set(win32_way "a chroot (this kernel runs 32-bit code)")
else()
  # The chroot's way has never run (no machine here has run 32-bit code
  # since it was written) and the virtual machine's fails at start-up of the
  # 32-bit test programs: neither runs unless asked for.
  if(WIN32_TESTS_CHROOT)
    set(win32_why "this kernel runs no 32-bit code")
  else()
    set(win32_why "not asked for")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
    "32-bit Wine tests: none (${win32_why}; TALVANE_WIN32_CHROOT=1 runs them in a chroot where the kernel runs 32-bit code, TALVANE_WIN32_VM=1 their smoke cases in a QEMU virtual machine)\n")
  return()
endif()

set(win32_runner ${CMAKE_SOURCE_DIR}/tools/win32-root.sh)
set(win32_tests_dir ${CMAKE_BINARY_DIR}/win32/tests)
string(REPLACE "/" "\\" dist_win32 "Z:${CMAKE_SOURCE_DIR}/dist/win32")
# Wine's debugger is not started for a crashing program.
set(win32_env "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=\\;winedbg.exe=d;LANG=C.UTF-8")
if(WIN32_TESTS_VM)
  set(win32_env "${win32_env};TALVANE_WIN32_VM=1")
endif()

# The session: the root (made when missing), its own display, wineserver and
# prefix; in the virtual machine's way, the booted machine.
add_test(NAME win32_session_start COMMAND ${win32_runner} start ${CMAKE_BINARY_DIR})
add_test(NAME win32_session_stop COMMAND ${win32_runner} stop ${CMAKE_BINARY_DIR})
set_tests_properties(win32_session_start PROPERTIES FIXTURES_SETUP wine32 TIMEOUT 2400)
set_tests_properties(win32_session_stop PROPERTIES FIXTURES_CLEANUP wine32)
set_tests_properties(win32_session_start win32_session_stop PROPERTIES
  ENVIRONMENT "${win32_env}" RESOURCE_LOCK wine32_session)

# SMTP servers of their own, so that the two runs never read each other's mail.
set(SMTP32_DIR ${CMAKE_BINARY_DIR}/smtp-servers32)
string(REPLACE "/" "\\" smtp32_dir_windows "Z:${SMTP32_DIR}")
add_test(NAME win32_smtp_servers_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh start ${SMTP32_DIR})
add_test(NAME win32_smtp_servers_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh stop ${SMTP32_DIR})
set_tests_properties(win32_smtp_servers_start PROPERTIES FIXTURES_SETUP smtp32)
set_tests_properties(win32_smtp_servers_stop PROPERTIES FIXTURES_CLEANUP smtp32)

set(MDB32_RESULTS_DIR ${CMAKE_BINARY_DIR}/telefones-results32)
string(REPLACE "/" "\\" mdb32_results_windows "Z:${MDB32_RESULTS_DIR}")
set(win32_smtp_env "TALVANE_SMTP_DIR=${smtp32_dir_windows}")
set(win32_mdb_env "TALVANE_BLANK_MDB=${blank_mdb_windows}")
# The substitute hid.dll and setupapi.dll beside the host preferred for the
# test's process only; winemenubuilder kept from the machine user's desktop.
set(win32_usbfone_env "WINEDLLOVERRIDES=mscoree,mshtml=\\;winedbg.exe=d\\;hid,setupapi=n,b")
set(win32_setup_env "WINEDLLOVERRIDES=mscoree,mshtml=\\;winedbg.exe=d\\;winemenubuilder.exe=d")

# One suite of a test program as win32_wine_SUITE. SMOKE: the cases (gtest
# filter) run in the virtual machine; a suite without it runs only in the
# chroot. FILTER: the suite's cases, when not SUITE*.*.
function(win32_wine_test suite program)
  cmake_parse_arguments(arg "" "FILTER;SMOKE" "FIXTURES;ENV" ${ARGN})
  if(NOT arg_FILTER)
    set(arg_FILTER "${suite}*.*")
  endif()
  if(WIN32_TESTS_VM)
    if(NOT arg_SMOKE)
      return()
    endif()
    set(arg_FILTER "${arg_SMOKE}")
  endif()
  set(env ${win32_env})
  if(arg_ENV MATCHES "^WINEDLLOVERRIDES=")
    list(FILTER env EXCLUDE REGEX "^WINEDLLOVERRIDES=")
  endif()
  list(PREPEND arg_FIXTURES wine32)
  add_test(NAME win32_wine_${suite}
    COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} wine ${win32_tests_dir}/${program}
            --gtest_filter=${arg_FILTER} ${dist_win32})
  set_tests_properties(win32_wine_${suite} PROPERTIES
    FIXTURES_REQUIRED "${arg_FIXTURES}"
    RESOURCE_LOCK wine32_session
    ENVIRONMENT "${env};${arg_ENV}")
endfunction()

win32_wine_test(Store wintests.exe)
win32_wine_test(Companion wintests.exe)
win32_wine_test(Atrasador wintests.exe
  SMOKE "AtrasadorTest.StartsTheRecorderBesideItAfterTheDelayAndEnds:AtrasadorTest.FailedReadShowsTheErrorBoxStartsNothingAndEnds")
win32_wine_test(Configurador wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env} ${win32_mdb_env}
  SMOKE "ConfiguradorTest.LoadWritesValuesBackClampedAndRunsSideEffects:ConfiguradorTest.CloseWaitsForTheRunningRecorderThenStartsIt")
win32_wine_test(SmtpClient wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env})
win32_wine_test(SmtpWithoutOpenSsl wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env})
win32_wine_test(TestMail wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env})
win32_wine_test(DiskPage wintests.exe)
win32_wine_test(Telefones wintests.exe
  ENV ${win32_mdb_env} "TALVANE_MDB_RESULTS=${mdb32_results_windows}")
win32_wine_test(Usbfone usbfone/usbfone_tests.exe ENV ${win32_usbfone_env}
  SMOKE "UsbfoneTest.HandsetLifecycle")
win32_wine_test(Setup setup_tests.exe FILTER "SetupProgram*.*" ENV ${win32_setup_env}
  SMOKE "SetupProgram*.*")
win32_wine_test(SampleHost sdk_tests.exe ENV ${win32_usbfone_env})

# mdbtools reads what the 32-bit telephones page wrote, after it passed.
if(TEST win32_wine_Telefones)
  set_tests_properties(win32_wine_Telefones PROPERTIES FIXTURES_SETUP telefones_results32)
  add_test(NAME win32_telefones_mdb_export
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-mdb-export.sh ${MDB32_RESULTS_DIR}
            fifteenth deleted discarded inuse)
  set_tests_properties(win32_telefones_mdb_export PROPERTIES FIXTURES_REQUIRED telefones_results32)
endif()

get_property(all_tests DIRECTORY PROPERTY TESTS)
list(FILTER all_tests INCLUDE REGEX "^win32_wine_")
list(JOIN all_tests " " win32_test_names)
file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
  "32-bit Wine tests in ${win32_way}: ${win32_test_names}\n")
