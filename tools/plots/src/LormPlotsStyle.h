// The one look of every figure the tools draw (mass and angular projections, Dalitz plot,
// pull distributions, the goodness-of-fit pull map): fonts, sizes, colours, margins, legend placement, binning in round
// widths, the data-plus-pull pad layout, and saving each figure as PNG and PDF at the size
// of a one-column paper figure.
#ifndef LORM_PLOTS_STYLE_H
#define LORM_PLOTS_STYLE_H

#include "Rtypes.h"
#include "TArrayI.h"
#include "TString.h"

class TAxis;
class TCanvas;
class TH1;
class TLegend;
class TPad;
class TStyle;

namespace LormPlotStyle {

// One-column figure: 8.6 cm wide; the canvas width in pixels every figure uses.
constexpr Double_t kPaperWidthCm = 8.6;
constexpr Int_t kCanvasWidth = 600;
// Text in pixels (font precision 3), so sizes do not change with the size of a pad.
constexpr Int_t kFont = 43;
constexpr Int_t kLabelSize = 17;
constexpr Int_t kTitleSize = 19;
constexpr Int_t kTextSize = 16;

// Colours: data black, total red, then one per component in registration order.
constexpr Color_t kDataColour = kBlack;
constexpr Color_t kTotalColour = kRed + 1;
constexpr Color_t kInterferenceColour = kGray + 2;
// The incoherent background: a filled area under the signal.
constexpr Color_t kBackgroundColour = kGray;
Color_t componentColour(Int_t k);
Style_t componentLineStyle(Int_t k);

// Figures of the Dalitz plane (event density, pulls): the canvas height, and the right
// margin that leaves room for the colour scale and its title.
constexpr Int_t kDalitzPlaneHeight = 520;
constexpr Double_t kPaletteRightMargin = 0.19;

// While alive: batch mode and the tools' style as gStyle, with the paper size of a
// one-column figure of the given height in pixels, and the sequential colour palette of
// densities; the caller's mode, style and palette come back afterwards.
class Scope {
public:
   explicit Scope(Int_t canvasHeight);
   ~Scope();
   Scope(const Scope &) = delete;
   Scope &operator=(const Scope &) = delete;

private:
   TStyle *fPrevious;
   Bool_t fWasBatch;
   TArrayI fPalette;
};
// Inside a Scope: the diverging palette of signed quantities (pulls), white at zero.
void useDivergingPalette();

// The binning of a variable over [lo, hi]: a round width (1, 2 or 5 times a power of ten)
// giving about targetBins bins, starting at lo and ending at the last full bin within hi.
struct Binning {
   Int_t bins;
   Double_t lo, hi, width;
};
Binning roundBinning(Double_t lo, Double_t hi, Int_t targetBins);
// The round width (1, 2 or 5 times a power of ten) nearest to range / targetBins.
Double_t roundWidth(Double_t range, Int_t targetBins);
// "Events / 0.02 GeV", the width written without trailing digits.
TString eventsPer(Double_t width, const char *unit);
// "m(K_{S}^{0}#pi^{+}) [GeV]", or the bare title without a unit.
TString axisTitle(const char *title, const char *unit);

// Axis fonts, sizes and offsets of a frame in a pad of the given height fraction of its
// canvas (1 for a whole-canvas pad), so that ticks keep one length on every pad.
void styleAxes(TAxis &x, TAxis &y, Double_t padFraction = 1);

// The data-plus-pull layout inside the current pad: the upper pad for data and model, the
// lower one for the pulls, sharing the x axis. The pads belong to the current pad.
struct SplitPad {
   TPad *upper, *lower;
   static constexpr Double_t kLowerFraction = 0.3;
};
SplitPad splitPad(const char *name);
// The pull panel of every data-plus-model figure, drawn in the current pad (the lower pad
// of splitPad): the pulls as grey bars on a symmetric range of at least +-4, y title
// "pull", the given x title and the reference line at 0. Returns the drawn copy, which
// the pad owns.
TH1 *drawPullPanel(const TH1 &pulls, const char *xTitle);

// A borderless, transparent legend in NDC coordinates; the current pad deletes it.
TLegend *legend(Double_t x1, Double_t y1, Double_t x2, Double_t y2, Int_t columns = 1);
// "0.614 #pm 0.023": the error to two significant digits, the value to the same place.
TString valueWithError(Double_t value, Double_t error);
// Text at NDC (x, y) in the current pad; align as TLatex (11 left-bottom, 31 right-bottom).
void label(Double_t x, Double_t y, const char *text, Short_t align = 11);

// Writes outFile and, for a .png or .pdf name, its twin of the other type; a PDF page is
// the figure itself, the paper width wide and as high as the canvas aspect makes it. False
// with the message "LormPlots: could not write <file>" when a file did not appear.
Bool_t save(TCanvas &canvas, const char *outFile);
// The files save() writes for outFile.
TString twinOf(const char *outFile);

} // namespace LormPlotStyle

#endif
