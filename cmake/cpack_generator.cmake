# Read by cpack once per generator: the release archive also carries install.sh and the README at
# its top (the install component "archive", left out of the Debian package).
if(CPACK_GENERATOR STREQUAL "TGZ")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} ${project} archive /)
endif()
