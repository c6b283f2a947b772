// The background model of the worked analysis (demo/BackgroundModel.C: the demo's four
// resonances and a sideband-like background at purity 0.92, the purity floated) as
// lorm-study takes a model from a macro: given the phase-space sample's name, a new object
// owning the PDF (member `pdf`) at the values toys are generated from.
//   lorm-study toys demo/studies/background.toml
#include "../BackgroundModel.C"

BackgroundModel *studyModel(const char *phspFile)
{
   auto *model = new BackgroundModel(phspFile);
   model->setTrueAll();
   return model;
}
