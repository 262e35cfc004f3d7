# The shape makers of Testing/Support need VTK only, no GoogleTest, so the tests and
# the benchmark programs build their synthetic meshes with the same code. Included by
# Testing/ and by Benchmarks/, whichever comes first defines the target.
include_guard(GLOBAL)
add_library(zorvane_testshapes STATIC ${CMAKE_CURRENT_LIST_DIR}/ShapeMakers.cpp)
# Included as "Support/ShapeMakers.h".
target_include_directories(zorvane_testshapes PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zorvane_testshapes PUBLIC zorvane_vtk)
