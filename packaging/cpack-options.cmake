# Read by cpack when it makes a package. Without dpkg-shlibdeps (dpkg-dev)
# cpack would quietly write a package whose Depends lacks every library the
# binaries link, so a Debian package is refused instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(RAILGRID_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(RAILGRID_FILE file)
  if(NOT RAILGRID_DPKG_SHLIBDEPS OR NOT RAILGRID_FILE)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps and file to find "
                        "the package's dependencies: apt-get install dpkg-dev file")
  endif()
endif()
