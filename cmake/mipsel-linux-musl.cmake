# 32-bit MIPS little-endian, soft float, against musl: the device's C library, for tests only
# (the sizes come from the gcc mipsel build). zig's cc and c++ (musl and libc++ inside) through
# the wrappers scripts/musl-deps writes, with a sysroot that it fills: musl's own libc.so
# (the loader under qemu) and the dependencies built from Debian's sources.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
if(DEFINED ENV{TQ_MUSL_ROOT})
  set(TQ_MUSL_ROOT "$ENV{TQ_MUSL_ROOT}")
else()
  set(TQ_MUSL_ROOT "$ENV{HOME}/.cache/tq-musl/mipsel-sf")
endif()
if(NOT EXISTS "${TQ_MUSL_ROOT}/bin/cc")
  message(FATAL_ERROR "No musl toolchain in ${TQ_MUSL_ROOT}: run scripts/musl-deps")
endif()
set(CMAKE_C_COMPILER "${TQ_MUSL_ROOT}/bin/cc")
set(CMAKE_CXX_COMPILER "${TQ_MUSL_ROOT}/bin/c++")
set(CMAKE_AR "${TQ_MUSL_ROOT}/bin/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${TQ_MUSL_ROOT}/bin/ranlib" CACHE FILEPATH "")
set(CMAKE_SYSROOT_LINK "")
set(CMAKE_FIND_ROOT_PATH "${TQ_MUSL_ROOT}/sysroot")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TQ_MUSL_ROOT}/sysroot/usr/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TQ_MUSL_ROOT}/sysroot")
# zig's executables ask for a 16 MiB stack, so musl would start threads with 8 MiB; the
# device's musl gives threads that were not given a size 128 KiB.
# clang writes the personality and LSDA pointers of MIPS unwind tables as absolute words,
# which GNU ld turns into relative ones and lld does not: those few words become text
# relocations, which musl's loader applies (it maps such an object writable).
# zig's stand-in libc.so for linking lacks musl's 64-bit time names of 32-bit targets
# (__time64, __stat_time64, ...): programs and libraries link the real one.
set(tq_musl_link "-L${TQ_MUSL_ROOT}/sysroot/usr/lib -Wl,-z,notext ${TQ_MUSL_ROOT}/sysroot/lib/libc.so")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,stack-size=131072 ${tq_musl_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${tq_musl_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${tq_musl_link}")
# The sysroot's headers as a system folder, where a Debian build finds /usr/include.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${TQ_MUSL_ROOT}/sysroot/usr/include")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${TQ_MUSL_ROOT}/sysroot/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/zig/atomic_ref.hpp")
# The nftables installer only where its library could be built (scripts/musl-deps).
if(NOT EXISTS "${TQ_MUSL_ROOT}/sysroot/usr/lib/pkgconfig/libnftables.pc")
  set(TQ_ACCESSCTL_NFTABLES OFF CACHE BOOL "libaccessctl: the nftables installer (fw4)")
endif()
# Ending blocked clients' connections needs libmnl, likewise.
if(NOT EXISTS "${TQ_MUSL_ROOT}/sysroot/usr/lib/pkgconfig/libmnl.pc")
  set(TQ_ACCESSCTL_CONNTRACK OFF CACHE BOOL "libaccessctl: end blocked clients' connections")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-mipsel-static -L "${TQ_MUSL_ROOT}/sysroot" -E TQ_EMULATED=qemu-user -E TQ_LIBC=musl)
