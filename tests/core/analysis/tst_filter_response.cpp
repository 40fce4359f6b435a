#include "core/analysis/FilterResponse.h"
#include "core/numeric/RandomStream.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>
#include <vector>

using vimo::StageParts;

Q_DECLARE_METATYPE(std::vector<StageParts>)

namespace {

using namespace vimo; // the type and order names of the lists
using cases::kTypeNames;

constexpr double kFreq = 3.3; // kHz

// The design every row is built from: 3.3 kHz with 4.7, 1 and 22 nF.
std::vector<StageParts> Design(int type, int order, Series series) {
  return cases::StandardStages(cases::StateOf(kFreq, 4.7, 1.0, 22.0), type, order, series);
}

// |H(f)| / |H(0)| of the cascade from the node equations, the DC gain
// solved once for the sweeps.
class NodalRelative {
public:
  explicit NodalRelative(const std::vector<StageParts> &stages)
      : stages_(stages), dc_(std::abs(nodal::CascadeAtKHz(stages, 0))) {}
  double operator()(double fKHz) const {
    return std::abs(nodal::CascadeAtKHz(stages_, fKHz)) / dc_;
  }

private:
  const std::vector<StageParts> &stages_;
  double dc_;
};

const double kHalfPower = 1 / std::sqrt(2.0);

// Designs with standard parts whose response dips below the corner level
// in the passband and comes back above it in a band narrower than 1.5 % of
// F just below the fall: the corner is the top of that band.
struct NarrowBand {
  const char *name;
  int type;
  double freq;
  double c1, c2, c3;
  Series series;
};
const NarrowBand kNarrowBands[] = {
    {"Chebyshev 1.0 dB 6-Pole E12, 27.41 kHz, 2, 1.18 and 0.392 nF", Cheb1, 27.41, 2, 1.18, 0.392,
     Series::E12},
    {"Chebyshev 2.0 dB 6-Pole E12, 39.25 kHz, 3.9, 22 and 33 nF: the band above F", Cheb2, 39.25,
     3.9, 22, 33, Series::E12},
    {"Chebyshev 0.5 dB 6-Pole E12, 1.302 kHz, 0.22, 1.2 and 12 nF", Cheb05, 1.302, 0.22, 1.2, 12,
     Series::E12},
    {"Chebyshev 0.5 dB 6-Pole E24, 39.17 kHz, 0.22, 0.39 and 0.47 nF", Cheb05, 39.17, 0.22, 0.39,
     0.47, Series::E24},
    {"Chebyshev 1.0 dB 6-Pole E12, 336 kHz, 2.7, 47 and 1 nF", Cheb1, 336, 2.7, 47, 1, Series::E12},
};

std::vector<StageParts> Stages(const NarrowBand &d) {
  return cases::StandardStages(cases::StateOf(d.freq, d.c1, d.c2, d.c3), d.type, Pole6, d.series);
}

// Every frequency (kHz) at which the node equations' gain crosses half the
// DC power, from a sweep of 10⁶ points evenly spaced in log f from F/100 to
// 100·F, each crossing bisected between its two samples.
std::vector<double> SweptCrossings(const std::vector<StageParts> &stages, double freq) {
  const NodalRelative relative(stages);
  auto above = [&](double f) { return relative(f) > kHalfPower; };
  std::vector<double> crossings;
  constexpr int kPoints = 1'000'000;
  const double from = freq / 100, ratio = std::pow(1e4, 1.0 / kPoints);
  double lo = from;
  bool loAbove = above(lo);
  for (int k = 1; k <= kPoints; ++k) {
    const double hi = from * std::pow(ratio, k);
    const bool hiAbove = above(hi);
    if (hiAbove != loAbove) {
      double a = lo, b = hi;
      for (int i = 0; i < 60; ++i) {
        const double mid = (a + b) / 2;
        (above(mid) == loAbove ? a : b) = mid;
      }
      crossings.push_back((a + b) / 2);
    }
    lo = hi;
    loAbove = hiAbove;
  }
  return crossings;
}

std::vector<NormalisedSection> SectionsOf(const std::vector<StageParts> &stages, double freq) {
  std::vector<NormalisedSection> sections;
  for (const StageParts &p : stages)
    sections.push_back(SectionAt(p, freq));
  return sections;
}

} // namespace

class TestFilterResponse : public QObject {
  Q_OBJECT

private slots:
  void figuresMatchTheNodeEquations_data();
  void figuresMatchTheNodeEquations();
  void cornerIsTheTopOfANarrowBand_data();
  void cornerIsTheTopOfANarrowBand();
  void exactDesignsLandOnTheirCorner();
  void quickCornerTestAgreesWithTheSearch();
  void noFiguresWithoutAStableCascade();
};

void TestFilterResponse::figuresMatchTheNodeEquations_data() {
  QTest::addColumn<std::vector<StageParts>>("stages");
  QTest::addColumn<double>("freq");
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole2, Pole4, Pole6})
      for (Series s : {Series::Exact, Series::E96, Series::E12})
        QTest::addRow("%s %d-Pole %s", kTypeNames[t],
                      o == Pole2   ? 2
                      : o == Pole4 ? 4
                                   : 6,
                      SeriesName(s).data())
            << Design(t, o, s) << kFreq;
  for (const NarrowBand &d : kNarrowBands)
    QTest::newRow(d.name) << Stages(d) << d.freq;
  // A stage of Q 0.5 at 1 kHz, then one of Q 5 at 2 kHz (10 nF each): the
  // gain falls through the corner level near 1 kHz, rises back above it at
  // the resonance (0.2 × 5 of DC) and falls again. The corner is the last
  // crossing.
  QTest::newRow("a resonance above a first dip")
      << std::vector{EqualCapacitorStage(7.9577, 31.831, 10, 79.577),
                     EqualCapacitorStage(39.789, 1.5915, 10, 82.761)}
      << 1.0;
}

// The corner from the node equations is where the gain is half the DC
// power, and above it the gain never comes back to that level; the peak
// and the DC group delay from a dense sweep and the phase slope at DC.
void TestFilterResponse::figuresMatchTheNodeEquations() {
  QFETCH(std::vector<StageParts>, stages);
  QFETCH(double, freq);
  const FilterFigures f = AnalyseFilter(stages, freq);
  QVERIFY(f.applicable);
  QCOMPARE(*f.dcGain, std::pow(2.0, double(stages.size())));
  QVERIFY(std::abs(*f.dcGainDb - 6.0206 * double(stages.size())) < 1e-3);

  const double fc = f.cornerKHz.value();
  const NodalRelative relative(stages);
  QVERIFY2(std::abs(relative(fc) / kHalfPower - 1) < 1e-9,
           qPrintable(QString::number(relative(fc))));
  QVERIFY(std::abs(*f.cornerErrorPercent - (fc / freq - 1) * 100) < 1e-9);
  double peak = 1;
  // Dense where peaks and the corner can be, sparse far above.
  for (double x = 1e-2 * freq; x < 1000 * freq; x *= x < 3 * freq ? 1.0002 : 1.01) {
    const double g = relative(x);
    if (x > fc * 1.000001)
      QVERIFY2(g < kHalfPower,
               qPrintable(QString("gain at %1 kHz above a %2 kHz corner").arg(x).arg(fc)));
    peak = std::max(peak, g);
  }
  QVERIFY2(std::abs(*f.peakDb - 20 * std::log10(peak)) < 1e-5,
           qPrintable(QString("%1 dB vs swept %2 dB").arg(*f.peakDb).arg(20 * std::log10(peak))));

  const double dw = 1e-9; // rad/µs
  const double delay =
      -std::arg(nodal::CascadeAtKHz(stages, dw / (2 * std::numbers::pi) * 1e3)) / dw;
  QVERIFY(std::abs(*f.groupDelayUs / delay - 1) < 1e-6);

  for (double r : {0.0, 0.1, 0.5, 1.0, 2.0, 10.0}) {
    const double want = 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, r * freq)));
    QVERIFY(std::abs(MagnitudeDb(stages, r * freq).value() - want) < 1e-9);
  }
}

void TestFilterResponse::cornerIsTheTopOfANarrowBand_data() {
  QTest::addColumn<std::vector<StageParts>>("stages");
  QTest::addColumn<double>("freq");
  for (const NarrowBand &d : kNarrowBands)
    QTest::newRow(d.name) << Stages(d) << d.freq;
}

// A dense sweep of the node equations finds the band and its top; the
// corner is that top, and the yield's in-or-out test of a build says the
// same for windows that hold the band, stop just below it, start above it,
// and for its own ±5 %.
void TestFilterResponse::cornerIsTheTopOfANarrowBand() {
  QFETCH(std::vector<StageParts>, stages);
  QFETCH(double, freq);
  const std::vector<double> crossings = SweptCrossings(stages, freq);
  QVERIFY2(crossings.size() >= 3, qPrintable(QString("%1 crossings").arg(crossings.size())));
  const std::size_t n = crossings.size();
  const double top = crossings[n - 1] / freq, bandFrom = crossings[n - 2] / freq,
               dipFrom = crossings[n - 3] / freq;
  QVERIFY2(top - bandFrom < 0.015, qPrintable(QString("a band %1 of F wide").arg(top - bandFrom)));

  const FilterFigures f = AnalyseFilter(stages, freq);
  QVERIFY2(std::abs(*f.cornerKHz / freq / top - 1) < 1e-9,
           qPrintable(QString("corner %1 kHz, swept %2 kHz")
                          .arg(*f.cornerKHz, 0, 'g', 10)
                          .arg(top * freq, 0, 'g', 10)));

  const auto sections = SectionsOf(stages, freq);
  const double dip = (dipFrom + bandFrom) / 2; // below the level
  struct Window {
    double low, high;
    bool holds;
  };
  for (const Window &w :
       {Window{dip, top * 1.0001, true}, Window{dip, bandFrom * 0.9999, false},
        Window{top * 1.0001, top * 1.2, false}, Window{0.95, 1.05, top >= 0.95 && top <= 1.05}}) {
    QVERIFY2(CornerWithin(sections, w.low, w.high) == w.holds,
             qPrintable(QString("[%1, %2] around a corner at %3").arg(w.low).arg(w.high).arg(top)));
    const auto r = CornerRatio(sections);
    QCOMPARE(*r >= w.low && *r <= w.high, w.holds);
  }
}

// The tables are normalised to the 3 dB point: sized exactly, every
// design's corner is the typed frequency to the tables' four digits.
void TestFilterResponse::exactDesignsLandOnTheirCorner() {
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole2, Pole4, Pole6}) {
      const FilterFigures f = AnalyseFilter(Design(t, o, Series::Exact), kFreq);
      QVERIFY2(
          std::abs(*f.cornerErrorPercent) < 0.01,
          qPrintable(QString("%1 %2: %3 %").arg(kTypeNames[t]).arg(o).arg(*f.cornerErrorPercent)));
    }
}

// The yield's quick in-or-out test of the corner and the full search
// agree on builds scattered well beyond any tolerance, and on builds of the
// narrow-band designs scattered a little, of which many reach the window
// only through their band (the gain at its low end below the level).
void TestFilterResponse::quickCornerTestAgreesWithTheSearch() {
  RandomStream random(7);
  int inside = 0, outside = 0, throughBand = 0;
  auto check = [&](const std::vector<StageParts> &design, double freq, double scatter) {
    for (int build = 0; build < 3000; ++build) {
      std::vector<StageParts> parts;
      for (StageParts p : design) {
        for (double *part : {&p.R1, &p.R2, &p.C1, &p.C2, &p.Rf, &p.Rg})
          *part *= 1 + scatter * random.Symmetric();
        if (DampingPositive(p))
          parts.push_back(p);
      }
      if (parts.size() != design.size())
        continue;
      const auto sections = SectionsOf(parts, freq);
      const auto r = CornerRatio(sections);
      QVERIFY(r.has_value());
      const bool within = *r >= 0.95 && *r <= 1.05;
      QCOMPARE(CornerWithin(sections, 0.95, 1.05), within);
      (within ? inside : outside)++;
      throughBand += within && NodalRelative(parts)(0.95 * freq) < kHalfPower;
    }
  };
  for (int t = Bessel; t <= Cheb3; ++t)
    check(Design(t, Pole6, Series::E96), kFreq, 0.06);
  QVERIFY(inside > 1000 && outside > 1000);
  for (const NarrowBand &d : kNarrowBands)
    check(Stages(d), d.freq, 0.005);
  QVERIFY2(throughBand > 500, qPrintable(QString::number(throughBand)));
}

void TestFilterResponse::noFiguresWithoutAStableCascade() {
  QVERIFY(!AnalyseFilter({}, kFreq).applicable);
  auto stages = Design(Butterworth, Pole4, Series::E96);
  QVERIFY(!AnalyseFilter(stages, 0).applicable);
  QVERIFY(!AnalyseFilter(stages, -kFreq).applicable);
  stages[1].Rf *= 3; // K = 4: the second stage oscillates
  const FilterFigures f = AnalyseFilter(stages, kFreq);
  QVERIFY(!f.applicable);
  QVERIFY(!f.cornerKHz && !f.peakDb && !f.groupDelayUs && !f.dcGain);
  QVERIFY(!MagnitudeDb({}, kFreq).has_value());
}

QTEST_GUILESS_MAIN(TestFilterResponse)
#include "tst_filter_response.moc"
