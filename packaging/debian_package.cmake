# The Debian package, made in the build folder by `cpack -G DEB` (or the
# `package` target): sharelock_VERSION_ARCH.deb with everything the install
# rules put under /usr, its library dependencies found by dpkg-shlibdeps.
# The same package goes on every workstation that shares the drive.
set(SHARELOCK_MAINTAINER "sharelock developers <sharelock@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

# Every date in the package is the commit's, so that two builds of one
# commit give the same bytes: SOURCE_DATE_EPOCH when it is set, else the
# commit's time (the configuration is made again after each commit), else,
# outside a git checkout, the time of this file.
find_package(Git QUIET)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SHARELOCK_SOURCE_DATE $ENV{SOURCE_DATE_EPOCH})
elseif(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE SHARELOCK_SOURCE_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # The log of HEAD grows with every commit and checkout.
  if(EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
endif()
if(NOT SHARELOCK_SOURCE_DATE MATCHES "^[0-9]+$")
  file(TIMESTAMP ${CMAKE_CURRENT_LIST_FILE} SHARELOCK_SOURCE_DATE "%s" UTC)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${SHARELOCK_SOURCE_DATE})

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

# cpack runs later, on its own: it reads the date from here.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDate.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{SOURCE_DATE_EPOCH} ${SHARELOCK_SOURCE_DATE})\n")

include(CPack)
