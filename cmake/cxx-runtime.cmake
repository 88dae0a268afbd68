# The C++ runtime of the shipped pieces. No default OpenWrt image carries libstdc++, and
# its package (libstdcpp) costs several times the pieces themselves for the few dozen
# functions they call (scripts/size measures both ways). So, by default, those parts of the
# static runtime are linked into libtqutil and exported from there: one copy and one
# exception runtime for the process, plug-ins (C) unaffected. The other pieces link no
# runtime of their own (-nodefaultlibs), and a shared library must resolve every symbol when
# it is linked (-z defs): a runtime function missing from cmake/cxx-runtime.list fails the
# build instead of bringing a second runtime. libgcc_s (the unwinder) stays shared: every
# image has it. Sanitizer and fuzzing builds keep the shared runtime, which their own
# runtimes need, and so does a toolchain whose standard library is not GCC's (the list
# names libstdc++'s symbols).
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(__GLIBCXX__ cstddef TQ_HAVE_LIBSTDCXX)
if(TQ_SANITIZE OR TQ_FUZZ OR NOT TQ_HAVE_LIBSTDCXX)
  set(tq_runtime_default shared)
else()
  set(tq_runtime_default tqutil)
endif()
set(TQ_CXX_RUNTIME ${tq_runtime_default} CACHE STRING
    "C++ runtime of the shipped pieces: tqutil (linked into libtqutil) or shared (libstdc++.so.6)")
set_property(CACHE TQ_CXX_RUNTIME PROPERTY STRINGS tqutil shared)
if(TQ_CXX_RUNTIME STREQUAL "tqutil" AND NOT TQ_HAVE_LIBSTDCXX)
  message(FATAL_ERROR "TQ_CXX_RUNTIME=tqutil needs GCC's libstdc++")
endif()

# The library that carries the runtime: its parts from cmake/cxx-runtime.list are linked
# in and exported, together with the library's own interface (INTERFACE_LIST, one name a
# line: the list tests/exports checks); everything else stays local to it.
function(tq_cxx_runtime_provider target interface_list)
  if(NOT TQ_CXX_RUNTIME STREQUAL "tqutil")
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(size_t_code m)
  else()
    set(size_t_code j)
  endif()
  set(list ${PROJECT_SOURCE_DIR}/cmake/cxx-runtime.list)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list}
                                                                               ${interface_list})
  file(STRINGS ${list} lines REGEX "^[^#]")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(globals "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^@O0@")
      if(NOT build_type STREQUAL "" AND NOT build_type STREQUAL "DEBUG")
        continue()
      endif()
      string(SUBSTRING "${line}" 4 -1 line)
    endif()
    string(REPLACE "@Z@" "${size_t_code}" symbol "${line}")
    target_link_options(${target} PRIVATE "LINKER:-u,${symbol}")
    string(APPEND globals "    ${symbol};\n")
  endforeach()
  file(STRINGS ${interface_list} names REGEX "^[A-Za-z_]")
  foreach(name IN LISTS names)
    string(APPEND globals "    ${name};\n")
  endforeach()
  set(map ${CMAKE_BINARY_DIR}/cxx-runtime.map)
  file(WRITE ${map} "{\n  global:\n${globals}    __cxa_*;\n    __gxx_personality_v0;\n"
       "  local:\n    *;\n};\n")
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/tqutil/runtime/terminate.cc
                                   ${PROJECT_SOURCE_DIR}/platform/tqutil/runtime/throw.cc)
  target_link_options(${target} PRIVATE -static-libstdc++ "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# A shipped piece that takes its runtime from libtqutil.
function(tq_cxx_runtime_user target)
  if(NOT TQ_CXX_RUNTIME STREQUAL "tqutil")
    return()
  endif()
  target_link_options(${target} PRIVATE -nodefaultlibs)
  target_link_libraries(${target} PRIVATE tqutil m c gcc_s gcc)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
