#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/analysis/Noise.h"
#include "core/circuit/OpAmp.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"
#include "tests/spice/NgSpice.h"

#include <QTest>

#include <cmath>
#include <optional>
#include <string>

// The deck Copy SPICE Netlist writes, run by `ngspice -b` exactly as
// copied, with nothing added: it ends with status 0, and what it prints
// (the sweep and, with noise entered, the integrated output noise) is the
// program's response and noise.
using namespace vimo;

Q_DECLARE_METATYPE(vimo::OpAmp)

namespace {

constexpr double kFreq = 1; // kHz

QString Text(double v) {
  return QString::number(v, 'g', 8);
}

} // namespace

class TestDeckAsIsNgSpice : public ngspice::Fixture {
  Q_OBJECT

private slots:
  void copiedDeckRunsAsItIs_data();
  void copiedDeckRunsAsItIs();
};

void TestDeckAsIsNgSpice::copiedDeckRunsAsItIs_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Chebyshev 0.5 dB 6-Pole, ideal op-amp") << int(Cheb05) << int(Pole6) << OpAmp{};
  QTest::newRow("Chebyshev 0.5 dB 6-Pole, 1 MHz, 100 dB, 75 ohm")
      << int(Cheb05) << int(Pole6) << cases::Amp(1.0, 100.0, 75.0);
  QTest::newRow("Chebyshev 0.5 dB 6-Pole, 1 MHz, 100 dB, 75 ohm, 18 nV/rtHz, 0.6 pA/rtHz")
      << int(Cheb05) << int(Pole6) << cases::Amp(1.0, 100.0, 75.0, 18.0, 0.6);
  QTest::newRow("Butterworth 2-Pole, ideal op-amp with 4 nV/rtHz alone")
      << int(Butterworth) << int(Pole2) << cases::Amp({}, {}, {}, 4.0, {});
}

// Exit status 0 and no error; the printed sweep within 0.001 dB of the
// program's response (with the op-amp where one is entered) at F/10,
// 0.79·F, F, 1.26·F and 10·F; with noise entered the printed integrated output noise
// to 10·F and to 100·F within 0.1 % of the program's, and the printed
// density at F within 0.1 % of its density there.
void TestDeckAsIsNgSpice::copiedDeckRunsAsItIs() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(OpAmp, op);
  const DesignReport report = AnalyseDesign(cases::StateOf(kFreq, 10, 10, 10), type, order,
                                            cases::ChoicesOf(Series::E96, op));
  const auto deck = SpiceDeck(report, "as copied");
  QVERIFY(deck);
  const ngspice::Run run = folder_.RunDeck("as-is", *deck, 60000);
  QVERIFY2(run.finished, qPrintable(run.output));
  QVERIFY2(run.exitCode == 0, qPrintable(run.output));
  QVERIFY2(!run.output.contains("Error", Qt::CaseInsensitive), qPrintable(run.output));

  const Cascade built = CascadeOf(report, true);
  const std::string out = DeckOutputNode(built.count);
  const ngspice::Printed sweep =
      ngspice::PrintedColumn(run.output, QString::fromStdString("vdb(" + out + ")"));
  QVERIFY2(sweep.hz.size() >= std::size_t(4 * kDeckPointsPerDecade), qPrintable(run.output));
  // Points of the sweep's 1000 a decade: F/10, F·10^(∓0.1) on the knee, F and 10·F.
  for (const int step : {-1000, -100, 0, 100, 1000}) {
    const double fKHz = kFreq * std::pow(10.0, step / 1000.0);
    const Figure mine = op.ideal() ? DesignMagnitudeDb(report, fKHz, true)
                                   : MagnitudeDbWithOpAmp(built.stages(), op, fKHz);
    const auto printed = sweep.At(fKHz * 1e3);
    QVERIFY2(mine && printed, qPrintable(QString("%1 kHz").arg(fKHz)));
    QVERIFY2(std::abs(*mine - *printed) < 1e-3, qPrintable(QString("%1 kHz: %2 dB, ngspice %3 dB")
                                                               .arg(fKHz)
                                                               .arg(Text(*mine))
                                                               .arg(Text(*printed))));
  }

  const bool noiseEntered = op.voltageNoiseNv || op.currentNoisePa;
  const auto to10F = ngspice::Measured(run.output, "onoise_total_10f");
  const auto to100F = ngspice::Measured(run.output, "onoise_total_100f");
  const ngspice::Printed density = ngspice::PrintedColumn(run.output, "onoise_spectrum");
  if (!noiseEntered) {
    QVERIFY(!to10F && !to100F && density.hz.empty());
    return;
  }
  const NoiseFigures noise = DesignNoise(report);
  QVERIFY(noise.applicable && noise.to10F.totalUv && noise.to100F.totalUv);
  QVERIFY2(to10F && to100F, qPrintable(run.output));
  qInfo("to 10F %.5f uV, ngspice %.5f uV; to 100F %.5f uV, ngspice %.5f uV", *noise.to10F.totalUv,
        *to10F * 1e6, *noise.to100F.totalUv, *to100F * 1e6);
  QVERIFY2(std::abs(*noise.to10F.totalUv / (*to10F * 1e6) - 1) < 1e-3, qPrintable(Text(*to10F)));
  QVERIFY2(std::abs(*noise.to100F.totalUv / (*to100F * 1e6) - 1) < 1e-3, qPrintable(Text(*to100F)));
  // The density from 1 Hz to 100·F at the deck's points a decade.
  QCOMPARE(density.hz.size(),
           std::size_t(std::lround(std::log10(kFreq * 1e5) * kDeckPointsPerDecade)) + 1);
  const auto atF = density.At(kFreq * 1e3);
  const auto mine = OutputNoiseAt(built.stages(), op, kFreq);
  QVERIFY(atF && mine);
  QVERIFY2(std::abs(mine->totalNv / (*atF * 1e9) - 1) < 1e-3, qPrintable(Text(*atF)));
}

QTEST_GUILESS_MAIN(TestDeckAsIsNgSpice)
#include "tst_deck_as_is_ngspice.moc"
