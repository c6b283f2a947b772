// Helpers of the tool tests: scratch folders, reading the text samples back, and the
// Dalitz-plot phase-space density from the Kallen function, independent of the tools.
#ifndef LORM_TOOLS_TEST_SUPPORT_H
#define LORM_TOOLS_TEST_SUPPORT_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tools_test {

constexpr double kM = 1.86966, kM1 = 0.497611, kM2 = 0.13957039, kM3 = 0.547862;

// A fresh folder for one test's files, removed with everything in it at the end.
struct ScratchDir {
   std::string path;
   ScratchDir()
   {
      std::string tmpl = ::testing::TempDir() + "lormtools_XXXXXX";
      std::vector<char> buf(tmpl.begin(), tmpl.end());
      buf.push_back('\0');
      const char *dir = mkdtemp(buf.data());
      EXPECT_NE(dir, nullptr);
      path = dir ? dir : "";
   }
   ~ScratchDir()
   {
      if (!path.empty())
         std::filesystem::remove_all(path);
   }
   ScratchDir(const ScratchDir &) = delete;
   ScratchDir &operator=(const ScratchDir &) = delete;
};

// Every line of a text file split into numbers.
inline std::vector<std::vector<double>> readRows(const std::string &file)
{
   std::vector<std::vector<double>> rows;
   std::ifstream in(file);
   std::string line;
   while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<double> row;
      double x;
      while (fields >> x)
         row.push_back(x);
      rows.push_back(row);
   }
   return rows;
}

inline std::string readText(const std::string &file)
{
   std::ifstream in(file);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

inline double kallen(double x, double y, double z)
{
   return x * x + y * y + z * z - 2 * (x * y + y * z + z * x);
}

// Length of the m^2(23) interval at fixed m^2(12): flat phase space has density
// proportional to it along m^2(12).
inline double dalitzWidth(double s12, double M = kM, double m1 = kM1, double m2 = kM2, double m3 = kM3)
{
   const double a = kallen(M * M, s12, m3 * m3), b = kallen(s12, m1 * m1, m2 * m2);
   return a > 0 && b > 0 ? std::sqrt(a * b) / s12 : 0;
}

// Integral over m^2(12) from its minimum to upper of g(s12) * dalitzWidth(s12) (Simpson).
inline double integrateAlongS12(double upper, const std::function<double(double)> &g, double M = kM,
                                double m1 = kM1, double m2 = kM2, double m3 = kM3)
{
   const double lo = (m1 + m2) * (m1 + m2);
   const int n = 20000;
   const double h = (upper - lo) / n;
   double sum = 0;
   for (int i = 0; i <= n; ++i) {
      const double s = lo + i * h;
      const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      sum += w * g(s) * dalitzWidth(s, M, m1, m2, m3);
   }
   return sum * h / 3;
}

inline double massSq(const double *a, const double *b)
{
   const double e = a[0] + b[0], x = a[1] + b[1], y = a[2] + b[2], z = a[3] + b[3];
   return e * e - x * x - y * y - z * z;
}

} // namespace tools_test

#endif
