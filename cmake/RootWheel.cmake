# ROOT as the PyPI wheel installs it. The wheel's exported CMake targets name a
# build-time prefix (mock_site_packages/ROOT) that does not exist after installation,
# so find_package(ROOT) cannot be used. Everything here is derived from the real
# installation instead: root-config gives the prefix, and the libraries, headers and
# rootcling are looked up below it.

set(ROOTSYS "$ENV{ROOTSYS}" CACHE PATH "ROOT installation prefix (the wheel's site-packages/ROOT)")
find_program(ROOT_CONFIG_EXECUTABLE root-config HINTS "${ROOTSYS}/bin" REQUIRED)
get_filename_component(_root_bindir "${ROOT_CONFIG_EXECUTABLE}" DIRECTORY)
get_filename_component(ROOT_PREFIX "${_root_bindir}" DIRECTORY)
set(ROOT_INCLUDE_DIR "${ROOT_PREFIX}/include")
set(ROOT_LIBRARY_DIR "${ROOT_PREFIX}/lib")
find_program(ROOTCLING_EXECUTABLE rootcling HINTS "${_root_bindir}" NO_DEFAULT_PATH REQUIRED)
find_program(ROOT_EXE root.exe HINTS "${_root_bindir}" NO_DEFAULT_PATH REQUIRED)

execute_process(COMMAND "${ROOT_CONFIG_EXECUTABLE}" --version
                OUTPUT_VARIABLE ROOT_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${ROOT_CONFIG_EXECUTABLE}" --cflags
                OUTPUT_VARIABLE _root_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_root_cflags MATCHES "-std=c\\+\\+([0-9]+)")
  set(ROOT_CXX_STANDARD "${CMAKE_MATCH_1}")
else()
  message(FATAL_ERROR "root-config --cflags names no C++ standard: ${_root_cflags}")
endif()
if(NOT EXISTS "${ROOT_INCLUDE_DIR}/RooAbsPdf.h")
  message(FATAL_ERROR "ROOT at ${ROOT_PREFIX} has no RooFit headers")
endif()
message(STATUS "ROOT ${ROOT_VERSION} at ${ROOT_PREFIX} (C++${ROOT_CXX_STANDARD})")

# Headers only: what the plug-in libraries compile against. They take ROOT's symbols
# from the process that loads them.
add_library(RootHeaders INTERFACE)
target_include_directories(RootHeaders SYSTEM INTERFACE "${ROOT_INCLUDE_DIR}")
target_compile_options(RootHeaders INTERFACE -pthread -fsized-deallocation)

# Headers and libraries: what programs and tests link.
set(_root_components Core RIO Net Hist Graf Graf3d Gpad Tree TreePlayer Rint Postscript Matrix Physics
    MathCore MathMore Thread Imt RooFitCore RooFit Minuit2 Foam)
add_library(RootLibs INTERFACE)
target_link_libraries(RootLibs INTERFACE RootHeaders)
foreach(_c IN LISTS _root_components)
  find_library(ROOT_${_c}_LIBRARY ${_c} HINTS "${ROOT_LIBRARY_DIR}" NO_DEFAULT_PATH REQUIRED)
  target_link_libraries(RootLibs INTERFACE "${ROOT_${_c}_LIBRARY}")
endforeach()
# The wheel's bundled system libraries (root.libs) carry no run path of their own; the
# linker must be told where to find the ones they need in turn.
get_filename_component(ROOT_BUNDLED_LIBRARY_DIR "${ROOT_PREFIX}/../root.libs" ABSOLUTE)
target_link_options(RootLibs INTERFACE -pthread -rdynamic "-Wl,-rpath,${ROOT_LIBRARY_DIR}"
                    "-Wl,-rpath-link,${ROOT_BUNDLED_LIBRARY_DIR}")

# root_dictionary(<target> LIBRARY <libname> INCDIR <dir> HEADERS <h>... LINKDEF <file>
#                 SCRATCH <dir> [INCLUDES <dir>...] [DEPENDS_ON <lib>...])
# Generates <libname>Dict.cxx into SCRATCH with rootcling and adds it to <target>; the
# rootmap and _rdict.pcm land beside the library so ROOT finds and autoloads it.
function(root_dictionary target)
  cmake_parse_arguments(D "" "LIBRARY;INCDIR;LINKDEF;SCRATCH" "HEADERS;INCLUDES;DEPENDS_ON" ${ARGN})
  set(_dict "${D_SCRATCH}/${D_LIBRARY}Dict.cxx")
  set(_libdir "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  set(_incs -I${D_INCDIR})
  foreach(_i IN LISTS D_INCLUDES)
    list(APPEND _incs -I${_i})
  endforeach()
  set(_rml --rml=${D_LIBRARY}.so)
  foreach(_dep IN LISTS D_DEPENDS_ON)
    list(APPEND _rml --rml=${_dep}.so)
  endforeach()
  set(_hdr_paths)
  foreach(_h IN LISTS D_HEADERS)
    list(APPEND _hdr_paths "${D_INCDIR}/${_h}")
  endforeach()
  add_custom_command(
    OUTPUT "${_dict}" "${_libdir}/${D_LIBRARY}_rdict.pcm" "${_libdir}/${D_LIBRARY}.rootmap"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${D_SCRATCH}" "${_libdir}"
    COMMAND "${ROOTCLING_EXECUTABLE}" -f "${_dict}" -s "${_libdir}/${D_LIBRARY}.so" ${_rml}
            --rmf=${_libdir}/${D_LIBRARY}.rootmap ${_incs} ${D_HEADERS} "${D_LINKDEF}"
    WORKING_DIRECTORY "${D_INCDIR}"
    DEPENDS ${_hdr_paths} "${D_LINKDEF}"
    COMMENT "rootcling: dictionary of ${D_LIBRARY}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_dict}")
  # Generated code: deleting a class without a virtual destructor through its
  # dictionary is how that class is meant to be, not a fault to report.
  set_source_files_properties("${_dict}" PROPERTIES COMPILE_OPTIONS "-Wno-delete-non-virtual-dtor")
endfunction()
