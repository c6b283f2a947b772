/*
 * Turns a sample's four-momenta into two squared pair masses per event at construction, then
 * evaluates a background density on them, keeping the floored values and their weighted mean until
 * the coefficients change.
 */
#include "LormBackgroundColumn.h"

#include <algorithm>

#include "LormBackground.h"
#include "LormEventSample.h"

namespace {

double invariantSq(const double *a, const double *b)
{
   const double e = a[0] + b[0], x = a[1] + b[1], y = a[2] + b[2], z = a[3] + b[3];
   return e * e - x * x - y * y - z * z;
}

} // namespace

void lormPairInvariants(const double *ks, const double *pion, const double *eta, double &m2KsPi, double &m2PiEta)
{
   m2KsPi = invariantSq(ks, pion);
   m2PiEta = invariantSq(pion, eta);
}

LormBackgroundColumn::LormBackgroundColumn(const LormEventSample &sample)
   : _x(sample.size()), _y(sample.size()), _w(sample.weights(), sample.weights() + sample.size())
{
   for (size_t e = 0; e < sample.size(); e++)
      lormPairInvariants(sample.particle(0, e), sample.particle(1, e), sample.particle(2, e), _x[e], _y[e]);
}

const std::vector<double> &LormBackgroundColumn::values(const LormBackground &bg, const std::vector<double> &coefs)
{
   // Only coefs is compared, so one column must stay with one bg; _made forces the first pass when
   // coefs is empty.
   if (_made && coefs == _coefs)
      return _values;
   const size_t n = _x.size();
   _values.resize(n);
   _negative = -1;
   double sum = 0;
   for (size_t e = 0; e < n; e++) {
      const double v = bg.rawDensity(_x[e], _y[e], coefs.data());
      if (v < 0 && _negative < 0)
         _negative = static_cast<long long>(e);
      _values[e] = std::max(0.0, v);
      sum += _w[e] * _values[e];
   }
   // Divides by the event count, not the weight sum: weights 1 and 0.5 with values 2 and 4 give 4
   // / 2 = 2.
   _mean = n ? sum / n : 0;
   _coefs = coefs;
   _made = true;
   return _values;
}
