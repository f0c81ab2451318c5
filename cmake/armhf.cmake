# The 32-bit ARM build (preset "armhf"): Debian's cross compiler and the armhf Android platform
# packages installed beside the host's (multiarch), so off_t and long have 4 bytes as on a
# 32-bit Android userspace. The programs run under qemu-arm with the multiarch armhf C library
# (/lib/ld-linux-armhf.so.3): with the cross compiler's own library as the loader's prefix
# (QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf) every program that starts a thread crashes.
# scripts/install-device-deps.sh installs what this needs; make test-device drives it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# The multiarch folders: /usr/lib/arm-linux-gnueabihf and its android/ for the platform.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# libbacktrace (under libutils) needs 7z.so, which only the armhf p7zip-full package has; it is
# unpacked into ZU_ARMHF_7Z_DIR rather than installed. The host's /usr/lib/p7zip/7z.so, named
# by libbacktrace's own search path, is the host's and must not be the one found.
set(ZU_ARMHF_7Z_DIR "" CACHE PATH "Folder of the armhf 7z.so")
if(ZU_ARMHF_7Z_DIR)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ZU_ARMHF_7Z_DIR}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ZU_ARMHF_7Z_DIR}")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -E LD_LIBRARY_PATH=${ZU_ARMHF_7Z_DIR})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
endif()
