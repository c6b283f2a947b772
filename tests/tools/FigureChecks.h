// What every figure of the tools must be, read from its files: a PNG and its PDF twin,
// written and not empty, the PDF one page at one-column width.
#ifndef LORM_TOOLS_FIGURE_CHECKS_H
#define LORM_TOOLS_FIGURE_CHECKS_H

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TCanvas.h"
#include "TFile.h"
#include "TKey.h"
#include "TPad.h"

#include "LormPlotsStyle.h"
#include "ToolsTestSupport.h"

namespace tools_test {

inline long fileSize(const std::string &f)
{
   struct stat st;
   return stat(f.c_str(), &st) == 0 ? st.st_size : -1;
}

// Width and height in pixels from the PNG header (big-endian, after the signature and the
// IHDR chunk's length and type).
inline std::pair<double, double> pngSize(const std::string &png)
{
   const std::string t = readText(png);
   if (t.size() < 24 || t.compare(12, 4, "IHDR") != 0)
      return {0, 0};
   const auto word = [&t](size_t at) {
      double v = 0;
      for (size_t i = at; i < at + 4; ++i)
         v = 256 * v + static_cast<unsigned char>(t[i]);
      return v;
   };
   return {word(16), word(20)};
}

// A PNG figure and its PDF twin, both written and not empty; the PDF's only page is the
// figure at one-column width, as high as the canvas aspect (the PNG's) makes it, unrotated
// and uncropped. A figure of few lines (one small panel) may ask for a smaller PNG.
inline void expectFigure(const std::string &png, long minPngBytes = 10000)
{
   EXPECT_GT(fileSize(png), minPngBytes) << png;
   const std::string pdf = png.substr(0, png.size() - 4) + ".pdf";
   EXPECT_GT(fileSize(pdf), 5000) << png;
   const std::string text = readText(pdf);
   const auto at = text.find("/MediaBox [");
   ASSERT_NE(at, std::string::npos) << pdf;
   EXPECT_EQ(text.find("/MediaBox [", at + 1), std::string::npos) << pdf; // one page
   std::istringstream box(text.substr(at + 11, 80));
   double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
   ASSERT_TRUE(box >> x1 >> y1 >> x2 >> y2) << pdf;
   const auto pixels = pngSize(png);
   ASSERT_GT(pixels.first, 0) << png;
   const double width = LormPlotStyle::kPaperWidthCm / 2.54 * 72; // in points
   EXPECT_NEAR(x2 - x1, width, 1) << pdf;
   EXPECT_NEAR(y2 - y1, width * pixels.second / pixels.first, 1) << pdf;
   EXPECT_EQ(text.find("/Rotate 90"), std::string::npos) << pdf;
   EXPECT_EQ(text.find("/CropBox"), std::string::npos) << pdf; // nothing hides part of the page
}

// The canvas a figure wrote into a .root file (its only canvas), to read what was drawn.
inline std::unique_ptr<TCanvas> readCanvas(const std::string &rootFile)
{
   TFile f(rootFile.c_str());
   for (TObject *k : *f.GetListOfKeys())
      if (auto *c = dynamic_cast<TCanvas *>(static_cast<TKey *>(k)->ReadObj()))
         return std::unique_ptr<TCanvas>(c);
   return nullptr;
}

// Every object of type T drawn in a pad and its sub-pads, in drawing order.
template <class T>
std::vector<T *> drawnIn(TPad &pad)
{
   std::vector<T *> found;
   for (TObject *o : *pad.GetListOfPrimitives()) {
      if (auto *t = dynamic_cast<T *>(o))
         found.push_back(t);
      if (auto *sub = dynamic_cast<TPad *>(o)) {
         const std::vector<T *> inner = drawnIn<T>(*sub);
         found.insert(found.end(), inner.begin(), inner.end());
      }
   }
   return found;
}

} // namespace tools_test

#endif
