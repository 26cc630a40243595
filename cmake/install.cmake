# What `cmake --install` puts where. Linux: the tool, its manual page, completions for
# bash, zsh and fish, and the README and format description. Windows: the programs
# and the same two documents in one folder.
install(TARGETS veltrax RUNTIME DESTINATION ${VELTRAX_INSTALL_BINDIR})
if(WIN32)
  install(TARGETS KavrelVeltrax RUNTIME DESTINATION ${VELTRAX_INSTALL_BINDIR})
else()
  # The manual page carries the project's version. It is installed compressed, as
  # manual pages are on Debian (man reads either); gzip -n keeps the bytes the same
  # from build to build.
  configure_file(docs/veltrax.1.in ${PROJECT_BINARY_DIR}/veltrax.1 @ONLY)
  find_program(VELTRAX_GZIP gzip)
  if(VELTRAX_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/veltrax.1.gz
                       COMMAND ${VELTRAX_GZIP} -9nkf ${PROJECT_BINARY_DIR}/veltrax.1
                       DEPENDS ${PROJECT_BINARY_DIR}/veltrax.1 VERBATIM)
    add_custom_target(veltrax_manual_page ALL DEPENDS ${PROJECT_BINARY_DIR}/veltrax.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/veltrax.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/veltrax.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(FILES completions/veltrax.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME veltrax)
  install(FILES completions/_veltrax DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES completions/veltrax.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
install(FILES README.md docs/format.md DESTINATION ${VELTRAX_INSTALL_DOCDIR})
