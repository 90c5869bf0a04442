# Run at install time: fills the unit files and the inetd line in with the
# paths under the prefix being installed to (cmake --install --prefix DIR
# included) and installs them with the README into the documentation's
# contrib/ folder. Set by the caller: KAROV_CONTRIB_SOURCE (the .in files),
# KAROV_CONTRIB_OUT (a folder for the filled-in copies), and KAROV_BINDIR,
# KAROV_DATADIR and KAROV_DOCDIR, each relative to the prefix or absolute.

# The installed place of `dir`, without DESTDIR: a staged install names the
# paths the files will have on the system.
function(karov_installed out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

karov_installed(bindir "${KAROV_BINDIR}")
karov_installed(datadir "${KAROV_DATADIR}")
karov_installed(docdir "${KAROV_DOCDIR}")
set(KAROV_BOARD_BIN "${bindir}/karov-board")
set(KAROV_SHIPPED_DATA "${datadir}/karov")
# systemd keeps a unit's StateDirectory= under /var/lib whatever the prefix.
set(KAROV_STATE_DIR /var/lib/karov-board)

set(filled "")
foreach(unit karov-board.socket karov-board@.service inetd.conf)
  configure_file("${KAROV_CONTRIB_SOURCE}/${unit}.in" "${KAROV_CONTRIB_OUT}/${unit}" @ONLY)
  list(APPEND filled "${KAROV_CONTRIB_OUT}/${unit}")
endforeach()
file(INSTALL DESTINATION "${docdir}/contrib" TYPE FILE
     FILES ${filled} "${KAROV_CONTRIB_SOURCE}/README")
