#ifdef __ROOTCLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ namespace LauConstants;
#pragma link C++ namespace LineShape;

// Own Streamer: member-wise through the class buffer, plus carrying the shared table.
#pragma link C++ class RooTestPdf-;
#endif
