# The command-line program and the Python module run on a compute node, which has no
# display and no OpenGL: neither they nor any library they load (ldd lists the whole
# closure) is one of VTK's OpenGL or interaction modules, OpenGL, X11 or Qt's GUI and
# widget libraries. The views that draw are libraries of their own that neither links.
#   cmake -DBINARIES="<program>;<module>" -P NoDisplayLibraries.cmake
if(NOT BINARIES)
  message(FATAL_ERROR "BINARIES is not set")
endif()
find_program(LDD ldd REQUIRED)
set(display_libraries
  "libGL\\." "libGLX" "libOpenGL" "libGLEW" "libEGL" "libX11" "libxcb" "libQt5Gui" "libQt5Widgets"
  "libQt5OpenGL" "libvtkRendering[A-Za-z0-9]*OpenGL" "libvtkRenderingUI" "libvtkRenderingQt"
  "libvtkInteraction" "libvtkGUISupportQt")
list(JOIN display_libraries "|" pattern)
set(faults)
foreach(binary ${BINARIES})
  get_filename_component(name ${binary} NAME)
  execute_process(COMMAND ${LDD} ${binary} OUTPUT_VARIABLE loaded ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd cannot read ${binary}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${loaded}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line MATCHES "not found")
      list(APPEND faults "${name} misses ${line}")
    elseif(line MATCHES "^([^ ]*(${pattern})[^ ]*)")
      list(APPEND faults "${name} loads ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Display libraries where a compute node has none:\n  ${text}")
endif()
message(STATUS "No rendering, OpenGL, X11 or Qt GUI library in ${BINARIES}")
