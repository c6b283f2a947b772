#ifdef __ROOTCLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;

#pragma link C++ class LormKinematics;
#pragma link C++ class LormPhaseSpace+;
#pragma link C++ class LormToyMC+;
#pragma link C++ class LormPullStudy+;
#pragma link C++ class LormPlots;
#pragma link C++ class LormMassProjections;
#pragma link C++ class std::vector<TComplex>+;
#pragma link C++ class LormFractionMatrix+;
#pragma link C++ class LormGoodnessOfFit+;
#pragma link C++ class LormMultiStart+;
#pragma link C++ class LormSignificance+;
#pragma link C++ class LormCouplings::Parameter+;
#pragma link C++ class std::vector<LormCouplings::Parameter>+;
#pragma link C++ class LormCouplings+;
#pragma link C++ namespace LormTables;
#pragma link C++ enum LormTables::Format;
#pragma link C++ struct LormTables::Rounded;
#pragma link C++ class LormTables::Table;
#pragma link C++ function LormTables::parseFormat;
#pragma link C++ function LormTables::formatOfFile;
#pragma link C++ function LormTables::round;
#pragma link C++ function LormTables::lastDigit;
#pragma link C++ function LormTables::cell;
#pragma link C++ function LormTables::valueWithError;
#pragma link C++ function LormTables::valueWithErrors;
#pragma link C++ function LormTables::number;
#pragma link C++ function LormTables::fixed;
#pragma link C++ function LormTables::text;
#pragma link C++ function LormTables::title;
#pragma link C++ function LormTables::write;
#pragma link C++ class LormFitAnalysis;
#pragma link C++ function lormWrapPhase;
#endif
