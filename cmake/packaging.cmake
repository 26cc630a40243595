# CPack: a Debian package of the tool natively, a .zip of the Windows programs in the
# Windows builds. scripts/package runs both and collects them in dist/.
# VELTRAX_PACKAGE_MAINTAINER and VELTRAX_DEB_RELEASE are set in install.cmake.

set(CPACK_PACKAGE_NAME veltrax)
set(CPACK_PACKAGE_VENDOR "The Veltrax developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encode or decode files with a password (obfuscation, not encryption)")
set(CPACK_PACKAGE_CONTACT "${VELTRAX_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_PACKAGE_FILE_NAME "veltrax-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTRAX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELTRAX_DEB_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The library dependencies (libc, libstdc++, libgcc) come from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "veltrax encodes or decodes files with a password, in the format of the
Kavrel Veltrax Windows program, so that a file coded by either is decoded by
the other. Output is written to a temporary file and renamed into place, so a
failure never leaves a partial file or destroys an existing one.
.
The coded format is an obfuscation, not encryption: it has no header, no
integrity check and no authentication, decoding with a wrong password gives
other bytes without an error, and it is not designed to resist analysis. Use
modern encryption where secrecy matters.")
endif()

include(CPack)
