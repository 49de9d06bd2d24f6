# The 32-bit counterparts of the Wine tests: the same test programs built for
# i686 (build/win32/tests), run against the shipped files in dist/win32 under
# 32-bit Wine, in a win64 prefix with WOW64 as on a 64-bit Windows PC. 32-bit
# Wine runs in a Debian root of its own (tools/win32-root.sh): a chroot where
# this kernel runs 32-bit code, with every suite; elsewhere the same root
# booted as a QEMU virtual machine under software emulation, with each
# suite's VM cases below (what fits the test command's time). The machine's
# own Wine stays 64-bit only.
#
# -DWIN32_TESTS=OFF (tools/test.sh: TALVANE_WIN32=off) leaves them out for a
# quick local run; -DWIN32_TESTS_VM=ON (TALVANE_WIN32_VM=1) takes the virtual
# machine even where the chroot would do.
option(WIN32_TESTS "Run the 32-bit Wine tests" ON)
option(WIN32_TESTS_VM "Run the 32-bit Wine tests in the QEMU virtual machine" OFF)

# Each run has its own wineserver, prefix and display, so the two may go side
# by side (ctest -j2); within a run, one Wine test at a time.
get_property(all_tests DIRECTORY PROPERTY TESTS)
foreach(test IN LISTS all_tests)
  if(test MATCHES "^wine_")
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK wine64_session)
  endif()
endforeach()

if(NOT WIN32_TESTS)
  file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
    "32-bit Wine tests: none (turned off by TALVANE_WIN32=off)\n")
  file(WRITE ${CMAKE_BINARY_DIR}/test-jobs.txt "1\n")
  return()
endif()

# Can this kernel run 32-bit code? A tiny static 32-bit program answers.
set(win32_vm ON)
if(WIN32_TESTS_VM)
  set(win32_why "asked for by TALVANE_WIN32_VM=1")
else()
  set(probe ${CMAKE_BINARY_DIR}/probe-i386)
  file(WRITE ${probe}.c
    "void _start(void) { __asm__ volatile(\"movl $1, %eax; xorl %ebx, %ebx; int $0x80\"); }\n")
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} --target=i386-linux-gnu -nostdlib -static -fuse-ld=lld
            -o ${probe} ${probe}.c
    RESULT_VARIABLE probe_built OUTPUT_QUIET ERROR_QUIET)
  set(probe_ran 1)
  if(probe_built EQUAL 0)
    execute_process(COMMAND ${probe} RESULT_VARIABLE probe_ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(probe_ran EQUAL 0)
    set(win32_vm OFF)
    set(win32_why "this kernel runs 32-bit code")
  else()
    set(win32_why "this kernel runs no 32-bit code")
  endif()
endif()

set(win32_runner ${CMAKE_SOURCE_DIR}/tools/win32-root.sh)
set(win32_tests_dir ${CMAKE_BINARY_DIR}/win32/tests)
string(REPLACE "/" "\\" dist_win32 "Z:${CMAKE_SOURCE_DIR}/dist/win32")
# Wine's debugger is not started for a crashing program. WINEDLLOVERRIDES
# holds semicolons: kept escaped (\;) through every list below, or ctest
# would split it into entries of their own.
set(win32_overrides "mscoree,mshtml=\\;winedbg.exe=d")
set(win32_env "WINEDEBUG=-all;WINEDLLOVERRIDES=${win32_overrides};LANG=C.UTF-8")
if(win32_vm)
  # The virtual machine runs the same programs 1 to 9 times slower than the
  # host (software emulation of both cores): a window appears, a handset
  # becomes ready, a program ends later. The tests' waits and upper time
  # bounds are multiplied by this allowance (tests/win/win_helpers.h,
  # wintest::Allowed); on the host and in the chroot it is 1.
  string(APPEND win32_env ";TALVANE_TIME_FACTOR=4")
  if(WIN32_TESTS_VM)
    string(APPEND win32_env ";TALVANE_WIN32_VM=1")
  endif()
endif()

# The session: the root (made when missing), its own display, wineserver and
# prefix; in the virtual machine's way, the booted machine with the program
# folders on its own disk.
add_test(NAME win32_session_start COMMAND ${win32_runner} start ${CMAKE_BINARY_DIR})
add_test(NAME win32_session_stop COMMAND ${win32_runner} stop ${CMAKE_BINARY_DIR})
set_tests_properties(win32_session_start PROPERTIES FIXTURES_SETUP wine32 TIMEOUT 3000)
set_tests_properties(win32_session_stop PROPERTIES FIXTURES_CLEANUP wine32)
set_tests_properties(win32_session_start win32_session_stop PROPERTIES
  ENVIRONMENT "${win32_env}" RESOURCE_LOCK wine32_session)

# SMTP servers of their own, so that the two runs never read each other's
# mail; in the virtual machine's way they run in the VM, which reaches no
# network, the host's loopback included.
set(SMTP32_DIR ${CMAKE_BINARY_DIR}/smtp-servers32)
string(REPLACE "/" "\\" smtp32_dir_windows "Z:${SMTP32_DIR}")
set(smtp32_where)
if(win32_vm)
  set(smtp32_where ${win32_runner} run ${CMAKE_BINARY_DIR})
endif()
add_test(NAME win32_smtp_servers_start
  COMMAND ${smtp32_where} ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh start ${SMTP32_DIR})
add_test(NAME win32_smtp_servers_stop
  COMMAND ${smtp32_where} ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh stop ${SMTP32_DIR})
set_tests_properties(win32_smtp_servers_start PROPERTIES FIXTURES_SETUP smtp32)
set_tests_properties(win32_smtp_servers_stop PROPERTIES FIXTURES_CLEANUP smtp32)
if(win32_vm)
  set_tests_properties(win32_smtp_servers_start win32_smtp_servers_stop PROPERTIES
    FIXTURES_REQUIRED wine32 RESOURCE_LOCK wine32_session)
endif()

set(MDB32_RESULTS_DIR ${CMAKE_BINARY_DIR}/telefones-results32)
string(REPLACE "/" "\\" mdb32_results_windows "Z:${MDB32_RESULTS_DIR}")
set(EDITING32_RESULTS_DIR ${CMAKE_BINARY_DIR}/editing-results32)
string(REPLACE "/" "\\" editing32_results_windows "Z:${EDITING32_RESULTS_DIR}")
string(REPLACE "/" "\\" handset32_shot "Z:${CMAKE_BINARY_DIR}/handset-shot32.bmp")
set(win32_smtp_env "TALVANE_SMTP_DIR=${smtp32_dir_windows}")
set(win32_mdb_env "TALVANE_BLANK_MDB=${blank_mdb_windows}")
# The substitute hid.dll and setupapi.dll beside the host preferred for the
# test's process only; winemenubuilder kept from the machine user's desktop.
set(win32_usbfone_dlls "hid,setupapi=n,b")
set(win32_setup_dlls "winemenubuilder.exe=d")

# One suite of a test program as win32_wine_SUITE. VM: the cases (gtest
# filter) run in the virtual machine; a suite without it runs only in the
# chroot. FILTER: the suite's cases, when not SUITE*.*. DLLS: more DLL
# overrides for the test's process. ENV: more variables (no semicolons).
function(win32_wine_test suite program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FILTER;VM;DLLS" "FIXTURES;ENV")
  if(NOT arg_FILTER)
    set(arg_FILTER "${suite}*.*")
  endif()
  if(win32_vm)
    if(NOT arg_VM)
      return()
    endif()
    set(arg_FILTER "${arg_VM}")
  endif()
  set(env "${win32_env}")
  if(arg_DLLS)
    list(FILTER env EXCLUDE REGEX "^WINEDLLOVERRIDES=")
    list(APPEND env "WINEDLLOVERRIDES=${win32_overrides}\\;${arg_DLLS}")
  endif()
  list(APPEND env ${arg_ENV})
  list(PREPEND arg_FIXTURES wine32)
  add_test(NAME win32_wine_${suite}
    COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} wine ${win32_tests_dir}/${program}
            --gtest_filter=${arg_FILTER} ${dist_win32})
  set_tests_properties(win32_wine_${suite} PROPERTIES
    FIXTURES_REQUIRED "${arg_FIXTURES}"
    RESOURCE_LOCK wine32_session
    ENVIRONMENT "${env}")
endfunction()

# Every shipped 32-bit file, the SDK's and the 32-bit test programs as the
# system maps them: each read-only section as in its file. A section read
# short (as from the VM's 9p share) shows here before anything crashes.
set(win32_images)
foreach(image dist/win32/configurador.exe dist/win32/atrasador.exe dist/win32/usbfone.dll
        dist/win32/libcrypto-3.dll dist/win32/libssl-3.dll dist/win32/talvane-setup.exe
        dist/sdk/handset/handset.exe)
  string(REPLACE "/" "\\" image "Z:${CMAKE_SOURCE_DIR}/${image}")
  list(APPEND win32_images ${image})
endforeach()
foreach(image wintests.exe usbfone/usbfone_tests.exe)
  string(REPLACE "/" "\\" image "Z:${win32_tests_dir}/${image}")
  list(APPEND win32_images ${image})
endforeach()
add_test(NAME win32_wine_ImageSections
  COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} wine ${win32_tests_dir}/section_check.exe
          ${win32_images})
set_tests_properties(win32_wine_ImageSections PROPERTIES
  FIXTURES_REQUIRED wine32 RESOURCE_LOCK wine32_session ENVIRONMENT "${win32_env}")

# The VM cases: the launcher (also as under Windows XP, where the 32-bit
# programs' own GetTickCount64 stands in), the settings window's load (values written
# back through the 32-bit registry view) and close check (also beside a
# recorder whose window goes before its process ends), a telephone typed
# and saved (also beside the recorder holding the database), the e-mail
# client and the "Teste" procedure over TLS with the 32-bit OpenSSL, the
# SDK's sample host (with the simulated handset), the setup program's
# install and uninstall, and
# (cmake/kernel-handset-tests.cmake) the handset library's life cycle and LCD
# against a kernel handset. The rest run where the chroot does.
win32_wine_test(Store wintests.exe)
win32_wine_test(Companion wintests.exe)
win32_wine_test(Atrasador wintests.exe
  VM "AtrasadorTest.StartsTheRecorderBesideItAfterTheDelayAndEnds:AtrasadorTest.StartsTheRecorderUnderWindowsXp")
win32_wine_test(Configurador wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env} ${win32_mdb_env}
  VM "ConfiguradorTest.LoadWritesValuesBackClampedAndRunsSideEffects:ConfiguradorTest.CloseWaitsForTheRunningRecorderThenStartsIt:ConfiguradorTest.RecorderWhoseWindowGoesFirstIsFollowedOnlyAfterItsProcessEnds")
win32_wine_test(SmtpClient wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env}
  VM "SmtpClientTest.SecureFromTheFirstByteWithLogin:SmtpClientTest.SecureTransportToAServerThatDoesNotSpeakTls")
win32_wine_test(SmtpWithoutOpenSsl wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env})
win32_wine_test(TestMail wintests.exe FIXTURES smtp32 ENV ${win32_smtp_env}
  VM "TestMailTest.SecureTestsAndTheTransportThatStays")
win32_wine_test(DiskPage wintests.exe)
win32_wine_test(Telefones wintests.exe
  ENV ${win32_mdb_env} "TALVANE_MDB_RESULTS=${mdb32_results_windows}"
  VM "TelefonesTest.FifteenthTelephoneIsAddedAndSaved:TelefonesTest.RecorderHoldingTheDatabaseIsStoppedOnYesAndTheRowSaved")
win32_wine_test(GridEditing wintests.exe
  ENV ${win32_mdb_env} "TALVANE_MDB_RESULTS=${editing32_results_windows}")
win32_wine_test(Usbfone usbfone/usbfone_tests.exe DLLS ${win32_usbfone_dlls})
# The library's long run and its misbehaving hosts: minutes at host speed,
# too long for the virtual machine's emulation.
win32_wine_test(HandsetSoak usbfone/usbfone_tests.exe DLLS ${win32_usbfone_dlls})
win32_wine_test(MisbehavingHost usbfone/usbfone_tests.exe DLLS ${win32_usbfone_dlls})
if(TEST win32_wine_HandsetSoak)
  set_tests_properties(win32_wine_HandsetSoak PROPERTIES TIMEOUT 900)
endif()
win32_wine_test(Setup setup_tests.exe FILTER "SetupProgram*.*" DLLS ${win32_setup_dlls}
  VM "SetupProgramTest.InstallsItsFilesAndUninstallsExactlyThem")
win32_wine_test(ProgramResources setup_tests.exe FILTER "ProgramResources.*")
win32_wine_test(SampleHost sdk_tests.exe DLLS ${win32_usbfone_dlls} VM "SampleHost.*")
# The 32-bit sample host and library against the 32-bit handset.exe, where
# the chroot runs (docs/testing.md: why not in the virtual machine).
win32_wine_test(VirtualHandset handset/handset_tests.exe
  ENV "TALVANE_HANDSET_SHOT=${handset32_shot}")
win32_wine_test(HandsetPipe handset/handset_tests.exe)

# mdbtools reads what the 32-bit telephones page wrote, after it passed: the
# files of the cases that ran.
if(TEST win32_wine_Telefones)
  set(mdb32_files fifteenth deleted discarded inuse recorder_yes)
  if(win32_vm)
    set(mdb32_files fifteenth recorder_yes)
  endif()
  set_tests_properties(win32_wine_Telefones PROPERTIES FIXTURES_SETUP telefones_results32)
  add_test(NAME win32_telefones_mdb_export
    COMMAND ${NEED_FIXTURES} "the 32-bit telephones page's files"
            ${CMAKE_SOURCE_DIR}/tools/check-mdb-export.sh ${MDB32_RESULTS_DIR} ${mdb32_files})
  set_tests_properties(win32_telefones_mdb_export PROPERTIES FIXTURES_REQUIRED telefones_results32)
endif()
if(TEST win32_wine_GridEditing)
  set_tests_properties(win32_wine_GridEditing PROPERTIES FIXTURES_SETUP editing_results32)
  add_test(NAME win32_grid_editing_mdb_export
    COMMAND ${NEED_FIXTURES} "the 32-bit grid's editing files"
            ${CMAKE_SOURCE_DIR}/tools/check-mdb-export.sh ${EDITING32_RESULTS_DIR}
            editing_F2 editing_Enter editing_second_click editing_typing editing_double_click
            editing_follows)
  set_tests_properties(win32_grid_editing_mdb_export PROPERTIES FIXTURES_REQUIRED editing_results32)
endif()

include(cmake/kernel-handset-tests.cmake)

# The session's prefix keeps its shell folders inside itself.
add_test(NAME win32_prefix_shell_folders
  COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/tools/check-prefix-folders.sh)
set_tests_properties(win32_prefix_shell_folders PROPERTIES
  FIXTURES_REQUIRED wine32 RESOURCE_LOCK wine32_session ENVIRONMENT "${win32_env}")
get_property(all_tests DIRECTORY PROPERTY TESTS)
list(FILTER all_tests INCLUDE REGEX "^win32_wine_")
list(JOIN all_tests " " win32_test_names)
# How many tests tools/test.sh runs at once. In the chroot the 32-bit tests
# go beside the 64-bit ones, one of each side at a time (their own prefix,
# wineserver and display; the locks above); the virtual machine's emulation
# takes a whole core, so there the tests go one at a time.
if(win32_vm)
  set(win32_way "a QEMU virtual machine under software emulation, each suite's VM cases")
  file(WRITE ${CMAKE_BINARY_DIR}/test-jobs.txt "1\n")
else()
  set(win32_way "a chroot, every suite")
  file(WRITE ${CMAKE_BINARY_DIR}/test-jobs.txt "2\n")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
  "32-bit Wine tests in ${win32_way} (${win32_why}; TALVANE_WIN32=off leaves them out): ${win32_test_names}\n")
