# What `cmake --install` puts where. Linux: the tool, its manual page, completions for
# bash, zsh and fish, and the README and format description. Windows: the programs
# and the same two documents in one folder.
install(TARGETS veltrax RUNTIME DESTINATION ${VELTRAX_INSTALL_BINDIR})
if(WIN32)
  install(TARGETS KavrelVeltrax RUNTIME DESTINATION ${VELTRAX_INSTALL_BINDIR})
else()
  # The manual page carries the project's version.
  configure_file(docs/veltrax.1.in ${PROJECT_BINARY_DIR}/veltrax.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/veltrax.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES completions/veltrax.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME veltrax)
  install(FILES completions/_veltrax DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES completions/veltrax.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
install(FILES README.md docs/format.md DESTINATION ${VELTRAX_INSTALL_DOCDIR})
