# The version the program shows and the one its packages carry. The program says "dev"
# when the build carries none. A package takes the program's version where a package
# version can hold it (a digit first, then letters, digits and . + ~ - only, as Debian
# allows and a file name takes), else the project's.
if(TALVEX_VERSION STREQUAL "")
  set(TALVEX_PROGRAM_VERSION dev)
else()
  set(TALVEX_PROGRAM_VERSION ${TALVEX_VERSION})
endif()
if(TALVEX_VERSION MATCHES "^[0-9][A-Za-z0-9.+~-]*$")
  set(TALVEX_PACKAGE_VERSION ${TALVEX_VERSION})
else()
  set(TALVEX_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
