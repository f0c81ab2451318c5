# The checks that keep the device build (Android.bp) in step with this one, as CTest tests of
# label "build": bpfmt leaves Android.bp unchanged, Android.bp names exactly the sources CMake
# builds into the device flavours, and the service code includes no host-only header. Each
# check also runs once on a broken input, so it is seen to fail.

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
add_test(NAME service_includes COMMAND ${scripts}/check-service-includes.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(android_bp_format android_bp_format_detects_change android_bp_sources
                     android_bp_sources_detects_drift service_includes
                     PROPERTIES LABELS build TIMEOUT 60)
set_tests_properties(android_bp_format_detects_change PROPERTIES
                     PASS_REGULAR_EXPRESSION "is not as bpfmt writes it")
set_tests_properties(android_bp_sources_detects_drift PROPERTIES PASS_REGULAR_EXPRESSION
  "libzudiagnoseservice: CMake builds service/Drifted.cpp for the device, Android.bp does not")
