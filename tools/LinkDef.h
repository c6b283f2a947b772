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
#pragma link C++ struct LormBinnedWave::Knot+;
#pragma link C++ class std::vector<LormBinnedWave::Knot>+;
#pragma link C++ class LormBinnedWave+;
#pragma link C++ class LormFitAnalysis;
#pragma link C++ function lormWrapPhase;
#endif
