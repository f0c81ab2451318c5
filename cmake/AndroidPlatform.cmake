# Debian packages the real Android platform libraries (libutils, liblog, libcutils, libbase) with
# their headers under /usr/include/android and the libraries under the android/ multiarch folder.
# They are imported here as system libraries so their headers raise no warnings in our build.
set(ANDROID_PLATFORM_INCLUDE_DIR "/usr/include/android" CACHE PATH "Android platform headers")
set(ANDROID_PLATFORM_LIB_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android"
    CACHE PATH "Android platform libraries")

foreach(lib utils log cutils base)
  find_library(ANDROID_LIB_${lib} NAMES ${lib} PATHS ${ANDROID_PLATFORM_LIB_DIR} NO_DEFAULT_PATH)
  if(NOT ANDROID_LIB_${lib})
    message(FATAL_ERROR "lib${lib} not found in ${ANDROID_PLATFORM_LIB_DIR}: "
                        "install android-lib${lib}-dev")
  endif()
  add_library(android::${lib} SHARED IMPORTED GLOBAL)
  set_target_properties(android::${lib} PROPERTIES
    IMPORTED_LOCATION ${ANDROID_LIB_${lib}}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ANDROID_PLATFORM_INCLUDE_DIR}
    INTERFACE_INCLUDE_DIRECTORIES ${ANDROID_PLATFORM_INCLUDE_DIR})
endforeach()
