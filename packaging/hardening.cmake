# Debian's hardening of compiled code, for every program and library of the build: the flags that
# dpkg-buildflags gives with hardening=+all (stack protector, fortified C library calls, format
# checks, read-only relocations and immediate binding), the stack clash and control-flow
# protections where the compiler has them and dpkg-buildflags does not name them yet, and
# position-independent executables. Optimisation and debug information stay the build type's.
# Sanitizer builds go without: their run-time library takes the place of the fortified calls.
option(KELVRA_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(NOT KELVRA_HARDENING OR KELVRA_SANITIZE OR KELVRA_FUZZ)
  return()
endif()

find_program(KELVRA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KELVRA_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (Debian package dpkg-dev) is missing; "
                      "configure with -DKELVRA_HARDENING=OFF to build without hardening")
endif()

function(kelvra_debian_flags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            ${KELVRA_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kelvra_debian_flags(CPPFLAGS preprocessor_flags)
kelvra_debian_flags(CXXFLAGS compiler_flags)
kelvra_debian_flags(LDFLAGS linker_flags)

foreach(flag IN LISTS preprocessor_flags)
  # The fortified calls need an optimised build; without one the C library only warns.
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>")
  else()
    add_compile_options(${flag})
  endif()
endforeach()

include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KELVRA_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported} AND NOT flag IN_LIST compiler_flags)
    list(APPEND compiler_flags ${flag})
  endif()
endforeach()
add_compile_options(${compiler_flags})
add_link_options(${linker_flags})

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
