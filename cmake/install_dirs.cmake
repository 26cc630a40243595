# Where installed files go. Linux follows the GNU layout (bin/, share/man/man1/,
# share/doc/veltrax/); on Windows everything lies in one folder beside the programs.
set(CMAKE_INSTALL_DOCDIR "share/doc/veltrax" CACHE PATH "Documentation (README, format description)")
include(GNUInstallDirs)
if(WIN32)
  set(VELTRAX_INSTALL_BINDIR .)
  set(VELTRAX_INSTALL_DOCDIR .)
else()
  set(VELTRAX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VELTRAX_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
