# Install layout under the prefix (/usr for the Debian package, ~/.local or /usr/local by hand):
#   lib/clap/kestova-zel100.clap          where CLAP hosts look (/usr/lib/clap system-wide)
#   bin/zel-live, zel-render, zel-probe   and their manual pages in share/man/man1
#   share/applications, share/icons/hicolor/scalable/apps, share/metainfo: zel-live's menu entry
#   share/doc/kestova-zel100              README (the factory presets), the presets as the module
#                                         lists them, copyright, changelog
# The release archive adds install.sh and README.md at its top (component "archive").
set(ZEL_APP_ID com.zarnwick.kestova_zel100)
set(ZEL_DOC share/doc/kestova-zel100)
set(ZEL_MAINTAINER "zarnwick <packages@zarnwick.example>" CACHE STRING "package maintainer, name <address>")

install(TARGETS kestova-zel100 LIBRARY DESTINATION lib/clap
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)  # a module is loaded, never run

set(ZEL_TOOLS zel-render zel-probe)
if(TARGET zel-live)
  list(PREPEND ZEL_TOOLS zel-live)
endif()
install(TARGETS ${ZEL_TOOLS} RUNTIME DESTINATION bin)

# Manual pages from each tool's --help (help2man), compressed as Debian wants them.
find_program(HELP2MAN help2man REQUIRED)
set(ZEL_MAN_zel-live "play the Kestova ZEL-100 guitar amp live as a JACK client")
set(ZEL_MAN_zel-render "run a CLAP audio effect over an audio file")
set(ZEL_MAN_zel-probe "measure the Kestova ZEL-100 amp circuit")
set(MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(MAN_PAGES)
foreach(tool ${ZEL_TOOLS})
  add_custom_command(OUTPUT ${MAN_DIR}/${tool}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MAN_DIR}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --version-string=${PROJECT_VERSION}
      --source=Kestova "--name=${ZEL_MAN_${tool}}" --include=${CMAKE_SOURCE_DIR}/packaging/manpage.h2m --output=${MAN_DIR}/${tool}.1 $<TARGET_FILE:${tool}>
    COMMAND gzip -9nf ${MAN_DIR}/${tool}.1
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/packaging/manpage.h2m
    COMMENT "Manual page of ${tool}")
  list(APPEND MAN_PAGES ${MAN_DIR}/${tool}.1.gz)
endforeach()

# The factory presets as the module offers them to hosts, beside the README's table of them.
set(PRESETS_TXT ${CMAKE_BINARY_DIR}/doc/factory-presets.txt)
add_custom_command(OUTPUT ${PRESETS_TXT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND $<TARGET_FILE:zel-render> --list-presets $<TARGET_FILE:kestova-zel100> > ${PRESETS_TXT}
  DEPENDS zel-render kestova-zel100
  COMMENT "Listing the factory presets")

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${CHANGELOG_GZ}
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog)
# Built with everything in the plain build, the one that is packaged; a sanitizer build makes
# them only when asked (its tools would run under the sanitizers just to print their help).
if(ZEL_SANITIZE)
  add_custom_target(install-files DEPENDS ${MAN_PAGES} ${PRESETS_TXT} ${CHANGELOG_GZ})
else()
  add_custom_target(install-files ALL DEPENDS ${MAN_PAGES} ${PRESETS_TXT} ${CHANGELOG_GZ})
endif()

install(FILES ${MAN_PAGES} DESTINATION share/man/man1)
install(FILES packaging/${ZEL_APP_ID}.desktop DESTINATION share/applications)
install(FILES packaging/${ZEL_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES packaging/${ZEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES README.md ${PRESETS_TXT} ${CHANGELOG_GZ} packaging/copyright DESTINATION ${ZEL_DOC})

install(PROGRAMS packaging/install.sh DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
