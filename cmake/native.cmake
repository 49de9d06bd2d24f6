# Native build: unit tests of the portable pieces, the two Windows sub-builds,
# and the registration of every test (native, Wine and binary checks).
enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_DIR} googletest EXCLUDE_FROM_ALL)

add_executable(unit_tests
  tests/native/fixture_dir.cpp
  tests/native/store_values_test.cpp
  tests/native/companion_test.cpp
  tests/native/delay_test.cpp
  tests/configurador/mail/smtp_test.cpp
  tests/configurador/disk/disk_usage_test.cpp
  tests/native/usbfone_events_test.cpp
  tests/native/usbfone_worker_test.cpp
  tests/native/usbfone_tx_ring_test.cpp
  tests/native/utils_test.cpp
  tests/native/usbfone_lcd_test.cpp
  tests/native/usbfone_pipe_test.cpp
  tests/native/handset_model_test.cpp
  tests/native/kernel_handset_test.cpp handset/uhid_handset.cpp
  tests/native/jet_index_test.cpp
  tests/native/jet_read_test.cpp
  tests/native/jet_write_test.cpp
  tests/native/jet_make_test.cpp
  tests/native/jet_checker.cpp
  tests/native/jet_checker_test.cpp
  tests/configurador/telefones/dataset_test.cpp
  tests/configurador/telefones/file_retry_test.cpp
  tests/native/app_icon_test.cpp icon/app_icon.cpp
  tests/native/section_compare_test.cpp tests/image/section_compare.cpp
  tests/native/tick_carry_test.cpp)
target_link_libraries(unit_tests PRIVATE portable gtest_main)
target_compile_options(unit_tests PRIVATE ${PROJECT_WARNINGS})
# Database files written by Access (the test fixtures beside the clone), read
# by the Access file layer's tests and made into telephone databases by the
# settings window's tests and the demo. Without them those tests fail at once
# with one line naming the folder (tools/need-fixtures.sh), not with the
# layer's errors on a missing file.
cmake_path(ABSOLUTE_PATH CMAKE_SOURCE_DIR NORMALIZE OUTPUT_VARIABLE source_dir)
cmake_path(GET source_dir PARENT_PATH beside_clone)
set(JET_FIXTURE_DIR ${beside_clone}/shared/fixtures/mdb CACHE PATH "Access test files")
set(NEED_FIXTURES ${CMAKE_SOURCE_DIR}/tools/need-fixtures.sh ${JET_FIXTURE_DIR})
if(NOT IS_DIRECTORY ${JET_FIXTURE_DIR})
  message(WARNING "test fixtures folder missing: ${JET_FIXTURE_DIR}\n"
    "The Access files there (../shared/fixtures/mdb beside the clone, or the folder given "
    "with -DJET_FIXTURE_DIR=<folder>) are needed by the Access file tests (unit_access_files, "
    "fuzz_jet_file), the settings window's and the telephones page's tests under Wine "
    "(wine_Configurador, wine_Telefones, telefones_mdb_export) and by tools/demo.sh for its "
    "telephone database. Those tests fail, each with one line naming the folder, until it is "
    "there.")
endif()
set_source_files_properties(tests/native/fixture_dir.cpp PROPERTIES
  COMPILE_DEFINITIONS "JET_FIXTURE_DIR=\"${JET_FIXTURE_DIR}\"")
set(access_file_suites "Jet*:DatasetTest.*")
add_test(NAME unit COMMAND unit_tests --gtest_filter=-${access_file_suites})
add_test(NAME unit_access_files
  COMMAND ${NEED_FIXTURES} "the Access file tests" $<TARGET_FILE:unit_tests>
          --gtest_filter=${access_file_suites})

# The handset as a kernel HID device, for the 32-bit test VM's Linux: built
# static with the system's g++ (no sanitizers), so it runs on the VM's own
# Debian without anything of this machine.
find_program(STATIC_CXX g++ REQUIRED)
set(kernel_handset_sources handset/kernel_handset_main.cpp handset/uhid_handset.cpp
    handset/handset_model.cpp)
list(TRANSFORM kernel_handset_sources PREPEND ${CMAKE_SOURCE_DIR}/)
set(KERNEL_HANDSET ${CMAKE_BINARY_DIR}/kernel_handset)
add_custom_command(OUTPUT ${KERNEL_HANDSET}
  COMMAND ${STATIC_CXX} -std=c++20 -O2 -static ${PROJECT_WARNINGS} -I${CMAKE_SOURCE_DIR}
          ${kernel_handset_sources} -o ${KERNEL_HANDSET}
  DEPENDS ${kernel_handset_sources} ${CMAKE_SOURCE_DIR}/handset/uhid_handset.h
          ${CMAKE_SOURCE_DIR}/handset/handset_model.h
  COMMENT "Static kernel handset ${KERNEL_HANDSET}")
add_custom_target(kernel_handset_static ALL DEPENDS ${KERNEL_HANDSET})

# A tool, not a deliverable: makes a telephone database from a blank one.
add_executable(make_talvane_mdb tools/make_talvane_mdb.cpp)
target_link_libraries(make_talvane_mdb PRIVATE portable)
target_compile_options(make_talvane_mdb PRIVATE ${PROJECT_WARNINGS})

get_target_property(portable_sources portable SOURCES)
add_test(NAME portable_sources_without_windows_headers
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-portable.sh ${portable_sources}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# The settings program's subsystems: used through their headers only, and
# their files without "_win" in the name free of Windows headers.
add_test(NAME source_layout COMMAND ${CMAKE_SOURCE_DIR}/tools/check-layout.sh ${CMAKE_SOURCE_DIR})
# Every window, subclass and hook procedure runs its handlers inside the one
# guard, and every thread entry inside a thread guard; the check itself
# refuses planted unguarded thread entries.
add_test(NAME window_guard
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-window-guard.sh ${CMAKE_SOURCE_DIR})
add_test(NAME window_guard_planted
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/window_guard_test.sh
          ${CMAKE_SOURCE_DIR}/tools/check-window-guard.sh)

# The deb-src entries that tools/install-deps.sh derives from apt's own.
add_test(NAME deb_src_entries
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/deb_src_entries_test.sh
          ${CMAKE_SOURCE_DIR}/tools/deb-src-entries.sh)

# The SDK's Pascal units against its C header (names, ordinals, parameters,
# constants), and that check failing on copies with a disagreement planted.
find_program(PYTHON3 python3 REQUIRED)
add_test(NAME pascal_unit_matches_header
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tools/check-pascal-unit.py
          ${CMAKE_SOURCE_DIR}/sdk/usbfone.h ${CMAKE_SOURCE_DIR}/sdk/pascal/Usbfone.pas
          ${CMAKE_SOURCE_DIR}/sdk/pascal/UsbfoneDyn.pas ${CMAKE_SOURCE_DIR}/usbfone/handset_pipe.h)
add_test(NAME pascal_unit_check_catches_mismatches
  COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/check_pascal_unit_test.sh
          ${CMAKE_SOURCE_DIR}/tools/check-pascal-unit.py ${CMAKE_SOURCE_DIR})

# Short fuzzing runs of the parsers that take stored bytes.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A libFuzzer program over the given sources; the test that runs it
  # briefly is added by the caller.
  function(add_fuzzer name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endfunction()

  add_fuzzer(fuzz_flag tests/fuzz/flag_fuzz.cpp settings/store_values.cpp)
  add_test(NAME fuzz_flag COMMAND fuzz_flag -runs=300000 -seed=1)
  add_fuzzer(fuzz_smtp_reply tests/fuzz/smtp_reply_fuzz.cpp configurador/mail/smtp.cpp)
  add_test(NAME fuzz_smtp_reply COMMAND fuzz_smtp_reply -runs=300000 -seed=1 -max_len=20000)

  add_fuzzer(fuzz_usbfone_event tests/fuzz/usbfone_event_fuzz.cpp usbfone/events.cpp)
  add_test(NAME fuzz_usbfone_event
    COMMAND fuzz_usbfone_event -max_total_time=5 -seed=1 -max_len=512)
  add_fuzzer(fuzz_usbfone_lcd tests/fuzz/usbfone_lcd_fuzz.cpp
             usbfone/lcd_transfer.cpp usbfone/tx_ring.cpp)
  add_test(NAME fuzz_usbfone_lcd
    COMMAND fuzz_usbfone_lcd -max_total_time=5 -seed=1 -max_len=256)
  # The virtual handset's pipe messages, both ends.
  add_fuzzer(fuzz_handset_pipe tests/fuzz/handset_pipe_fuzz.cpp
             usbfone/handset_pipe.cpp handset/handset_model.cpp)
  add_test(NAME fuzz_handset_pipe
    COMMAND fuzz_handset_pipe -max_total_time=5 -seed=1 -max_len=1024)

  add_fuzzer(fuzz_jet_index tests/fuzz/jet_index_fuzz.cpp jet/index.cpp jet/index_codes.cpp)
  add_test(NAME fuzz_jet_index
    COMMAND fuzz_jet_index -max_total_time=5 -seed=1 -max_len=4096)
  # Whole database files, seeded with the fixtures; what the run finds goes
  # to a temporary folder (inputs are whole files, megabytes a second).
  add_fuzzer(fuzz_jet_file tests/fuzz/jet_file_fuzz.cpp
             jet/file.cpp jet/properties.cpp jet/table_ops.cpp jet/database.cpp
             jet/check.cpp jet/index.cpp jet/index_codes.cpp)
  add_test(NAME fuzz_jet_file
    COMMAND ${NEED_FIXTURES} "fuzz_jet_file's seeds" sh -c "corpus=$(mktemp -d) && \"$0\" -max_total_time=5 -seed=1 -max_len=300000 \"$corpus\" \"$1\"; status=$?; rm -rf \"$corpus\"; exit $status"
            $<TARGET_FILE:fuzz_jet_file> ${JET_FIXTURE_DIR})
endif()

# A benchmark, not a test: built on request (see its header for the command).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(usbfone_lcd_bench EXCLUDE_FROM_ALL tests/bench/usbfone_lcd_bench.cpp)
  target_link_libraries(usbfone_lcd_bench PRIVATE portable benchmark::benchmark)
  target_compile_options(usbfone_lcd_bench PRIVATE ${PROJECT_WARNINGS})
  add_executable(jet_bench EXCLUDE_FROM_ALL tests/bench/jet_bench.cpp)
  target_link_libraries(jet_bench PRIVATE portable benchmark::benchmark)
  target_compile_definitions(jet_bench PRIVATE JET_FIXTURE_DIR="${JET_FIXTURE_DIR}")
  target_compile_options(jet_bench PRIVATE ${PROJECT_WARNINGS})
endif()

# Authenticode signing of the Windows files (tools/sign.sh) when the build is
# given a code-signing certificate in the environment: TALVANE_SIGN_PFX, or
# TALVANE_SIGN_CERT and TALVANE_SIGN_KEY (PEM), with TALVANE_SIGN_TIMESTAMP
# for a time-stamp server. Read at every configure and handed to both
# sub-builds; the password (TALVANE_SIGN_PASSWORD) is read from the
# environment when the files are signed and is never written to the build.
set(sign_args)
set(SIGNING unsigned)
foreach(name TALVANE_SIGN_PFX TALVANE_SIGN_CERT TALVANE_SIGN_KEY TALVANE_SIGN_TIMESTAMP)
  set(value "$ENV{${name}}")
  if(value AND NOT name STREQUAL "TALVANE_SIGN_TIMESTAMP")
    cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "$ENV{PWD}")  # the caller's folder
    set(SIGNING signed)
  endif()
  list(APPEND sign_args "-D${name}=${value}")
endforeach()
if(SIGNING STREQUAL "unsigned")
  message(NOTICE "No code-signing certificate (TALVANE_SIGN_PFX, or TALVANE_SIGN_CERT and "
    "TALVANE_SIGN_KEY): the Windows files are not signed.")
endif()

# The Windows programs: 32-bit deliverables and 64-bit twins, compiled
# through the same launcher (ccache) as the native build when it has one.
set(launcher_args)
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER)
    list(APPEND launcher_args "-DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER}")
  endif()
endforeach()
include(ExternalProject)
foreach(arch win32 win64)
  if(arch STREQUAL "win32")
    set(toolchain mingw-i686.cmake)
  else()
    set(toolchain mingw-x86_64.cmake)
  endif()
  ExternalProject_Add(${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${arch}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DDIST_DIR=${CMAKE_SOURCE_DIR}/dist/${arch}
      -DBUILD_WINDOWS_TESTS=ON
      ${launcher_args}
      ${sign_args}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endforeach()

add_test(NAME win32_imports_system_dlls_only
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh
          i686-w64-mingw32-objdump ${CMAKE_SOURCE_DIR}/dist/win32)
add_test(NAME win64_imports_system_dlls_only
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh
          x86_64-w64-mingw32-objdump ${CMAKE_SOURCE_DIR}/dist/win64)

# Windows XP SP3 starts every shipped 32-bit file: no import of a function
# its system DLLs lack (the 64-bit files need Vista or later).
add_test(NAME win32_imports_on_windows_xp
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-xp-imports.sh i686-w64-mingw32-objdump
          i686-w64-mingw32-gcc ${CMAKE_SOURCE_DIR}/dist/win32
          ${CMAKE_SOURCE_DIR}/dist/sdk/handset/handset.exe
          ${CMAKE_SOURCE_DIR}/dist/sdk/sample/usbfone_sample.exe
          ${CMAKE_SOURCE_DIR}/dist/sdk/pascal/UsbfoneSample.exe)

# The version resources of both builds' four files, and of the SDK's
# handset.exe, as binutils reads them.
foreach(arch win32 win64)
  if(arch STREQUAL "win32")
    set(windres i686-w64-mingw32-windres)
    set(sdk_dir ${CMAKE_SOURCE_DIR}/dist/sdk)
  else()
    set(windres x86_64-w64-mingw32-windres)
    set(sdk_dir ${CMAKE_SOURCE_DIR}/dist/sdk/x64)
  endif()
  add_test(NAME ${arch}_version_resources
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-version-info.sh ${windres}
            ${CMAKE_SOURCE_DIR}/dist/${arch} ${PROJECT_VERSION} ${TALVANE_COMPANY}
            ${TALVANE_PRODUCT})
  add_test(NAME ${arch}_handset_resources
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-version-info.sh ${windres}
            ${sdk_dir}/handset ${PROJECT_VERSION} ${TALVANE_COMPANY} ${TALVANE_PRODUCT}
            handset.exe)
endforeach()

# The export table of the shipped library and of its twin.
add_test(NAME win32_usbfone_exports
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exports.sh
          i686-w64-mingw32-objdump ${CMAKE_SOURCE_DIR}/dist/win32/usbfone.dll)
add_test(NAME win64_usbfone_exports
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exports.sh
          x86_64-w64-mingw32-objdump ${CMAKE_SOURCE_DIR}/dist/win64/usbfone.dll)

# The setup program's and the SDK's checks of the built files.
include(cmake/setup.cmake)
include(cmake/sdk.cmake)

# Every test of the Windows programs under Wine, 64-bit and 32-bit.
include(cmake/wine-tests.cmake)
