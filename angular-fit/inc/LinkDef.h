#ifdef __ROOTCLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ namespace LauConstants;
#pragma link C++ namespace LineShape;

#pragma link C++ class RooTestPdf+;
#endif
