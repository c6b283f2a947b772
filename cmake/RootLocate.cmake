# Locating ROOT as the PyPI wheel installs it; shared by this project's build and by the
# installed package configuration. The wheel's exported CMake targets name a build-time
# prefix (mock_site_packages/ROOT) that does not exist after installation, so
# find_package(ROOT) cannot be used. Everything here is derived from the real
# installation instead: root-config gives the prefix, and the libraries and headers are
# looked up below it.

# The ROOT libraries a program using our libraries links.
set(ROOT_LINK_COMPONENTS Core RIO Net Hist Graf Graf3d Gpad Tree TreePlayer Rint Postscript Matrix Physics
    MathCore MathMore Thread Imt RooFitCore RooFit Minuit2 Foam)

# root_locate([FALLBACK <prefix>])
# Finds root-config in ${ROOTSYS}/bin or $ENV{ROOTSYS}/bin, then on PATH, then below the
# FALLBACK prefix, and sets ROOT_CONFIG_EXECUTABLE, ROOT_PREFIX, ROOT_INCLUDE_DIR,
# ROOT_LIBRARY_DIR, ROOT_BUNDLED_LIBRARY_DIR, ROOT_VERSION, ROOT_CXX_STANDARD and
# ROOT_LIBRARIES (full paths of ROOT_LINK_COMPONENTS). On failure it sets
# ROOT_LOCATE_ERROR to the reason and leaves the others unset; the caller decides
# whether that is fatal.
macro(root_locate)
  cmake_parse_arguments(_rl "" "FALLBACK" "" ${ARGN})
  set(ROOT_LOCATE_ERROR "")
  set(ROOT_LIBRARIES "")
  find_program(ROOT_CONFIG_EXECUTABLE root-config HINTS "${ROOTSYS}/bin" "$ENV{ROOTSYS}/bin"
               PATHS "${_rl_FALLBACK}/bin")
  if(NOT ROOT_CONFIG_EXECUTABLE)
    set(ROOT_LOCATE_ERROR "no root-config in \${ROOTSYS}/bin, on PATH or in '${_rl_FALLBACK}/bin'")
  else()
    get_filename_component(_rl_bindir "${ROOT_CONFIG_EXECUTABLE}" DIRECTORY)
    get_filename_component(ROOT_PREFIX "${_rl_bindir}" DIRECTORY)
    set(ROOT_INCLUDE_DIR "${ROOT_PREFIX}/include")
    set(ROOT_LIBRARY_DIR "${ROOT_PREFIX}/lib")
    # The wheel's bundled system libraries, which carry no run path of their own.
    get_filename_component(ROOT_BUNDLED_LIBRARY_DIR "${ROOT_PREFIX}/../root.libs" ABSOLUTE)
    execute_process(COMMAND "${ROOT_CONFIG_EXECUTABLE}" --version
                    OUTPUT_VARIABLE ROOT_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${ROOT_CONFIG_EXECUTABLE}" --cflags
                    OUTPUT_VARIABLE _rl_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_rl_cflags MATCHES "-std=c\\+\\+([0-9]+)")
      set(ROOT_CXX_STANDARD "${CMAKE_MATCH_1}")
    else()
      set(ROOT_LOCATE_ERROR "root-config --cflags names no C++ standard: ${_rl_cflags}")
    endif()
    if(NOT EXISTS "${ROOT_INCLUDE_DIR}/RooAbsPdf.h")
      set(ROOT_LOCATE_ERROR "ROOT at ${ROOT_PREFIX} has no RooFit headers")
    endif()
    foreach(_rl_c IN LISTS ROOT_LINK_COMPONENTS)
      find_library(ROOT_${_rl_c}_LIBRARY ${_rl_c} HINTS "${ROOT_LIBRARY_DIR}" NO_DEFAULT_PATH)
      if(NOT ROOT_${_rl_c}_LIBRARY)
        set(ROOT_LOCATE_ERROR "ROOT at ${ROOT_PREFIX} has no lib${_rl_c}")
      endif()
      list(APPEND ROOT_LIBRARIES "${ROOT_${_rl_c}_LIBRARY}")
    endforeach()
  endif()
endmacro()

# root_header_interface(<target>): ROOT's headers and the compile flags ROOT is built with.
function(root_header_interface target)
  target_include_directories(${target} SYSTEM INTERFACE "${ROOT_INCLUDE_DIR}")
  target_compile_options(${target} INTERFACE -pthread -fsized-deallocation)
endfunction()

# root_library_interface(<target>): the ROOT libraries and how to link and run with them.
# Our plug-in libraries take their ROOT symbols from the program, so each ROOT library
# must stay needed by the program even where the program calls none of it itself: hence
# --no-as-needed for toolchains that link --as-needed by default. The linker is told
# where the bundled libraries are, since the ROOT libraries need them in turn.
function(root_library_interface target)
  target_link_libraries(${target} INTERFACE ${ROOT_LIBRARIES})
  target_link_options(${target} INTERFACE -pthread -rdynamic "LINKER:--no-as-needed"
                      "-Wl,-rpath,${ROOT_LIBRARY_DIR}" "-Wl,-rpath-link,${ROOT_BUNDLED_LIBRARY_DIR}")
endfunction()
