#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/StepResponse.h"
#include "core/circuit/StageCircuit.h"
#include "tests/core/analysis/CurveCases.h"

#include <QTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

using vimo::StageParts;

Q_DECLARE_METATYPE(std::vector<StageParts>)

namespace {

using namespace curvecases;

} // namespace

// The step response from the poles and residues of the cascade, and its
// overshoot and settling time, as the curves show them.
class TestStepResponse : public QObject {
  Q_OBJECT

private slots:
  void stepMatchesTheNodeEquationsAtCoincidentPoles_data();
  void stepMatchesTheNodeEquationsAtCoincidentPoles();
  void termsLeftOutChangeNoBit_data();
  void termsLeftOutChangeNoBit();
};

void TestStepResponse::stepMatchesTheNodeEquationsAtCoincidentPoles_data() {
  QTest::addColumn<std::vector<StageParts>>("stages");
  QTest::addColumn<double>("tolerance"); // of the step's height
  // Q = 0.5 is a double real pole; just above it a pair with a tiny
  // imaginary part, just below two real poles close together. The splits
  // run through the distance below which the pair is merged.
  for (const double dq : {0.0, 1e-13, -1e-13, 1e-11, -1e-11, 1e-9, -1e-9, 1e-7, 1e-5, -1e-3})
    QTest::addRow("one stage, Q = 0.5 + %g", dq) << std::vector{StageWithQ(10, 0.5 + dq)} << 1e-9;
  // The same pair of poles in two stages, and nearly the same.
  for (const double df : {0.0, 1e-12, 1e-9, 1e-6, 1e-3})
    QTest::addRow("two stages of Q 2, f0 apart by %g", df)
        << std::vector{StageWithQ(10, 2), StageWithQ(10 * (1 + df), 2)} << 1e-9;
  QTest::newRow("a real pole of one stage on a real pole of another")
      << std::vector{StageWithQ(10, 0.4), StageWithQ(10 * 0.5 / 0.4 * (1 + 1e-10), 0.4)} << 1e-9;
  QTest::newRow("three stages of Q 0.5: a six-fold real pole")
      << std::vector{StageWithQ(10, 0.5), StageWithQ(10, 0.5), StageWithQ(10, 0.5)} << 1e-9;
  // Four poles within 2·10^-4 of each other: merged, at the cost the
  // merging distance for four allows.
  QTest::newRow("Q 0.5, Q 0.5 nearly, Q 0.7 at the same f0")
      << std::vector{StageWithQ(10, 0.5), StageWithQ(10, 0.5 + 1e-8), StageWithQ(10, 0.7)} << 1e-6;
}

// Poles that coincide or nearly do make the residues huge and cancelling;
// the step must come out as the node equations give it all the same.
void TestStepResponse::stepMatchesTheNodeEquationsAtCoincidentPoles() {
  QFETCH(std::vector<StageParts>, stages);
  QFETCH(double, tolerance);
  const Result<FilterCurves> sampled = SampleFilterCurves(ReportOf(stages, 10));
  QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
  const FilterCurves &c = *sampled;
  const auto y = NodalStep(stages).Sampled(c.tUs[1], c.tUs.size());
  double worst = 0;
  for (std::size_t k = 0; k < y.size(); ++k)
    worst = std::max(worst, std::abs(c.built.step[k] - y[k]));
  QVERIFY2(worst < tolerance, qPrintable(QString("off by %1").arg(worst)));
  const StepTruth truth = TruthOf(NodalStep(stages), 4 * *c.built.settlingUs);
  QVERIFY(std::abs(*c.built.overshootPercent - truth.overshootPercent) < 1e-6);
  QVERIFY(std::abs(*c.built.settlingUs / truth.settlingUs - 1) < 1e-6);
}

void TestStepResponse::termsLeftOutChangeNoBit_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<std::optional<double>>("gbw");
  for (int type : {Bessel, Butterworth, Cheb3})
    for (int order : {Pole2, Pole4, Pole6})
      for (std::optional<double> gbw :
           {std::optional<double>{}, std::optional<double>{1.0}, std::optional<double>{10.0},
            std::optional<double>{100.0}, std::optional<double>{6000.0}})
        QTest::addRow("%s order %d, %s", cases::kTypeNames[type], order,
                      gbw ? qPrintable(QString("%1 MHz op-amp").arg(*gbw)) : "ideal")
            << type << order << gbw;
}

// The step with the terms too small to reach the sum's last bit left out
// is the sum of every term, bit for bit: from the first instants, where
// the op-amp's far poles still count and the sum is near 0, through the
// times their terms underflow, to long after the step has settled.
void TestStepResponse::termsLeftOutChangeNoBit() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(std::optional<double>, gbw);
  const DesignReport r =
      gbw ? DesignWithOpAmp(type, order, Series::E96, cases::Amp(gbw, 100.0, 50.0))
          : Design(type, order);
  const Cascade built = CascadeOf(r, true);
  std::optional<CascadeTransfer> transfer;
  if (gbw) {
    transfer = CascadeTransferWithOpAmp(built.stages(), r.choices.opAmp, r.freq);
    QVERIFY(transfer && transfer->Stable());
  }
  std::vector<NormalisedSection> sections;
  for (const StageParts &p : built.stages())
    sections.push_back(SectionAt(p, r.freq));
  const StepTerms t = transfer ? StepTermsOf(*transfer) : StepTermsOf(sections);
  int differing = 0;
  std::vector<double> times = {0.0};
  for (double tau = 1e-9; tau < 1e4; tau *= 1.0007)
    times.push_back(tau);
  for (double tau : times)
    differing += std::bit_cast<std::uint64_t>(t.At(tau)) !=
                 std::bit_cast<std::uint64_t>(t.AtWithEveryTerm(tau));
  QCOMPARE(differing, 0);
}

QTEST_GUILESS_MAIN(TestStepResponse)
#include "tst_step_response.moc"
