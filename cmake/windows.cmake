# The Windows build: the .exe files, and the tests that run under Wine. GoogleTest is
# built from Debian's sources (googletest package): mingw-w64 has no copy of its own.
# localtime_r and friends, as the Linux build has them.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)
enable_language(RC)
# A release .exe carries no symbols (3.6 MB -> 1.6 MB for teldo-flash.exe).
add_link_options($<$<CONFIG:Release>:-s>)

# Icon, version information and manifest (asInvoker, long paths) of one program, from
# packaging/windows/. UTF8: the active code page is UTF-8 where the system supports it (its
# strings are UTF-8 throughout, so what still goes through an ANSI call stays whole). GUI:
# common controls 6 and per-monitor DPI awareness, for a program with windows.
function(teldo_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "UTF8;GUI" "" "")
  set(TELDO_RC_NAME ${target})
  set(TELDO_RC_DESCRIPTION ${description})
  set(TELDO_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/teldowin.ico)
  set(TELDO_RC_MANIFEST ${CMAKE_BINARY_DIR}/resources/${target}.manifest)
  set(TELDO_RC_CODE_PAGE "")
  if(arg_UTF8)
    set(TELDO_RC_CODE_PAGE "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n")
  endif()
  set(TELDO_RC_DEPENDENCY "")
  set(TELDO_RC_DPI "")
  if(arg_GUI)
    set(TELDO_RC_DEPENDENCY "  <dependency>\n    <dependentAssembly>\n      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n    </dependentAssembly>\n  </dependency>\n")
    set(TELDO_RC_DPI "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${TELDO_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
                 ${CMAKE_BINARY_DIR}/resources/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  # windres sees neither file as a dependency of its own.
  set_property(SOURCE ${CMAKE_BINARY_DIR}/resources/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${TELDO_RC_ICON} ${TELDO_RC_MANIFEST})
endfunction()

# CLI11 and nlohmann/json are header-only: Debian's copies, seen through a folder of their
# own so that no other host header shadows mingw-w64's.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(library CLI nlohmann)
  file(CREATE_LINK /usr/include/${library} ${host_headers}/${library} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

if(BUILD_TESTING)
  set(TELDO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TELDO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  enable_testing()
endif()

add_subdirectory(image)
add_subdirectory(link)
add_subdirectory(download)
add_subdirectory(desktop)
add_subdirectory(dos)
add_subdirectory(tools)
add_subdirectory(win32)
teldo_windows_resources(teldowin "teldowin: firmware downloader for 68HC908 targets, the desktop program" UTF8 GUI)
teldo_windows_resources(teldo-check "teldo-check: checks an S-record file as teldowin does" UTF8)
teldo_windows_resources(teldo-flash "teldo-flash: firmware downloader for 68HC908 targets" UTF8)
teldo_windows_resources(teldo "teldo: the console downloader for 68HC908 targets" UTF8)
if(BUILD_TESTING)
  add_subdirectory(tests/wine/windows)
endif()
include(cmake/windows_package.cmake)
