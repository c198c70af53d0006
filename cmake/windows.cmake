# The Windows build: the .exe files, and the tests that run under Wine. GoogleTest is
# built from Debian's sources (googletest package): mingw-w64 has no copy of its own.
# localtime_r and friends, as the Linux build has them.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)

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
if(BUILD_TESTING)
  add_subdirectory(tests/wine/windows)
endif()
