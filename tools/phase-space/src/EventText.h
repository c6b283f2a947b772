#ifndef LORM_TOOLS_EVENT_TEXT_H
#define LORM_TOOLS_EVENT_TEXT_H

// Text layouts of the event files: twelve numbers (three four-momenta, energy first)
// on one line, optionally followed by the phase-space weight on three lines of 4, 4, 5.

#include <array>
#include <cstdio>
#include <iostream>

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

// One record of the weighted layout: three four-momenta, then the weight.
constexpr int kWeightedFields = 13;
using WeightedRecord = std::array<double, kWeightedFields>;

// Reads the weighted layout back (line breaks carry no meaning): take(record) for every
// complete record, in file order. Reading stops at the first record that is malformed or
// cut short, which `who` reports with the file name. -1 if the file cannot be opened (the
// caller says so in its own words), else the number of records taken.
template <class Take>
long readWeighted(const char *file, const char *who, Take &&take)
{
   std::FILE *in = std::fopen(file, "r");
   if (!in)
      return -1;
   long records = 0;
   WeightedRecord v;
   for (;; records++) {
      int k = 0;
      while (k < kWeightedFields && std::fscanf(in, "%lf", &v[k]) == 1)
         k++;
      if (k < kWeightedFields) {
         // The number read failed at the end of the file with no record begun: a clean end.
         const bool clean = k == 0 && std::feof(in) && !std::ferror(in);
         if (!clean)
            std::cout << who << ": record " << records + 1 << " of " << file
                      << " is malformed or cut short; reading stopped there, keeping the " << records
                      << " complete records before it" << std::endl;
         break;
      }
      take(v);
   }
   std::fclose(in);
   return records;
}

} // namespace LormEventText

#endif
