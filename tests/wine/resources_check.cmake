# cmake -DWINDRES=... -DOBJDUMP=... -DBIN=... -DVERSION=... -P resources_check.cmake
# Every Windows program carries its icon, version information and manifest, and no symbols;
# teldowin's manifest asks for common controls 6 and per-monitor DPI awareness too, and it
# imports only system DLLs.
set(failures "")
foreach(program teldo-check teldo-flash teldo teldowin)
  set(exe ${BIN}/${program}.exe)
  execute_process(COMMAND ${WINDRES} -i ${exe} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(APPEND failures "${program}: windres cannot read it: ${err}")
    continue()
  endif()
  foreach(expected
      "RT_GROUP_ICON"
      "FILEVERSION 2, 20, 0, 0"
      "VALUE \"ProductVersion\", \"${VERSION}\""
      "VALUE \"OriginalFilename\", \"${program}.exe\""
      "RT_MANIFEST"
      "level=\"\"asInvoker\"\""
      ">true</longPathAware>"
      ">UTF-8</activeCodePage>")
    string(FIND "${rc}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${program}: no ${expected}")
    endif()
  endforeach()
  if(program STREQUAL "teldowin")
    foreach(expected "Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0" ">true/pm</dpiAware>"
        ">PerMonitorV2, PerMonitor</dpiAwareness>")
      string(FIND "${rc}" "${expected}" at)
      if(at EQUAL -1)
        list(APPEND failures "${program}: no ${expected}")
      endif()
    endforeach()
    execute_process(COMMAND ${OBJDUMP} -p ${exe} OUTPUT_VARIABLE headers)
    string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${headers}")
    foreach(import ${imports})
      string(TOLOWER "${import}" import)
      if(NOT import MATCHES "^dll name: (advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|shell32|user32)\\.dll$")
        list(APPEND failures "${program}: imports ${import}")
      endif()
    endforeach()
  endif()
  # The icon's largest entry (256 x 256 is written as 0) is there too.
  string(FIND "${rc}" "\"\\000\\000\\000\\000\", 1, 32" at)
  if(at EQUAL -1)
    list(APPEND failures "${program}: no 256 x 256 icon")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${exe} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_")
    list(APPEND failures "${program}: a release build with debug sections")
  endif()
  execute_process(COMMAND ${OBJDUMP} -t ${exe} OUTPUT_VARIABLE symbols)
  if(symbols MATCHES "\\[ *[0-9]+\\]")
    list(APPEND failures "${program}: a release build with a symbol table")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "resources and stripping checked")
