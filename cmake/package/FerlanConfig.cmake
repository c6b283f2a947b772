# find_package(Ferlan): the amplitude-fit library libFerlan as Ferlan::Ferlan, and the
# analysis tools libLormTools (phase-space samples and kinematics, toy data, plots, pull
# studies, the analysis of a fit) as Ferlan::LormTools. Linking either brings the ROOT and
# RooFit libraries a program needs.
include("${CMAKE_CURRENT_LIST_DIR}/FerlanVessaCommon.cmake")
if(DEFINED Ferlan_FOUND AND NOT Ferlan_FOUND)
  return()
endif()
ferlanvessa_import(Ferlan::Ferlan Ferlan)
if(EXISTS "${FERLANVESSA_PREFIX}/lib/libLormTools.so")
  ferlanvessa_import(Ferlan::LormTools LormTools Ferlan::Ferlan)
endif()
