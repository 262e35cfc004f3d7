# The application's model (Studio/Model, the library zorvane_studio_model) stays free of
# widgets and of the window:
# - the library needs no widget, GUI, rendering or window library (its NEEDED entries);
# - its headers include no VTK or ITK header (they are read by most of the application);
# - its files include nothing of the application outside Studio/Model;
# - its files name no widget and make no VTK lookup table (the session shows its dialogs
#   through SessionDialogs and hands out plain colour tables, which the views turn into VTK
#   ones).
#   cmake -DLIBRARY=<libzorvane_studio_model.so> -DSTUDIO=<the Studio source folder> -P ModelLayout.cmake
foreach(var LIBRARY STUDIO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(faults)

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} cannot be read")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry ${needed})
  if(entry MATCHES "libQt5(Widgets|Gui|OpenGL|Charts|Network)|libvtk(GUISupportQt|Rendering|Interaction|Views)|libzorvane_studio\\.")
    list(APPEND faults "the model's library needs ${entry}")
  endif()
endforeach()

file(GLOB model_files ${STUDIO}/Model/*.h ${STUDIO}/Model/*.cpp)
if(NOT model_files)
  message(FATAL_ERROR "no files in ${STUDIO}/Model")
endif()
foreach(file ${model_files})
  file(STRINGS ${file} includes REGEX "^#include ")
  get_filename_component(name ${file} NAME)
  file(STRINGS ${file} window_names REGEX "^[^/]*(QWidget|vtkLookupTable)")
  if(window_names)
    list(APPEND faults "${name} names QWidget or vtkLookupTable")
  endif()
  foreach(line ${includes})
    if(file MATCHES "\\.h$" AND line MATCHES "^#include <(vtk|itk)")
      list(APPEND faults "${name}: ${line}")
    endif()
    if(line MATCHES "^#include \"([^\"]+)\"")
      set(included ${CMAKE_MATCH_1})
      if(EXISTS ${STUDIO}/${included} AND NOT included MATCHES "^Model/")
        list(APPEND faults "${name}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The model is not free of the window:\n  ${text}")
endif()
message(STATUS "The model links no widget and includes nothing of the window")
