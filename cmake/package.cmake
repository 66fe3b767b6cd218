# `make package` (the `package` target): the Debian package and the release archive.
set(CPACK_PACKAGE_NAME kestova-zel100)
set(CPACK_PACKAGE_VENDOR zarnwick)
set(CPACK_PACKAGE_CONTACT "${ZEL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tube guitar amplifier simulated at circuit level (CLAP plug-in)")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME kestova-zel100-${PROJECT_VERSION}-linux-x86_64)  # the archive
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_generator.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kestova-zel100_1.9_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from dpkg-shlibdeps
# The summary above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A CLAP audio-effect plug-in that simulates a 100 W two-channel tube guitar
amplifier at circuit level: five 12AX7 double triodes, a passive tone stack,
a phase inverter with presence and negative feedback, four 6L6GC output
pentodes with the output transformer, the power supply and a speaker load.
.
The module goes to /usr/lib/clap, where CLAP hosts look for plug-ins. The
package also holds zel-live, which plays the amp live as a JACK client with
its editor in a window, zel-render, which runs it over audio files, and
zel-probe, which measures the circuit.")
include(CPack)
