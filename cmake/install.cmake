# What `cmake --install` puts where (and so what the packages hold). Linux: the tool,
# its manual page, completions for bash, zsh and fish, the README, the format
# description, the Debian copyright file and changelog. Windows: the programs,
# README.txt (a guide for Windows users), LICENSE.txt and the format description, in
# one folder.

# The project's contact (the copyright file's Upstream-Contact), and who makes the
# packages: the Debian package's Maintainer and its changelog's signer. That is the
# project itself unless a distribution packages it (-DVELTRAX_PACKAGE_MAINTAINER=...).
set(VELTRAX_PROJECT_CONTACT "The Veltrax developers <veltrax@example.invalid>")
set(VELTRAX_PACKAGE_MAINTAINER "${VELTRAX_PROJECT_CONTACT}" CACHE STRING
    "The Maintainer field of the Debian package")
# The Debian package's revision: its version is <project version>-<revision>.
set(VELTRAX_DEB_RELEASE 1 CACHE STRING "The Debian revision of the package (the part after the '-')")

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
if(WIN32)
  # For Windows users: a plain-text guide instead of the developers' README, and every
  # text with CRLF line ends so that Notepad shows it right. LICENSE.txt holds the
  # project's licence and the notices of the runtime parts linked into the programs.
  configure_file(packaging/windows/README.txt ${PROJECT_BINARY_DIR}/windows/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  file(READ LICENSE licence)
  file(READ packaging/windows/third-party.txt third_party)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/windows/LICENSE.txt
       CONTENT "${licence}\n${third_party}" @ONLY NEWLINE_STYLE CRLF)
  configure_file(docs/format.md ${PROJECT_BINARY_DIR}/windows/format.md @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/windows/README.txt ${PROJECT_BINARY_DIR}/windows/LICENSE.txt
                ${PROJECT_BINARY_DIR}/windows/format.md
          DESTINATION ${VELTRAX_INSTALL_DOCDIR})
else()
  # The licence as a machine-readable Debian copyright file (it credits CLI11, which is
  # compiled into the tool), and the package's changelog, compressed as Debian keeps
  # it. The changelog's date is the build time, or SOURCE_DATE_EPOCH when it is set.
  set(VELTRAX_DEB_VERSION ${PROJECT_VERSION}-${VELTRAX_DEB_RELEASE})
  string(TIMESTAMP VELTRAX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  install(FILES README.md docs/format.md ${PROJECT_BINARY_DIR}/debian/copyright
          DESTINATION ${VELTRAX_INSTALL_DOCDIR})
  if(VELTRAX_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                       COMMAND ${VELTRAX_GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                       DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian VERBATIM)
    add_custom_target(veltrax_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
    install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${VELTRAX_INSTALL_DOCDIR})
  endif()
endif()
