#ifndef LORM_BACKGROUND_COLUMN_H
#define LORM_BACKGROUND_COLUMN_H

// Internal to libFerlan (not installed, not in the dictionary): a background density at
// every event of a sample. The pair invariants are made once per sample; the values are
// made once for a histogram and again only when a polynomial's coefficients move.

#include <cstddef>
#include <vector>

class LormBackground;
class LormEventSample;

class LormBackgroundColumn {
public:
   explicit LormBackgroundColumn(const LormEventSample &sample);

   // B(x_e) >= 0 at every event, at the coefficients coefs (empty for a histogram).
   const std::vector<double> &values(const LormBackground &bg, const std::vector<double> &coefs);
   // sum_e w_e B(x_e) / n over the sample's weights, with the values of the last call.
   double weightedMean() const { return _mean; }
   // The first event at which the last values were negative before the floor at 0, or -1.
   long long firstNegative() const { return _negative; }
   double m2KsPi(size_t e) const { return _x[e]; }
   double m2PiEta(size_t e) const { return _y[e]; }
   size_t size() const { return _x.size(); }

private:
   std::vector<double> _x, _y, _w;
   std::vector<double> _values, _coefs;
   bool _made = false;
   double _mean = 0;
   long long _negative = -1;
};

// m^2(K_S pi) and m^2(pi eta) of one event, from the four-momenta (E, px, py, pz).
void lormPairInvariants(const double *ks, const double *pion, const double *eta, double &m2KsPi, double &m2PiEta);

#endif
