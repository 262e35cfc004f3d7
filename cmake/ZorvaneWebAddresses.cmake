# The web addresses of the desktop application, settings of the build. This project runs
# no server, so all are empty by default: the update check then asks nothing and the
# About box names no site. The update check opens a link from its answer, so its two
# addresses must be HTTPS: the peer is checked before anything it says is shown.
#
# Also run as a script to test the check alone:
#   cmake -DZORVANE_UPDATE_URL=... -DZORVANE_RELEASES_URL=... -P ZorvaneWebAddresses.cmake
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ZORVANE_UPDATE_URL "" CACHE STRING "Address of the version document of the update check (https:// only)")
  set(ZORVANE_RELEASES_URL "" CACHE STRING "Address of the latest release's page (https:// only)")
  set(ZORVANE_WEBSITE_URL "" CACHE STRING "Address of the product's web site, shown in the About box")
endif()

foreach(setting ZORVANE_UPDATE_URL ZORVANE_RELEASES_URL)
  if(NOT "${${setting}}" STREQUAL "" AND NOT "${${setting}}" MATCHES "^https://")
    message(FATAL_ERROR "${setting} must start with \"https://\" (or be empty): ${${setting}}")
  endif()
endforeach()
