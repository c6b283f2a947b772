// Shared helpers of the angular-fit tests: scratch directories, files, captured stdout,
// the four RooFit variables and a probe that opens the PDF's protected kernels.
#ifndef VESSA_TEST_SUPPORT_H
#define VESSA_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RooRealVar.h"
#include "RooTestPdf.h"

namespace vessa_test {

// A fresh directory per test, removed with everything in it at the end.
class ScratchDir {
public:
   ScratchDir()
   {
      std::string tmpl = ::testing::TempDir() + "vessa-XXXXXX";
      std::vector<char> buf(tmpl.begin(), tmpl.end());
      buf.push_back('\0');
      if (!mkdtemp(buf.data()))
         throw std::runtime_error("mkdtemp failed for " + tmpl);
      path_ = buf.data();
   }
   ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
   ScratchDir(const ScratchDir &) = delete;
   ScratchDir &operator=(const ScratchDir &) = delete;

   std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
   std::string path_;
};

inline void writeFile(const std::string &path, const std::string &text)
{
   std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

inline std::vector<std::string> lines(const std::string &text)
{
   std::vector<std::string> out;
   std::istringstream in(text);
   for (std::string l; std::getline(in, l);)
      out.push_back(l);
   return out;
}

// Everything the call writes to fd 1, C stdio and std::cout alike.
inline std::string captureStdout(const std::function<void()> &call)
{
   std::cout.flush();
   std::fflush(stdout);
   ::testing::internal::CaptureStdout();
   call();
   std::cout.flush();
   std::fflush(stdout);
   return ::testing::internal::GetCapturedStdout();
}

// The macro-owned variables of one angular fit.
struct AngularVars {
   RooRealVar theta1{"theta1", "theta1", 0.5, -1, 1};
   RooRealVar theta2{"theta2", "theta2", 0.5, -1, 1};
   RooRealVar a1{"a1", "a1", 1, -1e4, 1e4};
   RooRealVar a2{"a2", "a2", 1, -1e4, 1e4};

   void set(double va1, double va2)
   {
      a1.setVal(va1);
      a2.setVal(va2);
   }
};

// Opens the protected kernels of RooTestPdf to the tests.
class ProbePdf : public RooTestPdf {
public:
   using RooTestPdf::RooTestPdf;
   using RooTestPdf::evaluate;
   using RooTestPdf::MCIntegral;
   using RooTestPdf::paraterm;
   using RooTestPdf::TTG;
   using RooTestPdf::WTTG;
};

// The full two-angle integral of any RooTestPdf, through RooAbsReal's public interface.
inline double fullIntegral(const RooTestPdf &pdf)
{
   return static_cast<const RooAbsReal &>(pdf).analyticalIntegral(1, nullptr);
}

inline void readMCQuietly(RooTestPdf &pdf, const std::string &file)
{
   captureStdout([&] { pdf.readMC(file, "", "", "", "", ""); });
}

} // namespace vessa_test

#endif
