# The one-lock rule checked by the compiler: clang's -Wthread-safety -Werror over every source
# of the service (service/, store/, capture/, collect/), syntax only, with the service's own
# include paths and definitions, as the CTest test thread_safety (label "build"). The test
# thread_safety_detects_unguarded_read runs the same check on a planted read of a field that
# mLock guards, made without it, and passes only when clang names it.

set(target zudiagnoseservice_objects)
set(ZU_THREAD_SAFETY_FLAGS ${CMAKE_BINARY_DIR}/thread-safety-flags.rsp)
set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
file(GENERATE OUTPUT ${ZU_THREAD_SAFETY_FLAGS} CONTENT
"-std=c++17
$<$<BOOL:${includes}>:-I$<JOIN:${includes},\n-I>>
$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},\n-D>>
")

get_target_property(sources ${target} SOURCES)
set(service_sources "")
foreach(source ${sources})
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  if(relative MATCHES "^(service|store|capture|collect)/.*\\.cpp$")
    list(APPEND service_sources ${source})
  endif()
endforeach()

set(check ${PROJECT_SOURCE_DIR}/scripts/check-thread-safety.sh)
add_test(NAME thread_safety COMMAND ${check} ${ZU_THREAD_SAFETY_FLAGS} ${service_sources})
add_test(NAME thread_safety_detects_unguarded_read
         COMMAND ${check} ${ZU_THREAD_SAFETY_FLAGS}
                 ${PROJECT_SOURCE_DIR}/tests/threadsafety/PlantedUnguardedRead.cpp)
set_tests_properties(thread_safety thread_safety_detects_unguarded_read
                     PROPERTIES LABELS build TIMEOUT 120)
set_tests_properties(thread_safety_detects_unguarded_read PROPERTIES PASS_REGULAR_EXPRESSION
  "reading variable 'mDiagLogTimes' requires holding mutex 'mLock'")
