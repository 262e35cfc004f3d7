# All shared libraries land in one folder so that the program, the tests, the desktop
# application and the Python module load one copy of each (one Logging instance, one
# random seed, one registration of ITK's IO factories per process).
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# Build tree: CMake's own run paths. Install: programs in bin/ find the libraries in lib/.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN")
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)

# Includes are rooted at Libs/: `#include "Mesh/Mesh.h"`, `#include "Optimize/Domain/..."`.
set(ZORVANE_LIBS_ROOT ${PROJECT_SOURCE_DIR}/Libs)

# zorvane_library(<target> [SOURCES ...] [SOURCE_DIRS ...] [DEPS ...] [PRIVATE_DEPS ...])
# One shared library. Sources are the listed files plus the .cpp files of the listed
# folders (relative to the current folder); with neither, every .cpp of the current
# folder and its sub-folders. Headers sit beside the sources.
function(zorvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCE_DIRS;SOURCES" ${ARGN})
  set(srcs)
  foreach(src ${ARG_SOURCES})
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  foreach(dir ${ARG_SOURCE_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT ARG_SOURCES AND NOT ARG_SOURCE_DIRS)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} SHARED ${srcs})
    target_include_directories(${name} PUBLIC ${ZORVANE_LIBS_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # Every library states all it uses: an undefined symbol fails its own link.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    set_property(GLOBAL APPEND PROPERTY ZORVANE_LIBRARY_TARGETS ${name})
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ZORVANE_LIBS_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Refuses two public headers with the same file name anywhere under the given
# folders: with rooted includes they cannot be confused by the compiler, but they
# confuse readers, tools and anyone who includes by bare name.
function(zorvane_check_unique_headers)
  set(seen)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(h ${headers})
      get_filename_component(base ${h} NAME)
      string(TOLOWER ${base} key)
      list(FIND seen ${key} found)
      if(NOT found EQUAL -1)
        message(FATAL_ERROR "Two public headers are named ${base}; rename one (${h})")
      endif()
      list(APPEND seen ${key})
    endforeach()
  endforeach()
endfunction()

# zorvane_test(<name> [RUNS_PROGRAM] [OWN_MAIN] DEPS ... [PRECOMPILE <header>...]): one
# GoogleTest executable from all .cpp files of the current Testing/* folder, its cases
# registered with CTest one by one. RUNS_PROGRAM: the tests start the real `zorvane`
# binary, so it is built first. OWN_MAIN: the folder brings its own main() (for a
# process-wide object such as the one QApplication), so GoogleTest's is not linked. PRECOMPILE: headers that most files of the folder include, parsed
# once per executable together with GoogleTest's (write our own as [["Mesh/Mesh.h"]]).
# Test code is compiled with -O1 in optimised builds: the libraries under test keep
# their full optimisation, and most of a test file's compile time is the optimiser
# working on assertion and fixture code that runs once.
function(zorvane_test name)
  cmake_parse_arguments(ARG "RUNS_PROGRAM;OWN_MAIN" "" "DEPS;PRECOMPILE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE zorvane_testsupport ${ARG_DEPS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE zorvane_testsupport ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${ARG_PRECOMPILE})
  zorvane_test_code_options(${name})
  # Also in a ThreadSanitizer tree: the program started there is instrumented too, and
  # its own loops are checked as the tests drive it.
  if(ARG_RUNS_PROGRAM)
    add_dependencies(${name} zorvane)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "ZORVANE_TEST_DATA=${PROJECT_SOURCE_DIR}/Testing/data")
endfunction()

# Optimisation level of test code (see zorvane_test).
function(zorvane_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()
