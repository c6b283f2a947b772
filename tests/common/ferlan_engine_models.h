// Random resonance models for the cached-evaluation tests: every registration form, every
// pair code, every propagator type and lineshape name (plus unknown ones), with random
// parameter values in physical ranges, and random steps that change some of them.
#ifndef FERLAN_ENGINE_MODELS_H
#define FERLAN_ENGINE_MODELS_H

#include <string>
#include <vector>

#include "TRandom3.h"

#include "../../amplitude-fit/src/LormLineshapeTable.h"

namespace ferlan_test {

// One resonance of a random model, as the registration sees it.
struct ModelReso {
   LormForm form = LormForm::kType;
   std::string shape = "NULL"; // form B: the lineshape name
   double spin = 0, mass = 1, width = 0.1, a = 2, r0 = 1.5, rho = 1, phi = 0, mode = 12, r1 = 3, r2 = 5, g1 = 1,
          G1 = 0.35, G2 = 0.3;
   std::vector<double> own; // its lineshape's parameters of its own (radii), as many as its type takes
};

// Names the named-lineshape form may get: the four known ones and two that select nothing.
inline const std::vector<std::string> &modelShapes()
{
   static const std::vector<std::string> names{"a980_0", "a980_p", "K1430_0", "K1430_p", "A980_0", "K1430"};
   return names;
}

inline void randomiseShape(ModelReso &r, TRandom3 &rng)
{
   r.mass = rng.Uniform(0.8, 1.6);
   r.width = rng.Uniform(0.04, 0.35);
   r.a = rng.Uniform(1.0, 3.0);
   r.r0 = rng.Uniform(0.5, 4.0);
   r.G1 = rng.Uniform(0.1, 0.6);
   r.G2 = rng.Uniform(0.1, 0.6);
   for (double &p : r.own)
      p = rng.Uniform(1.0, 5.0);
}

inline void randomiseCoupling(ModelReso &r, TRandom3 &rng)
{
   r.rho = rng.Uniform(0.2, 2.0);
   r.phi = rng.Uniform(-3.1, 3.1);
}

// A random resonance. Pair code 14 (unknown) and spin 3 turn up now and then, and form B
// gets an unknown name now and then; form C is used for pair code 13 with type 2, as the
// registry expects.
inline ModelReso randomReso(TRandom3 &rng)
{
   ModelReso r;
   const double u = rng.Uniform();
   const int codes[4] = {12, 13, 23, 14};
   r.mode = codes[rng.Uniform() < 0.06 ? 3 : rng.Integer(3)];
   r.spin = rng.Uniform() < 0.06 ? 3 : rng.Integer(3) + (rng.Uniform() < 0.2 ? 0.7 : 0.0); // 1.7 reads as 1
   r.r1 = rng.Uniform(1.0, 5.0);
   r.r2 = rng.Uniform(1.0, 6.0);
   randomiseShape(r, rng);
   randomiseCoupling(r, rng);
   if (u < 0.3) {
      r.form = LormForm::kNamed;
      const auto &names = modelShapes();
      r.shape = names[rng.Uniform() < 0.12 ? 4 + rng.Integer(2) : rng.Integer(4)];
      r.g1 = r.G1;
   } else {
      const int types[5] = {0, 1, 2, 3, 4};
      r.g1 = types[rng.Integer(5)];
      r.form = (r.mode == 13 && r.g1 == 2) ? LormForm::kK1430 : LormForm::kType;
      if (r.g1 == 4)
         r.own = {rng.Uniform(1.0, 5.0)};
   }
   return r;
}

inline std::vector<ModelReso> randomModel(TRandom3 &rng, int n)
{
   std::vector<ModelReso> model;
   for (int i = 0; i < n; i++)
      model.push_back(randomReso(rng));
   return model;
}

// One random step of a fit-like sequence: a coupling, one shape parameter, a radius, or
// everything of one resonance.
inline void randomStep(std::vector<ModelReso> &model, TRandom3 &rng)
{
   if (model.empty())
      return;
   ModelReso &r = model[rng.Integer(model.size())];
   const double u = rng.Uniform();
   if (u < 0.35)
      r.rho = rng.Uniform(0.2, 2.0);
   else if (u < 0.5)
      r.phi = rng.Uniform(-3.1, 3.1);
   else if (u < 0.7)
      r.mass = rng.Uniform(0.8, 1.6);
   else if (u < 0.8)
      r.width = rng.Uniform(0.04, 0.35);
   else if (u < 0.85 && !r.own.empty())
      r.own[0] = rng.Uniform(1.0, 5.0);
   else if (u < 0.85)
      r.r1 = rng.Uniform(1.0, 5.0);
   else if (u < 0.9)
      r.r2 = rng.Uniform(1.0, 6.0);
   else if (u < 0.95) {
      r.G1 = rng.Uniform(0.1, 0.6);
      r.a = rng.Uniform(1.0, 3.0);
   } else {
      randomiseShape(r, rng);
      randomiseCoupling(r, rng);
   }
   if (r.form == LormForm::kNamed)
      r.g1 = r.G1;
}

} // namespace ferlan_test

#endif
