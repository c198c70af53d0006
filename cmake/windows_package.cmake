# The Windows packages, made by CPack from this build (scripts/build-windows runs it):
# teldo-VERSION-win64.zip and the installer teldo-VERSION-win64-setup.exe (NSIS, from
# packaging/windows/NSIS.template.in), both in <build>/packages. teldowin.exe goes in, with
# its Start menu entry and the .s19 association, whenever this build makes it.
set(teldo_programs teldo-flash teldo teldo-check)
set(CPACK_TELDO_NSIS_DEFINES "")
if(TARGET teldowin)
  list(APPEND teldo_programs teldowin)
  set(CPACK_TELDO_NSIS_DEFINES "!define TELDO_TELDOWIN")
endif()
install(TARGETS ${teldo_programs} RUNTIME DESTINATION .)

# README and LICENSE as text files Notepad opens, with Windows line ends.
foreach(document README.md:README.txt LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" document ${document})
  list(GET document 0 source)
  list(GET document 1 target)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/documents/${target} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/documents/${target} DESTINATION .)
endforeach()

find_program(TELDO_MAKENSIS makensis)
set(CPACK_GENERATOR ZIP)
if(TELDO_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_EXECUTABLE ${TELDO_MAKENSIS})
else()
  message(STATUS "makensis not found (Debian's nsis): no installer, only the zip")
endif()
set(CPACK_PACKAGE_NAME teldo)
set(CPACK_PACKAGE_VENDOR teldo)
set(CPACK_PACKAGE_FILE_NAME teldo-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/cpack_options.cmake)
set(CPACK_TELDO_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/teldowin.ico)
set(CPACK_STRIP_FILES OFF)  # a Release link strips them already
include(CPack)
