# ROOT as the PyPI wheel installs it (see RootLocate.cmake), with rootcling and root.exe
# for the build, and the two interface targets the project links.
include(RootLocate)
set(ROOTSYS "$ENV{ROOTSYS}" CACHE PATH "ROOT installation prefix (the wheel's site-packages/ROOT)")
root_locate()
if(ROOT_LOCATE_ERROR)
  message(FATAL_ERROR "${ROOT_LOCATE_ERROR}")
endif()
get_filename_component(_root_bindir "${ROOT_CONFIG_EXECUTABLE}" DIRECTORY)
find_program(ROOTCLING_EXECUTABLE rootcling HINTS "${_root_bindir}" NO_DEFAULT_PATH REQUIRED)
find_program(ROOT_EXE root.exe HINTS "${_root_bindir}" NO_DEFAULT_PATH REQUIRED)
message(STATUS "ROOT ${ROOT_VERSION} at ${ROOT_PREFIX} (C++${ROOT_CXX_STANDARD})")

# Headers only: what the plug-in libraries compile against. They take ROOT's symbols
# from the process that loads them.
add_library(RootHeaders INTERFACE)
root_header_interface(RootHeaders)

# Headers and libraries: what programs and tests link.
add_library(RootLibs INTERFACE)
target_link_libraries(RootLibs INTERFACE RootHeaders)
root_library_interface(RootLibs)

# root_dictionary(<target> LIBRARY <libname> INCDIR <dir>... HEADERS <h>... LINKDEF <file>
#                 SCRATCH <dir> [INCLUDES <dir>...] [DEPENDS_ON <lib>...])
# Generates <libname>Dict.cxx into SCRATCH with rootcling and adds it to <target>; the
# rootmap and _rdict.pcm land beside the library so ROOT finds and autoloads it. Each
# header is named by its plain name and found in one of the INCDIR folders.
function(root_dictionary target)
  cmake_parse_arguments(D "" "LIBRARY;LINKDEF;SCRATCH" "INCDIR;HEADERS;INCLUDES;DEPENDS_ON" ${ARGN})
  set(_dict "${D_SCRATCH}/${D_LIBRARY}Dict.cxx")
  set(_libdir "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  set(_incs)
  foreach(_i IN LISTS D_INCDIR D_INCLUDES)
    list(APPEND _incs -I${_i})
  endforeach()
  set(_rml --rml=${D_LIBRARY}.so)
  foreach(_dep IN LISTS D_DEPENDS_ON)
    list(APPEND _rml --rml=${_dep}.so)
  endforeach()
  set(_hdr_paths)
  foreach(_h IN LISTS D_HEADERS)
    set(_found)
    foreach(_d IN LISTS D_INCDIR)
      if(NOT _found AND EXISTS "${_d}/${_h}")
        set(_found "${_d}/${_h}")
      endif()
    endforeach()
    if(NOT _found)
      message(FATAL_ERROR "root_dictionary: ${_h} is in none of ${D_INCDIR}")
    endif()
    list(APPEND _hdr_paths "${_found}")
  endforeach()
  list(GET D_INCDIR 0 _workdir)
  add_custom_command(
    OUTPUT "${_dict}" "${_libdir}/${D_LIBRARY}_rdict.pcm" "${_libdir}/${D_LIBRARY}.rootmap"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${D_SCRATCH}" "${_libdir}"
    COMMAND "${ROOTCLING_EXECUTABLE}" -f "${_dict}" -s "${_libdir}/${D_LIBRARY}.so" ${_rml}
            --rmf=${_libdir}/${D_LIBRARY}.rootmap ${_incs} ${D_HEADERS} "${D_LINKDEF}"
    WORKING_DIRECTORY "${_workdir}"
    DEPENDS ${_hdr_paths} "${D_LINKDEF}"
    COMMENT "rootcling: dictionary of ${D_LIBRARY}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_dict}")
  # Generated code: deleting a class without a virtual destructor through its
  # dictionary is how that class is meant to be, not a fault to report.
  set(_dict_options -Wno-delete-non-virtual-dtor)
  if(FUZZ)
    # The collection proxies of the dictionary take member offsets through a made-up pointer
    # (0x1000); clang's vptr check reads the object there at load time and crashes the library
    # before any code runs. The check stays on for everything we write.
    list(APPEND _dict_options -fno-sanitize=vptr)
  endif()
  set_source_files_properties("${_dict}" PROPERTIES COMPILE_OPTIONS "${_dict_options}")
endfunction()
