# The Debian package, made in the build folder by `cpack -G DEB` (or the
# `package` target): sharelock_VERSION_ARCH.deb with everything the install
# rules put under /usr, its library dependencies found by dpkg-shlibdeps.
# The same package goes on every workstation that shares the drive.
set(SHARELOCK_MAINTAINER "sharelock developers <sharelock@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

# Debian wants a changelog beside the documents; this one names the release.
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
install_gzipped(packaging/changelog ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sharelock)
set(CPACK_PACKAGE_VENDOR "the sharelock developers")
set(CPACK_PACKAGE_CONTACT ${SHARELOCK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test shared file access and record locking")
set(CPACK_PACKAGE_DESCRIPTION
  "sharelock is a full-screen text-mode tool for testing shared file access and
record locking. Copies of it run side by side, in terminals on one machine or
on workstations that share a network drive, against one data file of fixed
50-byte records. Each copy opens the file with an access and a sharing mode,
reads, writes, locks and unlocks records, and shows every refusal as a
numbered error.
.
sharelock-check answers the same question unattended: it checks that a folder
keeps copies apart (sharing modes, record locks, visibility of writes, the
mount's locking options) and reports each check, as text, JSON or JUnit XML.
.
sharelock-locks shows who holds which sharing mode and record lock of a data
file right now: the process and copy on this machine, or another machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

include(CPack)
