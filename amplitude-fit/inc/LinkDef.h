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
// Own Streamer: member-wise through the class buffer, plus the point and the sample's check.
#pragma link C++ class LormPWAPdf-;
// The background density travels with the PDF, member-wise.
#pragma link C++ class LormBackground+;
// The records of the resonances travel with the PDF, member-wise.
#pragma link C++ enum LormForm;
#pragma link C++ class LormRecord+;
#pragma link C++ class LormRecord::KMatrixLayout+;
#pragma link C++ class LormRecord::WaveLayout+;
#pragma link C++ class LormResonanceRecords+;
// Reading and writing sample files from macros; nothing of them is streamed.
#pragma link C++ class LormEventSample;
#pragma link C++ class LormSampleRead;
#pragma link C++ class LormSampleWriter;
#endif
