#include "core/FilterResponse.h"
#include "core/RandomStream.h"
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

// |H(f)| / |H(0)| of the cascade from the node equations.
double NodalRelative(const std::vector<StageParts> &stages, double fKHz) {
  return std::abs(nodal::CascadeAtKHz(stages, fKHz) / nodal::CascadeAtKHz(stages, 0));
}

const double kHalfPower = 1 / std::sqrt(2.0);

} // namespace

class TestFilterResponse : public QObject {
  Q_OBJECT

private slots:
  void figuresMatchTheNodeEquations_data();
  void figuresMatchTheNodeEquations();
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
  QVERIFY2(std::abs(NodalRelative(stages, fc) / kHalfPower - 1) < 1e-9,
           qPrintable(QString::number(NodalRelative(stages, fc))));
  QVERIFY(std::abs(*f.cornerErrorPercent - (fc / freq - 1) * 100) < 1e-9);
  double peak = 1;
  // Dense where peaks and the corner can be, sparse far above.
  for (double x = 1e-2 * freq; x < 1000 * freq; x *= x < 3 * freq ? 1.0002 : 1.01) {
    const double g = NodalRelative(stages, x);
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
// agree on builds scattered well beyond any tolerance.
void TestFilterResponse::quickCornerTestAgreesWithTheSearch() {
  RandomStream random(7);
  int inside = 0, outside = 0;
  for (int t = Bessel; t <= Cheb3; ++t) {
    const auto design = Design(t, Pole6, Series::E96);
    for (int build = 0; build < 3000; ++build) {
      std::vector<NormalisedSection> sections;
      for (StageParts p : design) {
        for (double *part : {&p.R1, &p.R2, &p.C1, &p.C2, &p.Rf, &p.Rg})
          *part *= 1 + 0.06 * random.Symmetric();
        if (DampingPositive(p))
          sections.push_back(SectionAt(p, kFreq));
      }
      if (sections.size() != design.size())
        continue;
      const auto r = CornerRatio(sections);
      QVERIFY(r.has_value());
      const bool within = *r >= 0.95 && *r <= 1.05;
      QCOMPARE(CornerWithin(sections, 0.95, 1.05), within);
      (within ? inside : outside)++;
    }
  }
  QVERIFY(inside > 1000 && outside > 1000);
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
