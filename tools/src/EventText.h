#ifndef LORM_TOOLS_EVENT_TEXT_H
#define LORM_TOOLS_EVENT_TEXT_H

// Text layouts of the event files: twelve numbers (three four-momenta, energy first)
// on one line, optionally followed by the phase-space weight on three lines of 4, 4, 5.

#include <cstdio>

namespace LormEventText {

// Twelve numbers on one line: the fit-fraction and toy-data layout, which
// RooDataSet::read reads back with twelve variables.
inline bool writeMomenta(std::FILE *out, const double *p1, const double *p2, const double *p3)
{
   return std::fprintf(out, "%.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g %.12g\n", p1[0], p1[1],
                       p1[2], p1[3], p2[0], p2[1], p2[2], p2[3], p3[0], p3[1], p3[2], p3[3]) > 0;
}

// Thirteen numbers as three lines of four, four and five: the phase-space layout.
inline bool writeWeighted(std::FILE *out, const double *p1, const double *p2, const double *p3, double weight)
{
   return std::fprintf(out, "%.12g %.12g %.12g %.12g\n%.12g %.12g %.12g %.12g\n%.12g %.12g %.12g %.12g %.12g\n", p1[0],
                       p1[1], p1[2], p1[3], p2[0], p2[1], p2[2], p2[3], p3[0], p3[1], p3[2], p3[3], weight) > 0;
}

} // namespace LormEventText

#endif
