# The checks that keep the device build (Android.bp) in step with this one, as CTest tests of
# label "build": bpfmt leaves Android.bp unchanged, Android.bp names exactly the sources CMake
# builds into the device flavours, the service code includes no host-only header, and every C++
# file is as clang-format writes it. Each check also runs once on a broken input, so it is seen
# to fail.

# "MODULE PATH" for every source of the device flavours: the module as Android.bp calls it,
# the path relative to the source folder. Read once every target is declared.
function(zu_device_sources out module)
  set(lines "${${out}}")
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND lines "${module} ${source}\n")
    endforeach()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(device_sources "")
zu_device_sources(device_sources libzudiagnoseservice zudiagnoseservice_objects
                  zuenvironment_device zubeneath)
zu_device_sources(device_sources zudiagnosed zudiagnosed_on_device)
zu_device_sources(device_sources libzudiagnoseimage zuimage)
zu_device_sources(device_sources zudiagnose zudiagnose_on_device zudiagnose_device_commands zucli
                  zuenvironment_device)
set(ZU_DEVICE_SOURCES ${CMAKE_BINARY_DIR}/device-sources.txt)
file(GENERATE OUTPUT ${ZU_DEVICE_SOURCES} CONTENT "${device_sources}")
# The same with one source that Android.bp lacks: the check must name it.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/device-sources-drifted.txt
     CONTENT "${device_sources}libzudiagnoseservice service/Drifted.cpp\n")

# Android.bp with one line indented as bpfmt would not.
file(READ ${PROJECT_SOURCE_DIR}/Android.bp android_bp)
string(REPLACE "\n    name: \"libzudiagnoseservice\"" "\n  name: \"libzudiagnoseservice\""
       misformatted_bp "${android_bp}")
file(WRITE ${CMAKE_BINARY_DIR}/misformatted/Android.bp "${misformatted_bp}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Android.bp)

set(scripts ${PROJECT_SOURCE_DIR}/scripts)
add_test(NAME android_bp_format COMMAND ${scripts}/check-bpfmt.sh ${PROJECT_SOURCE_DIR}/Android.bp)
add_test(NAME android_bp_format_detects_change
         COMMAND ${scripts}/check-bpfmt.sh ${CMAKE_BINARY_DIR}/misformatted/Android.bp)
add_test(NAME android_bp_sources
         COMMAND ${scripts}/check-android-bp-sources.sh ${PROJECT_SOURCE_DIR} ${ZU_DEVICE_SOURCES})
add_test(NAME android_bp_sources_detects_drift
         COMMAND ${scripts}/check-android-bp-sources.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/device-sources-drifted.txt)
# Every C++ file as clang-format writes it (.clang-format), and a drifted one that must be named.
file(WRITE ${CMAKE_BINARY_DIR}/misformatted/Drifted.cpp "int  main( ){return 0;}\n")
add_test(NAME clang_format COMMAND ${scripts}/check-clang-format.sh ${PROJECT_SOURCE_DIR})
add_test(NAME clang_format_detects_drift
         COMMAND ${scripts}/check-clang-format.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/misformatted/Drifted.cpp)
# The version Android.bp's genrule writes into the tool's Version.h is the project's.
add_test(NAME android_bp_version COMMAND grep -q "s/@PROJECT_VERSION@/${PROJECT_VERSION}/"
                                         ${PROJECT_SOURCE_DIR}/Android.bp)
set_tests_properties(android_bp_version PROPERTIES LABELS build TIMEOUT 60)
add_test(NAME service_includes COMMAND ${scripts}/check-service-includes.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(android_bp_format android_bp_format_detects_change android_bp_sources
                     android_bp_sources_detects_drift service_includes clang_format
                     clang_format_detects_drift PROPERTIES LABELS build TIMEOUT 60)
set_tests_properties(clang_format_detects_drift PROPERTIES PASS_REGULAR_EXPRESSION
  "misformatted/Drifted.cpp is not as clang-format writes it")

# The device modules against AOSP's real libbinder headers (clang, with no stand-in binder header
# on the path), and a planted source that only the stand-in accepts. The device's own headers
# that Debian lacks (the maker's libraries, bionic's property header, libbase's WaitForProperty)
# come from platform/include through a folder of links that leaves its binder/ out. Once, in the
# plain build: the sanitizer builds compile the same sources.
if(NOT ZU_SANITIZE)
  set(device_include ${CMAKE_BINARY_DIR}/device-include)
  file(MAKE_DIRECTORY ${device_include})
  foreach(dir android-base sys zudiagnose zuf)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/platform/include/${dir} ${device_include}/${dir}
         SYMBOLIC)
  endforeach()
  # And the tool's Version.h, which Android.bp's genrule makes as CMake does.
  file(CREATE_LINK ${CMAKE_BINARY_DIR}/tools/cli/generated/Version.h ${device_include}/Version.h
       SYMBOLIC)
  set(real_headers_check ${scripts}/check-real-binder-headers.sh ${PROJECT_SOURCE_DIR}
      ${device_include})
  add_test(NAME real_binder_headers
           COMMAND ${real_headers_check} libzudiagnoseimage libzudiagnoseservice zudiagnosed zudiagnose)
  add_test(NAME real_binder_headers_detect_mismatch
           COMMAND ${real_headers_check} -- tests/build/PlantedBinderMismatch.cpp)
  # Label "slow" too: compiling every device source again takes tens of seconds, so the quick
  # default run leaves it to make test's slow run.
  set_tests_properties(real_binder_headers real_binder_headers_detect_mismatch
                       PROPERTIES LABELS "build;slow" TIMEOUT 120 ENVIRONMENT JOBS=2)
  set_tests_properties(real_binder_headers_detect_mismatch PROPERTIES PASS_REGULAR_EXPRESSION
    "no member named 'setCallTimeout'.*PlantedBinderMismatch.cpp fails against the real headers")
endif()
set_tests_properties(android_bp_format_detects_change PROPERTIES
                     PASS_REGULAR_EXPRESSION "is not as bpfmt writes it")
set_tests_properties(android_bp_sources_detects_drift PROPERTIES PASS_REGULAR_EXPRESSION
  "libzudiagnoseservice: CMake builds service/Drifted.cpp for the device, Android.bp does not")
