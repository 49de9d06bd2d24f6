# The host SDK of usbfone.dll in dist/sdk: the header, import libraries for
# MinGW (usbfone.dll.a) and for Microsoft's linker (usbfone.lib), and a sample
# host built against them. The 32-bit sub-build makes dist/sdk itself, the
# 64-bit one the twins in dist/sdk/x64. Natively: the checks of both's files
# (their tests under Wine: cmake/wine-tests.cmake).
if(WIN32)
  get_filename_component(SDK_DIR ${DIST_DIR}/../sdk ABSOLUTE)
  find_program(MINGW_DLLTOOL ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
  find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(sdk_lib_dir ${SDK_DIR})
    # A 32-bit host calls _Name@bytes (stdcall); the library exports Name.
    # The import libraries map one to the other: the .def for them names
    # each export decorated, and -k (kill-at) imports it undecorated.
    set(sdk_def ${CMAKE_BINARY_DIR}/usbfone_sdk.def)
    file(STRINGS ${USBFONE_DEF} def_lines)
    set(def_text "")
    foreach(line IN LISTS def_lines)
      string(REGEX REPLACE "^( *)[A-Za-z]+ = ([A-Za-z]+@[0-9]+ @[0-9]+)$" "\\1\\2" line "${line}")
      string(APPEND def_text "${line}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${sdk_def} CONTENT "${def_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${USBFONE_DEF})
    set(mingw_dlltool_args -k)
    set(llvm_dlltool_args -m i386 -k)
    set(lld_machine x86)
  else()
    set(sdk_lib_dir ${SDK_DIR}/x64)
    set(sdk_def ${USBFONE_DEF})
    set(mingw_dlltool_args)
    set(llvm_dlltool_args -m i386:x86-64)
    set(lld_machine x64)
  endif()

  set(sdk_mingw_lib ${sdk_lib_dir}/usbfone.dll.a)
  set(sdk_msvc_lib ${sdk_lib_dir}/usbfone.lib)
  add_custom_command(OUTPUT ${sdk_mingw_lib} ${sdk_msvc_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sdk_lib_dir}
    COMMAND ${MINGW_DLLTOOL} ${mingw_dlltool_args} -d ${sdk_def} -D usbfone.dll
            -l ${sdk_mingw_lib}
    COMMAND ${LLVM_DLLTOOL} ${llvm_dlltool_args} -d ${sdk_def} -D usbfone.dll
            -l ${sdk_msvc_lib}
    DEPENDS ${sdk_def}
    COMMENT "usbfone import libraries in ${sdk_lib_dir}")
  set(sdk_files ${sdk_mingw_lib} ${sdk_msvc_lib})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    foreach(file usbfone.h sample/usbfone_sample.c)
      add_custom_command(OUTPUT ${SDK_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sdk/${file} ${SDK_DIR}/${file}
        DEPENDS ${CMAKE_SOURCE_DIR}/sdk/${file})
      list(APPEND sdk_files ${SDK_DIR}/${file})
    endforeach()
  endif()
  add_custom_target(usbfone_sdk ALL DEPENDS ${sdk_files})

  # The header against the library's definitions (compiled, never linked).
  add_library(usbfone_header_check OBJECT tests/win/sdk/header_check.cpp)
  target_compile_options(usbfone_header_check PRIVATE ${PROJECT_WARNINGS})
  target_include_directories(usbfone_header_check PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(usbfone_header_check PRIVATE portable)

  # The sample host, as a host developer builds it with MinGW: against the
  # header and the import library only.
  add_library(usbfone_sample_objects OBJECT sdk/sample/usbfone_sample.c)
  target_include_directories(usbfone_sample_objects PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
  target_compile_options(usbfone_sample_objects PRIVATE ${PROJECT_WARNINGS})
  add_executable(usbfone_sample WIN32 $<TARGET_OBJECTS:usbfone_sample_objects>)
  target_link_libraries(usbfone_sample PRIVATE ${sdk_mingw_lib} gdi32 shell32 user32)
  set_target_properties(usbfone_sample PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${sdk_lib_dir}/sample)
  sign_when_linked(usbfone_sample)
  add_dependencies(usbfone_sample usbfone_sdk)

  # The Delphi / Free Pascal units and the sample host in Pascal, built by
  # Debian's Free Pascal against the unit as a host developer builds it
  # (tools/build-fpc.sh: the Windows RTLs from Debian's source, cached).
  # dist/sdk/pascal holds the sources and the 32-bit sample,
  # dist/sdk/x64/pascal the 64-bit one; the test programs' folder a sample
  # that loads the library itself (UsbfoneDyn), not shipped.
  set(pascal_sources Usbfone.pas UsbfoneDyn.pas UsbfoneSample.dpr)
  list(TRANSFORM pascal_sources PREPEND ${CMAKE_SOURCE_DIR}/sdk/pascal/)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(fpc_target i386-win32)
  else()
    set(fpc_target x86_64-win64)
  endif()
  set(build_fpc ${CMAKE_SOURCE_DIR}/tools/build-fpc.sh)
  set(pascal_sample ${sdk_lib_dir}/pascal/UsbfoneSample.exe)
  set(pascal_dynamic_sample ${WIN_TEST_DIR}/handset/UsbfoneSampleDyn.exe)  # with the tests
  set(sign_pascal)
  if(SIGN_COMMAND)
    set(sign_pascal COMMAND ${SIGN_COMMAND} ${pascal_sample})
  endif()
  add_custom_command(OUTPUT ${pascal_sample}
    COMMAND ${build_fpc} ${fpc_target} ${pascal_sample} ${CMAKE_SOURCE_DIR}/sdk/pascal/UsbfoneSample.dpr
    ${sign_pascal}
    DEPENDS ${pascal_sources} ${build_fpc} ${SIGN_STAMP}
    COMMENT "Pascal sample host ${pascal_sample} (Free Pascal, ${fpc_target})")
  set(pascal_outputs ${pascal_sample})
  if(BUILD_WINDOWS_TESTS)
    add_custom_command(OUTPUT ${pascal_dynamic_sample}
      COMMAND ${build_fpc} ${fpc_target} ${pascal_dynamic_sample}
              ${CMAKE_SOURCE_DIR}/sdk/pascal/UsbfoneSample.dpr -dUSBFONE_DYNAMIC
      DEPENDS ${pascal_sources} ${build_fpc}
      COMMENT "Pascal sample host loading the library itself (${fpc_target})")
    list(APPEND pascal_outputs ${pascal_dynamic_sample})
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    foreach(file ${pascal_sources})
      get_filename_component(name ${file} NAME)
      add_custom_command(OUTPUT ${SDK_DIR}/pascal/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${SDK_DIR}/pascal/${name}
        DEPENDS ${file})
      list(APPEND pascal_outputs ${SDK_DIR}/pascal/${name})
    endforeach()
  endif()
  add_custom_target(usbfone_pascal ALL DEPENDS ${pascal_outputs})

  # The virtual handset: a window that stands in for the USB handset of a
  # host run with USBFONE_HANDSET=virtual.
  add_executable(handset WIN32 handset/handset_win.cpp handset/pipe_server_win.cpp handset/handset.rc)
  set_source_files_properties(handset/handset.rc
    PROPERTIES OBJECT_DEPENDS "${version_rc_deps};${APP_ICON}")
  add_dependencies(handset app_icon)
  target_link_libraries(handset PRIVATE portable winwindow gdi32 user32 shell32 ${XP_RUNTIME})
  target_compile_options(handset PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(handset PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${sdk_lib_dir}/handset)
  sign_when_linked(handset)

  # The same object linked the way Microsoft's linker links, against
  # usbfone.lib: lld-link, no C runtime (a minimal entry calls WinMain), the
  # system's import libraries taken from MinGW.
  add_library(usbfone_sample_entry OBJECT tests/win/sdk/nocrt_entry.c)
  target_compile_options(usbfone_sample_entry PRIVATE ${PROJECT_WARNINGS})
  set(msvc_sample ${CMAKE_BINARY_DIR}/sdk-msvc/usbfone_sample.exe)
  set(mingw_libs ${CMAKE_FIND_ROOT_PATH}/lib)
  set(lld_flags /nologo /machine:${lld_machine} /subsystem:windows /nodefaultlib
      /entry:SampleEntry)
  if(lld_machine STREQUAL "x86")
    list(APPEND lld_flags /safeseh:no)  # MinGW's objects carry no SEH tables
  endif()
  add_custom_command(OUTPUT ${msvc_sample}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/sdk-msvc
    COMMAND ${LLD_LINK} ${lld_flags} /out:${msvc_sample}
            $<TARGET_OBJECTS:usbfone_sample_entry> $<TARGET_OBJECTS:usbfone_sample_objects>
            ${sdk_msvc_lib} ${mingw_libs}/libkernel32.a ${mingw_libs}/libuser32.a
            ${mingw_libs}/libgdi32.a ${mingw_libs}/libshell32.a
    DEPENDS usbfone_sample_entry usbfone_sample_objects ${sdk_msvc_lib}
            $<TARGET_OBJECTS:usbfone_sample_entry> $<TARGET_OBJECTS:usbfone_sample_objects>
    COMMAND_EXPAND_LISTS
    COMMENT "Sample host linked by lld-link against usbfone.lib")
  add_custom_target(usbfone_sample_msvc ALL DEPENDS ${msvc_sample})

  if(BUILD_WINDOWS_TESTS)
    add_executable(sdk_tests tests/win/win_helpers.cpp tests/win/sdk/sample_host_test.cpp)
    target_link_libraries(sdk_tests PRIVATE settings companion gtest shlwapi)
    target_compile_options(sdk_tests PRIVATE ${PROJECT_WARNINGS})
    set_target_properties(sdk_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR})
    add_dependencies(sdk_tests usbfone_sample usbfone_sample_msvc usbfone sim_hid sim_setupapi)
    # The virtual handset's tests run the real library with no substitute
    # DLL anywhere near: a folder of their own.
    add_executable(handset_tests tests/win/win_helpers.cpp tests/win/sdk/handset_test.cpp)
    target_link_libraries(handset_tests PRIVATE settings companion gtest shlwapi)
    target_compile_options(handset_tests PRIVATE ${PROJECT_WARNINGS})
    set_target_properties(handset_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR}/handset)
    add_dependencies(handset_tests handset usbfone_sample usbfone_pascal usbfone)
    # A usbfone.dll lacking an export, for the Pascal loader's error.
    add_library(usbfone_partial SHARED tests/win/sdk/usbfone_partial.c)
    target_compile_options(usbfone_partial PRIVATE ${PROJECT_WARNINGS})
    target_link_options(usbfone_partial PRIVATE -Wl,--kill-at)
    set_target_properties(usbfone_partial PROPERTIES PREFIX "" OUTPUT_NAME usbfone
      RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR}/handset/partial
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/usbfone-partial)
    add_dependencies(handset_tests usbfone_partial)
  endif()
else()
  # Both links of the 32-bit sample, and the Pascal sample, import
  # usbfone.dll by the plain names (only the build can make them; nothing
  # 32-bit runs here).
  add_test(NAME win32_sdk_sample_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-sdk-imports.sh i686-w64-mingw32-objdump
            ${CMAKE_SOURCE_DIR}/dist/sdk/sample/usbfone_sample.exe
            ${CMAKE_BINARY_DIR}/win32/sdk-msvc/usbfone_sample.exe
            ${CMAKE_SOURCE_DIR}/dist/sdk/pascal/UsbfoneSample.exe)
  add_test(NAME win64_sdk_sample_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-sdk-imports.sh x86_64-w64-mingw32-objdump
            ${CMAKE_SOURCE_DIR}/dist/sdk/x64/sample/usbfone_sample.exe
            ${CMAKE_BINARY_DIR}/win64/sdk-msvc/usbfone_sample.exe
            ${CMAKE_SOURCE_DIR}/dist/sdk/x64/pascal/UsbfoneSample.exe)
  # The virtual handset: both builds import system DLLs only.
  add_test(NAME win32_handset_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh i686-w64-mingw32-objdump
            ${CMAKE_SOURCE_DIR}/dist/sdk/handset)
  add_test(NAME win64_handset_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh x86_64-w64-mingw32-objdump
            ${CMAKE_SOURCE_DIR}/dist/sdk/x64/handset)
endif()
