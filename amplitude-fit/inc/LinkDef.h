#ifdef __ROOTCLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ namespace LormCoord;
#pragma link C++ enum LormCoord::Index;
#pragma link C++ enum LormCoord::Pair;

#pragma link C++ class LormPWAPoint+;
#pragma link C++ class LormAngular+;
#pragma link C++ class LormPropogator+;
#pragma link C++ class LormPWAPdf+;
// Reading and writing sample files from macros; nothing of them is streamed.
#pragma link C++ class LormEventSample;
#pragma link C++ class LormSampleRead;
#pragma link C++ class LormSampleWriter;
#endif
