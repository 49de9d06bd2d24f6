# The handset library against a kernel HID device: kernel_handset (the
# handset on /dev/uhid, built natively and static in cmake/native.cmake) runs
# in the test VM's Linux, and the real usbfone.dll of each build finds it
# through Wine's own setupapi, hid.dll and winebus there. Included by the
# Windows sub-builds (the test program) and by the 32-bit tests' registration
# (the tests, in the virtual machine's way only: no other kernel here gives
# /dev/uhid).
if(WIN32)
  # No substitute DLL beside it: a folder of its own.
  add_executable(kernel_handset_tests tests/win/win_helpers.cpp
                 tests/win/kernel_handset/kernel_handset_test.cpp)
  target_include_directories(kernel_handset_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(kernel_handset_tests PRIVATE settings companion gtest shlwapi hid gdi32
                        user32)
  target_compile_options(kernel_handset_tests PRIVATE ${PROJECT_WARNINGS})
  set_target_properties(kernel_handset_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${WIN_TEST_DIR}/kernel_handset)
  add_dependencies(kernel_handset_tests usbfone)
  return()
endif()

if(NOT win32_vm)
  return()
endif()
# Both builds in the VM's Wine (win64 prefix with WOW64): the 32-bit library
# as users get it, and its 64-bit twin.
foreach(arch win32 win64)
  if(arch STREQUAL "win32")
    set(name win32_wine_KernelHandset)
  else()
    set(name win32_wine_KernelHandset64)
  endif()
  string(REPLACE "/" "\\" dist "Z:${CMAKE_SOURCE_DIR}/dist/${arch}")
  add_test(NAME ${name}
    COMMAND ${win32_runner} run ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/tests/kernel_handset/run-with-handset.sh ${KERNEL_HANDSET}
            wine ${CMAKE_BINARY_DIR}/${arch}/tests/kernel_handset/kernel_handset_tests.exe
            ${dist})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine32
    RESOURCE_GROUPS "wine32:1"
    ENVIRONMENT "${win32_env}")
endforeach()
