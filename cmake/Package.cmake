# The version header and the installation: `cmake --install <build> --prefix DIR` gives
#   DIR/bin       lorm-phsp, ferlan-config, lorm-study
#   DIR/lib       libFerlan, libVessa, libLormTools with their .rootmap and _rdict.pcm
#   DIR/lib/python the lormstudy package of lorm-study
#   DIR/include   the public headers and FerlanVessaVersion.h
#   DIR/lib/cmake the packages Ferlan (Ferlan::Ferlan, Ferlan::LormTools) and Vessa (Vessa::Vessa)
#   DIR/share/FerlanVessa the ROOT the build used, the demo model macro of lorm-study
#   DIR/env.sh    ROOT and the prefix on PATH, LD_LIBRARY_PATH, ROOT_INCLUDE_PATH,
#                 CMAKE_PREFIX_PATH, PYTHONPATH
# Nothing installed names the prefix itself, so the prefix may be moved. Only ROOT is
# found by absolute path (where it was at build time), after ROOTSYS and PATH.
include(CMakePackageConfigHelpers)
set(_pkg_src "${CMAKE_CURRENT_LIST_DIR}/package")
set(_pkg_out "${CMAKE_BINARY_DIR}/package")

configure_file("${_pkg_src}/FerlanVessaVersion.h.in" "${CMAKE_BINARY_DIR}/include/FerlanVessaVersion.h" @ONLY)
if(TARGET LormTools)
  target_include_directories(LormTools PUBLIC "$<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>")
endif()

# Libraries and programs. libFerlan and libVessa need no run path (ROOT comes from the
# loading process); the tools find our libraries relative to themselves, and ROOT by the
# run path that linking RootLibs gives them.
foreach(_lib IN ITEMS Ferlan Vessa LormTools)
  if(NOT TARGET ${_lib})
    continue()
  endif()
  get_target_property(_lib_tree ${_lib} SOURCE_DIR)
  install(TARGETS ${_lib} LIBRARY DESTINATION lib)
  install(FILES "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/lib${_lib}.rootmap"
                "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/lib${_lib}_rdict.pcm" DESTINATION lib)
  # The public headers: inc/ of the library, or of each of its concerns (tools/*/inc),
  # all into the one include/ folder, where they are found by their plain names.
  file(GLOB _lib_incs LIST_DIRECTORIES true "${_lib_tree}/inc" "${_lib_tree}/*/inc")
  foreach(_inc IN LISTS _lib_incs)
    install(DIRECTORY "${_inc}/" DESTINATION include
            FILES_MATCHING PATTERN "*.h" PATTERN "LinkDef.h" EXCLUDE)
  endforeach()
endforeach()
install(FILES "${CMAKE_BINARY_DIR}/include/FerlanVessaVersion.h" DESTINATION include)
if(TARGET LormTools)
  set_target_properties(LormTools PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
if(TARGET lorm-phsp)
  set_target_properties(lorm-phsp PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS lorm-phsp RUNTIME DESTINATION bin)
endif()

# The study command: the lormstudy package in lib/python, the model macro it loads through
# ROOT's interpreter in share/FerlanVessa, and a launcher that sources the env.sh of the
# prefix it sits in (found through any symbolic link to it), which selects the python.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/python/lormstudy" DESTINATION lib/python
        FILES_MATCHING PATTERN "*.py")
install(FILES "${PROJECT_SOURCE_DIR}/demo/DalitzModel.C" DESTINATION share/FerlanVessa)
set(LORM_STUDY_ENV [=[env_sh=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../env.sh]=])
configure_file("${PROJECT_SOURCE_DIR}/python/lorm-study.in" "${_pkg_out}/lorm-study" @ONLY)
install(PROGRAMS "${_pkg_out}/lorm-study" DESTINATION bin)

configure_file("${_pkg_src}/ferlan-config.in" "${_pkg_out}/ferlan-config" @ONLY)
install(PROGRAMS "${_pkg_out}/ferlan-config" DESTINATION bin)

# env.sh serves a source checkout and an installed prefix alike; in a prefix it reads
# the ROOT installation from share/FerlanVessa/rootsys. ROOT is recorded by its real
# path, which outlives any symbolic link it was reached by.
file(REAL_PATH "${ROOT_PREFIX}" FERLANVESSA_ROOT_PREFIX)
file(WRITE "${_pkg_out}/rootsys" "${FERLANVESSA_ROOT_PREFIX}\n")
install(FILES "${_pkg_out}/rootsys" DESTINATION share/FerlanVessa)
install(FILES env.sh DESTINATION .)

# The CMake packages.
configure_file("${_pkg_src}/FerlanVessaCommon.cmake.in" "${_pkg_out}/FerlanVessaCommon.cmake" @ONLY)
foreach(_p IN ITEMS Ferlan Vessa)
  if(NOT TARGET ${_p})
    continue()
  endif()
  write_basic_package_version_file("${_pkg_out}/${_p}ConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${_pkg_src}/${_p}Config.cmake" "${_pkg_out}/${_p}ConfigVersion.cmake"
                "${_pkg_out}/FerlanVessaCommon.cmake" "${CMAKE_CURRENT_LIST_DIR}/RootLocate.cmake"
          DESTINATION lib/cmake/${_p})
endforeach()
