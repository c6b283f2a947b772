#include "LormPWAPoint.h"

#include <iostream>

ClassImp(LormPWAPoint);

namespace {
// Signature (+, -, -, -): energy first.
void setMinkowski(double G[4][4])
{
   for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
         G[i][j] = (i != j) ? 0. : (i == 0 ? 1. : -1.);
}

void copyMetric(double to[4][4], const double from[4][4])
{
   for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
         to[i][j] = from[i][j];
}
} // namespace

// A default point (the interpreter's object factory makes these) carries the same
// metric as a named one, so nothing ever reads an undefined G.
LormPWAPoint::LormPWAPoint() : _phspfile()
{
   setMinkowski(G);
}

LormPWAPoint::LormPWAPoint(TString phspfile) : _phspfile(phspfile)
{
   setMinkowski(G);
}

LormPWAPoint::LormPWAPoint(const LormPWAPoint &other) : _phspfile(other._phspfile)
{
   std::cout << "[LormPWAPoint] ==> Copying LormPWAPoint !" << std::endl;
   copyMetric(G, other.G);
}

LormPWAPoint &LormPWAPoint::operator=(const LormPWAPoint &other)
{
   _phspfile = other._phspfile;
   copyMetric(G, other.G);
   return *this;
}
