# Runs at install time (install(CODE)): configures one manual page for the prefix it is
# installed under (cmake --install's, or /usr when CPack makes the package), so the pages
# name the files where they are; then compresses it (gzip -9n: no name, no time stamp) and
# installs it. In: page (the .1.in), work (a build folder), version, datadir and mandir
# (relative to the prefix, or absolute), gzip.
get_filename_component(name "${page}" NAME)
string(REGEX REPLACE "\\.in$" "" name "${name}")
foreach(dir datadir mandir)
  if(IS_ABSOLUTE "${${dir}}")
    set(full_${dir} "${${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(PROJECT_VERSION "${version}")
set(TELDO_DATADIR "${full_datadir}")
set(TELDO_DOCDIR "${full_datadir}/doc/teldo")
configure_file("${page}" "${work}/${name}" @ONLY)
execute_process(COMMAND "${gzip}" -9nf "${work}/${name}" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION "${full_mandir}/man1" TYPE FILE FILES "${work}/${name}.gz")
