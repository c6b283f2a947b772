# find_package(Vessa): the angular-fit library libVessa as Vessa::Vessa. Linking it
# brings the ROOT and RooFit libraries a program needs.
include("${CMAKE_CURRENT_LIST_DIR}/FerlanVessaCommon.cmake")
if(DEFINED Vessa_FOUND AND NOT Vessa_FOUND)
  return()
endif()
ferlanvessa_import(Vessa::Vessa Vessa)
