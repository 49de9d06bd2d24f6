# The Windows test programs under Wine, both builds from one table:
#
# - wine_SUITE: the 64-bit test programs (build/win64/tests) against
#   dist/win64 under the machine's wine64, in a private prefix with one
#   wineserver kept alive for the whole run;
# - win32_wine_SUITE: the same programs built for i686 (build/win32/tests)
#   against the shipped files in dist/win32 under 32-bit Wine, in a win64
#   prefix with WOW64 as on a 64-bit Windows PC. 32-bit Wine runs in a Debian
#   root of its own (tools/win32-root.sh): a chroot where this kernel runs
#   32-bit code, with every suite; elsewhere the same root booted as a QEMU
#   virtual machine under software emulation, with each suite's VM cases
#   (what fits the test command's time). The machine's own Wine stays 64-bit
#   only. The way is decided here, once, and handed to the session.
#
# -DWIN32_TESTS=OFF (tools/test.sh: TALVANE_WIN32=off) leaves the 32-bit side
# out for a quick local run; -DWIN32_TESTS_VM=ON (TALVANE_WIN32_VM=1) takes
# the virtual machine even where the chroot would do.
option(WIN32_TESTS "Run the 32-bit Wine tests" ON)
option(WIN32_TESTS_VM "Run the 32-bit Wine tests in the QEMU virtual machine" OFF)

# --- The 32-bit side's way, decided first: the 64-bit side gives way to it --
if(WIN32_TESTS)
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
  # The session (tools/win32/session.sh) takes the way from here.
  if(win32_vm)
    set(win32_way vm)
  else()
    set(win32_way chroot)
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/win32-way.txt "${win32_way}\n")
else()
  set(win32_vm OFF)
endif()

# --- The 64-bit side's session and servers ---------------------------------
# The 64-bit suites run side by side, each on a slot of its own: a prefix, a
# wineserver and a display (tools/wine-session.sh). ctest hands out the slots
# as resources (build/wine-resources.json, given by tools/test.sh), so no two
# suites ever share one. The number of slots is one more than the cores: a
# Wine suite spends most of its time waiting for windows, devices and timers
# (one at a time, the two cores stayed below 1.6 of load), so a core carries
# more than one. -DWINE_SLOTS=N (tools/build.sh: TALVANE_WINE_SLOTS=N) sets
# it; the 32-bit side's slots follow below.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR default_slots "${cores} + 1")
if(default_slots GREATER 8)
  set(default_slots 8)
endif()
set(WINE_SLOTS ${default_slots} CACHE STRING "Wine slots for the 64-bit suites")

# The slots as ctest's resources ("wine64", and "wine32" for the 32-bit
# side), and the number of tests tools/test.sh runs at once: one on each
# slot.
function(_wine_resources win32_slots)
  set(kinds)
  foreach(kind wine64 wine32)
    if(kind STREQUAL wine64)
      set(count ${WINE_SLOTS})
    else()
      set(count ${win32_slots})
    endif()
    if(count EQUAL 0)
      continue()
    endif()
    set(ids)
    math(EXPR last "${count} - 1")
    foreach(slot RANGE ${last})
      list(APPEND ids "{\"id\": \"${slot}\", \"slots\": 1}")
    endforeach()
    list(JOIN ids ", " ids)
    list(APPEND kinds "\"${kind}\": [${ids}]")
  endforeach()
  list(JOIN kinds ", " kinds)
  file(WRITE ${CMAKE_BINARY_DIR}/wine-resources.json
    "{\"version\": {\"major\": 1, \"minor\": 0},\n \"local\": [{${kinds}}]}\n")
  math(EXPR jobs "${WINE_SLOTS} + ${win32_slots}")
  file(WRITE ${CMAKE_BINARY_DIR}/test-jobs.txt "${jobs}\n")
  file(WRITE ${CMAKE_BINARY_DIR}/win32-slots.txt "${win32_slots}\n")
  file(WRITE ${CMAKE_BINARY_DIR}/wine-slots.txt "${WINE_SLOTS}\n")
endfunction()

# The prefixes of COUNT slots whose first is FIRST (tools/wine-session.sh).
function(_slot_prefixes out first count)
  set(prefixes ${first})
  if(count GREATER 1)
    math(EXPR last "${count} - 1")
    foreach(slot RANGE 1 ${last})
      list(APPEND prefixes ${first}-${slot})
    endforeach()
  endif()
  set(${out} ${prefixes} PARENT_SCOPE)
endfunction()

set(WINE_SESSION ${CMAKE_SOURCE_DIR}/tools/wine-session.sh)
# In the virtual machine's way the 64-bit side runs at a lower priority than
# the emulation: the VM's cases draw, time and wait on a machine several
# times slower, and CPU taken from it there is what makes them late; the
# 64-bit suites mostly wait and hardly notice.
set(wine64_nice 0)
if(win32_vm)
  set(wine64_nice 19)
endif()
set(WINE_ENV
  TALVANE_WINE_PREFIX=${CMAKE_BINARY_DIR}/wineprefix
  TALVANE_WINE_SLOTS=${WINE_SLOTS}
  TALVANE_WINE_NICE=${wine64_nice}
  WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=
  LANG=C.UTF-8)
add_test(NAME wine_session_start COMMAND ${WINE_SESSION} start)
add_test(NAME wine_session_stop COMMAND ${WINE_SESSION} stop)
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine_session_start wine_session_stop PROPERTIES
  ENVIRONMENT "${WINE_ENV}")

# One 64-bit Wine test on a slot of its own (RESOURCE_GROUPS), run through the
# session, in WINE_ENV or the environment given (a list, quoted).
function(wine64_test name)
  set(env "${WINE_ENV}")
  if(ARGC GREATER 1)
    set(env "${ARGV1}")
  endif()
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    RESOURCE_GROUPS "wine64:1"
    ENVIRONMENT "${env}")
endfunction()

# Real SMTP servers on 127.0.0.1 for the e-mail client's tests.
set(SMTP_DIR ${CMAKE_BINARY_DIR}/smtp-servers)
add_test(NAME smtp_servers_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh start ${SMTP_DIR})
add_test(NAME smtp_servers_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/servers/smtp-fixture.sh stop ${SMTP_DIR})
set_tests_properties(smtp_servers_start PROPERTIES FIXTURES_SETUP smtp)
set_tests_properties(smtp_servers_stop PROPERTIES FIXTURES_CLEANUP smtp)

# Paths the tests are given, as Windows paths through Wine's Z: drive.
function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
windows_path(blank_mdb_windows ${JET_FIXTURE_DIR}/empty.mdb)

# --- The table --------------------------------------------------------------
# wine_suite(SUITE PROGRAM [options]) declares one suite of a test program
# (PROGRAM relative to the build's tests folder) for both builds:
#   FILTER f       the suite's cases (gtest filter), when not SUITE*.*
#   VM cases       the cases (a gtest filter, ':'-separated) that run in the
#                  virtual machine; a suite without it runs there not at all
#   DLLS o         more DLL overrides for the test's process (no ';')
#   SMTP           needs its side's SMTP servers (TALVANE_SMTP_DIR)
#   BLANK_MDB      makes telephone databases from the fixtures' blank file
#   RESULTS dir    leaves files in build/DIR (build/DIR32 on the 32-bit
#                  side) for the follow-up check CHECK, which mdb-export
#                  runs on the FILES after the suite passed (VM_FILES: those
#                  of the VM's cases)
#   SHOT name      saves a picture as build/NAME.bmp (NAME32.bmp)
#   TIMEOUT s      a longer allowance than ctest's default
#   COST s         about how long it runs on the host: the longest start
#                  first, so that the side-by-side run ends together
#   ENV vars       more variables (no ';')
# The 64-bit test is registered at once; the 32-bit twin from the same
# declaration by win32_wine_suites() below, so that the run keeps the
# 64-bit tests first.
set(wine_suites)
function(wine_suite suite program)
  set(options SMTP BLANK_MDB)
  set(values FILTER VM DLLS RESULTS CHECK SHOT TIMEOUT COST)
  set(lists ENV FILES VM_FILES)
  cmake_parse_arguments(PARSE_ARGV 2 arg "${options}" "${values}" "${lists}")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wine_suite(${suite}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_FILTER)
    set(arg_FILTER "${suite}*.*")
  endif()
  foreach(name IN LISTS options values lists)
    set_property(GLOBAL PROPERTY wine_suite_${suite}_${name} "${arg_${name}}")
  endforeach()
  set_property(GLOBAL PROPERTY wine_suite_${suite}_PROGRAM "${program}")
  set(all ${wine_suites} ${suite})
  set(wine_suites ${all} PARENT_SCOPE)
  _wine_suite_test(64 ${suite})
endfunction()

# The test of one declared suite on one side (64 or 32).
function(_wine_suite_test side suite)
  foreach(name SMTP BLANK_MDB FILTER VM DLLS RESULTS CHECK SHOT TIMEOUT COST ENV FILES
          VM_FILES PROGRAM)
    get_property(${name} GLOBAL PROPERTY wine_suite_${suite}_${name})
  endforeach()
  if(side EQUAL 64)
    set(name wine_${suite})
    set(command ${WINE_SESSION} run wine ${CMAKE_BINARY_DIR}/win64/tests/${PROGRAM})
    set(dist ${dist_win64})
    set(env "${WINE_ENV}")
    set(overrides "mscoree,mshtml=")
    set(fixtures wine)
    # A slot of its own; the suites that read the SMTP servers' mail count
    # take turns.
    set(place RESOURCE_GROUPS "wine64:1")
    if(SMTP)
      list(APPEND place RESOURCE_LOCK smtp_mail)
    endif()
    set(smtp smtp)
    set(smtp_dir ${SMTP_DIR})
    set(suffix "")
  else()
    if(win32_vm)
      if(NOT VM)
        return()
      endif()
      set(FILTER "${VM}")
      if(VM_FILES)
        set(FILES ${VM_FILES})
      endif()
    endif()
    set(name win32_wine_${suite})
    set(command ${win32_runner} run ${CMAKE_BINARY_DIR} wine ${win32_tests_dir}/${PROGRAM})
    set(dist ${dist_win32})
    set(env "${win32_env}")
    set(overrides "${win32_overrides}")
    set(fixtures wine32)
    set(place RESOURCE_GROUPS "wine32:1")
    if(SMTP)
      list(APPEND place RESOURCE_LOCK smtp_mail32)
    endif()
    set(smtp smtp32)
    set(smtp_dir ${SMTP32_DIR})
    set(suffix 32)
  endif()
  # WINEDLLOVERRIDES holds semicolons: kept escaped (\;) through the list,
  # or ctest would split it into entries of their own.
  list(FILTER env EXCLUDE REGEX "^WINEDLLOVERRIDES=")
  if(DLLS)
    string(APPEND overrides "\\;${DLLS}")
  endif()
  list(APPEND env "WINEDLLOVERRIDES=${overrides}")
  set(prefix)
  if(SMTP)
    list(APPEND fixtures ${smtp})
    windows_path(path ${smtp_dir})
    list(APPEND env "TALVANE_SMTP_DIR=${path}")
  endif()
  if(BLANK_MDB)
    set(prefix ${NEED_FIXTURES} "${name}'s telephone databases")
    list(APPEND env "TALVANE_BLANK_MDB=${blank_mdb_windows}")
  endif()
  if(RESULTS)
    set(results_dir ${CMAKE_BINARY_DIR}/${RESULTS}${suffix})
    windows_path(path ${results_dir})
    list(APPEND env "TALVANE_MDB_RESULTS=${path}")
  endif()
  if(SHOT)
    windows_path(path ${CMAKE_BINARY_DIR}/${SHOT}${suffix}.bmp)
    list(APPEND env "TALVANE_HANDSET_SHOT=${path}")
  endif()
  list(APPEND env ${ENV})
  add_test(NAME ${name}
    COMMAND ${prefix} ${command} --gtest_filter=${FILTER} ${dist})
  # A filter that selects no case passes in gtest; here it fails.
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED "${fixtures}"
    ${place}
    ENVIRONMENT "${env}"
    FAIL_REGULAR_EXPRESSION "Running 0 tests from")
  if(TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${TIMEOUT})
  endif()
  if(COST)
    set_tests_properties(${name} PROPERTIES COST ${COST})
  endif()
  if(CHECK)
    # Debian's mdbtools reads what the suite wrote, as an independent
    # reader, only after the suite passed in this run.
    set(check ${CHECK})
    if(side EQUAL 32)
      set(check win32_${CHECK})
    endif()
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${check}_files)
    add_test(NAME ${check}
      COMMAND ${NEED_FIXTURES} "${name}'s files"
              ${CMAKE_SOURCE_DIR}/tools/check-mdb-export.sh ${results_dir} ${FILES})
    set_tests_properties(${check} PROPERTIES FIXTURES_REQUIRED ${check}_files)
  endif()
endfunction()

# The programs under test.
windows_path(dist_win64 ${CMAKE_SOURCE_DIR}/dist/win64)
windows_path(dist_win32 ${CMAKE_SOURCE_DIR}/dist/win32)

# The substitute hid.dll and setupapi.dll beside the handset library's test
# host, preferred to Wine's own for that process only (the wineserver and
# Wine's services were started without them).
set(sim_dlls "hid,setupapi=n,b")

# The VM cases: the launcher (also as under Windows XP, where the 32-bit
# programs' own GetTickCount64 stands in), the settings window's load (values
# written back through the 32-bit registry view) and close check (also beside
# a recorder whose window goes before its process ends), a telephone typed and
# saved (also beside the recorder holding the database, and beside a program
# holding the file for a moment or past the wait), the e-mail client and
# the "Teste" procedure over TLS with the 32-bit OpenSSL, the SDK's sample host
# (with the simulated handset, and with the real library against handset.exe),
# the Pascal sample hosts against handset.exe, the setup program's install and
# uninstall, and (cmake/kernel-handset-tests.cmake) the handset library's life
# cycle and LCD against a kernel handset. The rest run where the chroot does.
wine_suite(Store wintests.exe)
wine_suite(Companion wintests.exe)
wine_suite(Atrasador wintests.exe
  VM "AtrasadorTest.StartsTheRecorderBesideItAfterTheDelayAndEnds:AtrasadorTest.StartsTheRecorderUnderWindowsXp"
  COST 16)
wine_suite(Configurador wintests.exe SMTP BLANK_MDB
  VM "ConfiguradorTest.LoadWritesValuesBackClampedAndRunsSideEffects:ConfiguradorTest.CloseWaitsForTheRunningRecorderThenStartsIt:ConfiguradorTest.RecorderWhoseWindowGoesFirstIsFollowedOnlyAfterItsProcessEnds"
  COST 160)
wine_suite(SmtpClient wintests.exe SMTP
  VM "SmtpClientTest.SecureFromTheFirstByteWithLogin:SmtpClientTest.SecureTransportToAServerThatDoesNotSpeakTls")
wine_suite(SmtpWithoutOpenSsl wintests.exe SMTP)
wine_suite(TestMail wintests.exe SMTP VM "TestMailTest.SecureTestsAndTheTransportThatStays")
wine_suite(DiskPage wintests.exe)
# The telephones page's tests and the grid's editing paths leave their files
# for mdb-export, each suite in a folder of its own.
wine_suite(Telefones wintests.exe BLANK_MDB
  RESULTS telefones-results CHECK telefones_mdb_export
  FILES fifteenth deleted discarded inuse recorder_yes held_moment
  VM "TelefonesTest.FifteenthTelephoneIsAddedAndSaved:TelefonesTest.RecorderHoldingTheDatabaseIsStoppedOnYesAndTheRowSaved:TelefonesTest.FileHeldForAMomentByAnotherProgramIsWaitedOutAndTheRowSaved:TelefonesTest.FileHeldPastTheWaitRefusesTheChangeAndLeavesTheFile"
  VM_FILES fifteenth recorder_yes held_moment COST 110)
wine_suite(GridEditing wintests.exe BLANK_MDB
  RESULTS editing-results CHECK grid_editing_mdb_export
  FILES editing_F2 editing_Enter editing_second_click editing_typing editing_double_click
        editing_follows COST 125)
# The handset library under its test host with the simulated handset; its
# long run (200 unplug cycles under load, minutes at host speed) and its
# hosts that misbehave, each an entry of its own and too long for the virtual
# machine's emulation.
wine_suite(Usbfone usbfone/usbfone_tests.exe DLLS ${sim_dlls} COST 140)
wine_suite(HandsetSoak usbfone/usbfone_tests.exe DLLS ${sim_dlls} TIMEOUT 900 COST 230)
wine_suite(MisbehavingHost usbfone/usbfone_tests.exe DLLS ${sim_dlls} TIMEOUT 900 COST 55)
# The setup program installs into scratch folders, the Start menu and the
# registry of the tests' prefix; winemenubuilder would copy the shortcut into
# the desktop of the machine's user, so it is kept from starting.
wine_suite(Setup setup_tests.exe FILTER "SetupProgram*.*" DLLS "winemenubuilder.exe=d"
  VM "SetupProgramTest.InstallsItsFilesAndUninstallsExactlyThem")
# What Windows reads out of the shipped files: version resources, icons, the
# setup program's manifest.
wine_suite(ProgramResources setup_tests.exe FILTER "ProgramResources.*")
# The SDK's sample host with the simulated handset, as wine_Usbfone runs the
# library.
wine_suite(SampleHost sdk_tests.exe DLLS ${sim_dlls} VM "SampleHost.*" COST 20)
# The sample host and the real library against the virtual handset
# handset.exe (the sample's case, and frames across unplugs, also in the
# virtual machine), and the library against pipes that misbehave: no
# substitute DLL anywhere near.
wine_suite(VirtualHandset handset/handset_tests.exe SHOT handset-shot
  VM "VirtualHandset.TheSampleHostDrivesHandsetExeThroughTheRealLibrary:VirtualHandset.AFrameBegunBeforeAnUnplugIsNeverFinishedAfterIt"
  COST 90)
wine_suite(HandsetPipe handset/handset_tests.exe COST 35)
# The SDK's Pascal sample host (built by Free Pascal, imported and loaded by
# itself) against handset.exe and the real library, also in the VM, and the
# loader's errors.
wine_suite(PascalHost handset/handset_tests.exe
  VM "PascalHost.ThePascalSampleDrivesHandsetExeThroughTheRealLibrary" COST 25)

# Authenticode: copies of both builds' shipped files and setup programs
# signed with a certificate made for the test, checked against its root (the
# uninstaller from an installation into a scratch folder).
set(signing_env ${WINE_ENV})
list(FILTER signing_env EXCLUDE REGEX "^WINEDLLOVERRIDES=")
list(APPEND signing_env "WINEDLLOVERRIDES=mscoree,mshtml=\\;winemenubuilder.exe=d")
add_test(NAME signing
  COMMAND ${WINE_SESSION} run ${CMAKE_SOURCE_DIR}/tests/tools/signing_test.sh
          ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${SIGNING})
wine64_test(signing "${signing_env}")

# Every VM case names a case of its program, whichever way this run takes: a
# case renamed in its test file would otherwise drop out of the virtual
# machine's run unseen. Asked of the 64-bit programs (the same sources).
set(vm_cases)
foreach(suite IN LISTS wine_suites)
  get_property(cases GLOBAL PROPERTY wine_suite_${suite}_VM)
  get_property(program GLOBAL PROPERTY wine_suite_${suite}_PROGRAM)
  if(cases)
    list(APPEND vm_cases "${CMAKE_BINARY_DIR}/win64/tests/${program}=${cases}")
  endif()
endforeach()
add_test(NAME wine_vm_case_names
  COMMAND ${WINE_SESSION} run ${CMAKE_SOURCE_DIR}/tools/check-vm-cases.sh ${vm_cases})
wine64_test(wine_vm_case_names)

# Every slot's prefix keeps its shell folders inside itself, after every
# 64-bit Wine test: none leads out of the prefix (to the machine's home
# folder).
get_property(wine64_tests DIRECTORY PROPERTY TESTS)
list(FILTER wine64_tests INCLUDE REGEX "^(wine_|signing$)")
list(FILTER wine64_tests EXCLUDE REGEX "^wine_session_")
_slot_prefixes(slot_prefixes ${CMAKE_BINARY_DIR}/wineprefix ${WINE_SLOTS})
add_test(NAME wine_prefix_shell_folders
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-prefix-folders.sh ${slot_prefixes})
set_tests_properties(wine_prefix_shell_folders PROPERTIES
  FIXTURES_REQUIRED wine DEPENDS "${wine64_tests}" ENVIRONMENT "${WINE_ENV}")

# --- The 32-bit side --------------------------------------------------------
if(NOT WIN32_TESTS)
  file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
    "32-bit Wine tests: none (turned off by TALVANE_WIN32=off)\n")
  _wine_resources(0)
  file(REMOVE ${CMAKE_BINARY_DIR}/win32-way.txt)
  return()
endif()


set(win32_runner ${CMAKE_SOURCE_DIR}/tools/win32-root.sh)
set(win32_tests_dir ${CMAKE_BINARY_DIR}/win32/tests)
# Wine's debugger is not started for a crashing program.
set(win32_overrides "mscoree,mshtml=\\;winedbg.exe=d")
set(win32_env "WINEDEBUG=-all;WINEDLLOVERRIDES=${win32_overrides};LANG=C.UTF-8")
if(win32_vm)
  # The virtual machine runs the same programs 1 to 9 times slower than the
  # host (software emulation of both cores): a window appears, a handset
  # becomes ready, a program ends later. The tests' waits and upper time
  # bounds are multiplied by this allowance (tests/win/win_helpers.h,
  # wintest::Allowed); on the host and in the chroot it is 1.
  string(APPEND win32_env ";TALVANE_TIME_FACTOR=4")
endif()

# The session: the root (made when missing), its Wine slots (each a display,
# wineserver and prefix of its own); in the virtual machine's way, the booted
# machine with the program folders on its own disk, and one slot: the
# emulation is the bottleneck there, and a second program beside the first
# would only stretch both. In the chroot the 32-bit side has as many slots as
# the 64-bit one.
if(win32_vm)
  set(win32_slots 1)
else()
  set(win32_slots ${WINE_SLOTS})
endif()
add_test(NAME win32_session_start COMMAND ${win32_runner} start ${CMAKE_BINARY_DIR})
add_test(NAME win32_session_stop COMMAND ${win32_runner} stop ${CMAKE_BINARY_DIR})
# Started first (the highest cost), so that the 32-bit lane begins as soon as
# the root and its images are ready, beside the 64-bit suites.
set_tests_properties(win32_session_start PROPERTIES FIXTURES_SETUP wine32 TIMEOUT 3000
  COST 100000)
set_tests_properties(win32_session_stop PROPERTIES FIXTURES_CLEANUP wine32)
set_tests_properties(win32_session_start win32_session_stop PROPERTIES
  ENVIRONMENT "${win32_env}")

# SMTP servers of their own, so that the two sides never read each other's
# mail; in the virtual machine's way they run in the VM, which reaches no
# network, the host's loopback included.
set(SMTP32_DIR ${CMAKE_BINARY_DIR}/smtp-servers32)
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
    FIXTURES_REQUIRED wine32 RESOURCE_GROUPS "wine32:1")
endif()

# Every shipped 32-bit file, the SDK's and the 32-bit test programs as the
# system maps them: each read-only section as in its file. A section read
# short (as from the VM's 9p share) shows here before anything crashes.
set(win32_images)
foreach(image dist/win32/configurador.exe dist/win32/atrasador.exe dist/win32/usbfone.dll
        dist/win32/libcrypto-3.dll dist/win32/libssl-3.dll dist/win32/talvane-setup.exe
        dist/sdk/handset/handset.exe)
  windows_path(image ${CMAKE_SOURCE_DIR}/${image})
  list(APPEND win32_images ${image})
endforeach()
foreach(image wintests.exe usbfone/usbfone_tests.exe)
  windows_path(image ${win32_tests_dir}/${image})
  list(APPEND win32_images ${image})
endforeach()
add_test(NAME win32_wine_ImageSections
  COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} wine ${win32_tests_dir}/section_check.exe
          ${win32_images})
set_tests_properties(win32_wine_ImageSections PROPERTIES
  FIXTURES_REQUIRED wine32 RESOURCE_GROUPS "wine32:1" ENVIRONMENT "${win32_env}")

# The suites of the table, 32-bit.
foreach(suite IN LISTS wine_suites)
  _wine_suite_test(32 ${suite})
endforeach()

include(cmake/kernel-handset-tests.cmake)

# Every slot's prefix keeps its shell folders inside itself, after every
# 32-bit test.
get_property(win32_tests DIRECTORY PROPERTY TESTS)
list(FILTER win32_tests INCLUDE REGEX "^win32_(wine_|smtp_servers_start)")
set(win32_prefixes)
if(NOT win32_vm)
  _slot_prefixes(win32_prefixes ${CMAKE_BINARY_DIR}/wineprefix32 ${win32_slots})
endif()
add_test(NAME win32_prefix_shell_folders
  COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/tools/check-prefix-folders.sh
          ${win32_prefixes})
set_tests_properties(win32_prefix_shell_folders PROPERTIES
  FIXTURES_REQUIRED wine32 RESOURCE_GROUPS "wine32:1" DEPENDS "${win32_tests}"
  ENVIRONMENT "${win32_env}")

get_property(all_tests DIRECTORY PROPERTY TESTS)
list(FILTER all_tests INCLUDE REGEX "^win32_wine_")
list(JOIN all_tests " " win32_test_names)
# Each slot of either side runs one test at a time: the 64-bit slots and the
# 32-bit ones side by side (in the virtual machine's way its one slot takes
# about a core of emulation while the Wine suites mostly wait).
_wine_resources(${win32_slots})
if(win32_vm)
  set(win32_way_text "a QEMU virtual machine under software emulation, each suite's VM cases")
else()
  set(win32_way_text "a chroot, every suite")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/win32-tests.txt
  "32-bit Wine tests in ${win32_way_text} (${win32_why}; ${win32_slots} slots; TALVANE_WIN32=off leaves them out): ${win32_test_names}\n")
