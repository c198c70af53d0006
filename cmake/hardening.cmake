# Debian's hardening for the programs of an optimised plain build (the package's): stack
# protector, _FORTIFY_SOURCE, format checks, relro, immediate binding and PIE, as
# dpkg-buildflags gives them with hardening=+all; where dpkg-buildflags is missing, the
# same flags. Stack clash protection and control flow protection come on top (newer
# dpkg-buildflags add them, and hardening-check asks for both). The build type keeps deciding optimisation and debug information.
# TELDO.EXE is built by its own commands and takes none of this.
option(TELDO_HARDENING "build with Debian's hardening flags (optimised plain builds)" ON)
set(TELDO_HARDENED OFF)
if(NOT TELDO_HARDENING OR NOT TELDO_SANITIZE STREQUAL "" OR TELDO_FUZZ
   OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()

find_program(TELDO_DPKG_BUILDFLAGS dpkg-buildflags)
set(teldo_hardening_compile)
set(teldo_hardening_link)
if(TELDO_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TELDO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-O.*|-g.*|-ffile-prefix-map=.*)$")
    if(kind STREQUAL "LDFLAGS")
      list(APPEND teldo_hardening_link ${flags})
    else()
      list(APPEND teldo_hardening_compile ${flags})
    endif()
  endforeach()
else()
  set(teldo_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security
      -D_FORTIFY_SOURCE=2)
  set(teldo_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
foreach(flag -fstack-clash-protection -fcf-protection)
  if(NOT flag IN_LIST teldo_hardening_compile)
    list(APPEND teldo_hardening_compile ${flag})
  endif()
endforeach()
add_compile_options(${teldo_hardening_compile})
add_link_options(${teldo_hardening_link})
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(TELDO_HARDENED ON)
message(STATUS "Hardening: ${teldo_hardening_compile} ${teldo_hardening_link} -fPIE")
