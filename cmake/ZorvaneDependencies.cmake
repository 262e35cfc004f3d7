# Third-party packages, all from Debian's archive.
find_package(Threads REQUIRED)
# VTK first: its own TBB lookup defines the TBB targets, a second lookup would clash.
find_package(VTK REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonMath CommonTransforms CommonExecutionModel CommonComputationalGeometry
  FiltersCore FiltersGeneral FiltersModeling FiltersSources FiltersGeometry FiltersExtraction
  FiltersHybrid FiltersPoints FiltersVerdict FiltersTexture FiltersImaging FiltersStatistics
  IOLegacy IOXML IOGeometry IOPLY IOImage ImagingCore ImagingStencil ImagingGeneral ImagingMath
  CommonColor
  RenderingCore RenderingOpenGL2 RenderingFreeType InteractionStyle InteractionWidgets RenderingAnnotation
  RenderingUI GUISupportQt RenderingQt)
if(NOT TARGET TBB::tbb)
  find_package(TBB REQUIRED)
endif()
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Network Test Charts)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(nlohmann_json REQUIRED)
find_package(tsl-ordered-map REQUIRED)
find_package(tsl-robin-map QUIET)
find_package(Boost REQUIRED COMPONENTS filesystem)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# The sampling terms' vector exponentials.
find_package(Sleef)
if(NOT Sleef_FOUND)
  message(FATAL_ERROR "SLEEF (sleef.h and libsleef) was not found: install the Debian package libsleef-dev")
endif()
# Sparse grids of the optimizer's image domains. The find module sets BUILD_SHARED_LIBS
# in our scope; every library here states SHARED or STATIC itself, so restore it.
set(zorvane_saved_build_shared "${BUILD_SHARED_LIBS}")
find_package(OpenVDB REQUIRED)
set(BUILD_SHARED_LIBS "${zorvane_saved_build_shared}")
find_package(ITK REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)

# Dense linear algebra (the symmetric eigendecompositions and large products of shape
# populations, Libs/Utils) on OpenBLAS's single-threaded build, linked by its own folder
# so that another flavour chosen as the system's BLAS cannot take its place: our parallel
# loops call it side by side in blocks, and a threaded build would start threads of its
# own beside oneTBB's workers.
find_library(ZORVANE_OPENBLAS_SERIAL NAMES openblas
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial NO_DEFAULT_PATH)
if(NOT ZORVANE_OPENBLAS_SERIAL)
  message(FATAL_ERROR "OpenBLAS's single-threaded build was not found: install the Debian package libopenblas-serial-dev")
endif()
add_library(zorvane_lapack INTERFACE)
target_link_libraries(zorvane_lapack INTERFACE ${ZORVANE_OPENBLAS_SERIAL})

# ITK as one interface target: include directories and libraries, without ITK's
# use-file (its IO factory registration is done explicitly by the image library).
add_library(zorvane_itk INTERFACE)
target_include_directories(zorvane_itk SYSTEM INTERFACE ${ITK_INCLUDE_DIRS})
target_link_libraries(zorvane_itk INTERFACE ${ITK_LIBRARIES})
# ITK's headers otherwise pull its bundled, older Eigen under the same namespace and
# include guards, which breaks any file that also includes Eigen's sparse or dense modules.
target_compile_definitions(zorvane_itk INTERFACE ITK_USE_SYSTEM_EIGEN)
target_link_libraries(zorvane_itk INTERFACE Eigen3::Eigen)

# VTK modules the libraries use for data and processing.
add_library(zorvane_vtk INTERFACE)
target_link_libraries(zorvane_vtk INTERFACE
  VTK::CommonCore VTK::CommonDataModel VTK::CommonMath VTK::CommonTransforms VTK::CommonExecutionModel
  VTK::CommonComputationalGeometry VTK::CommonColor
  VTK::FiltersCore VTK::FiltersGeneral VTK::FiltersModeling VTK::FiltersSources VTK::FiltersGeometry
  VTK::FiltersExtraction VTK::FiltersHybrid VTK::FiltersPoints VTK::FiltersVerdict VTK::FiltersTexture
  VTK::FiltersImaging VTK::FiltersStatistics
  VTK::IOLegacy VTK::IOXML VTK::IOGeometry VTK::IOPLY VTK::IOImage
  VTK::ImagingCore VTK::ImagingStencil VTK::ImagingGeneral VTK::ImagingMath)
# VTK's rendering modules, only for the code that opens a window.
add_library(zorvane_vtk_rendering INTERFACE)
target_link_libraries(zorvane_vtk_rendering INTERFACE zorvane_vtk
  VTK::RenderingCore VTK::RenderingOpenGL2 VTK::RenderingFreeType VTK::InteractionStyle
  VTK::InteractionWidgets VTK::RenderingAnnotation VTK::RenderingUI)

# Python (the one lookup of the tree): Debian's interpreter, forced in the top
# CMakeLists because a pyenv interpreter shadows it on PATH. Development.Module builds
# the extension module, Development.Embed lets a C++ program start an interpreter of
# its own; NumPy is the array side of the module. pybind11 follows the same interpreter.
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module Development.Embed NumPy)
find_package(pybind11 CONFIG REQUIRED)
