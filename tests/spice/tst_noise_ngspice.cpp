#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/circuit/OpAmp.h"
#include "core/text/DesignTips.h"
#include "core/text/Designators.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"
#include "tests/spice/NgSpice.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The filter's output noise (core/Noise.h) against the real ngspice's .noise
// on a deck of the stages with the noisy op-amp (NoisyOpAmpSubcircuit) in
// every stage: the density from F/100 to 100·F, and the integrated noise to
// 10·F and 100·F with its parts, which ngspice gives device by device.
using namespace vimo;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

constexpr double kFreq = 10; // kHz

// ngspice's own sum of the density over the sweep assumes a power law
// between its points; at 1000 points a decade that is exact to far below
// the tolerances here, across even the sharpest resonance.
constexpr int kPointsPerDecade = 1000;

Stages Design(int type, int order, double capNf) {
  return cases::E96Stages(kFreq, type, order, capNf);
}

// The bench's op-amp, 10 MHz, 100 dB and 50 Ω, with the noise given.
OpAmp Amp(std::optional<double> enNv, std::optional<double> inPa) {
  return cases::Amp(10.0, 100.0, 50.0, enNv, inPa);
}

using ngspice::ReadNumber;
using ngspice::StageOutput;
using ngspice::Value;

// The stages in signal order at 25 °C, each op-amp an instance of the noisy
// subcircuit, with `control` as the deck's control block.
std::string Deck(const Stages &stages, const OpAmp &op, const std::string &control) {
  return ngspice::StagesDeck("noise of the stages", std::string(kNoiseDeckTemperatureCard), stages,
                             "NOISYOP", NoisyOpAmpSubcircuit(op, "NOISYOP").value(), control);
}

// The control block: a .noise from 1 Hz to topHz with every device's part
// summarised, its totals printed, and the density written to `data` unless
// that is empty.
std::string NoiseControl(std::size_t stages, double topHz, const std::string &data) {
  std::string c = "set numdgt=12\nnoise v(" + StageOutput(stages) + ") vin dec " +
                  std::to_string(kPointsPerDecade) + " 1 " + Value(topHz) + " 1\nprint all\n";
  if (!data.empty())
    c += "setplot noise1\nwrdata " + data + " onoise_spectrum\n";
  return c;
}

// ngspice's integrated output noise (V rms), device by device, gathered
// into the core's parts by the designators both decks name them by
// (DesignatorsOf): "r10" is R2 of stage 3, "r.xu2.rvn" the voltage noise of
// stage 2's op-amp, its .rip and .rin the current noise.
struct Totals {
  std::optional<double> total;
  std::map<std::pair<std::size_t, NoisePart>, double> power; // V²
  bool unknownDevice = false;
};

Totals TotalsOf(const QString &output) {
  Totals t;
  t.total = ngspice::Measured(output, "onoise_total");
  std::map<QString, std::pair<std::size_t, NoisePart>> parts;
  for (std::size_t k = 0; k < kStageCount; ++k) {
    const StageDesignators d = DesignatorsOf(k);
    for (const auto &[name, part] : {std::pair{d.r1, NoisePart::R1},
                                     {d.r2, NoisePart::R2},
                                     {d.rf, NoisePart::Rf},
                                     {d.rg, NoisePart::Rg}})
      parts[QString::fromStdString(name).toLower()] = {k, part};
    const QString op = "r.x" + QString::fromStdString(d.opAmp).toLower() + ".r";
    parts[op + "vn"] = {k, NoisePart::Voltage};
    parts[op + "ip"] = parts[op + "in"] = {k, NoisePart::Current};
  }
  const QRegularExpression line("^\\s*onoise_total_(\\S+)\\s*=\\s*(\\S+)",
                                QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(output); it.hasNext();) {
    const auto m = it.next();
    const QString device = m.captured(1).toLower();
    if (device.endsWith("_thermal") || device.endsWith("_1overf"))
      continue;
    const auto v = ReadNumber(m.captured(2));
    if (!v)
      continue;
    const auto part = parts.find(device);
    if (part == parts.end()) {
      t.unknownDevice = true;
      continue;
    }
    t.power[part->second] += *v * *v;
  }
  return t;
}

QString Text(double v) {
  return QString::number(v, 'g', 8);
}

// The designs both tests take at 1 and 10 nF, each with the op-amp quiet and
// noisy.
const struct {
  const char *name;
  int type, order;
} kDesigns[] = {{"Butterworth 2-Pole", Butterworth, Pole2},
                {"Bessel 4-Pole", Bessel, Pole4},
                {"Chebyshev 3.0 dB 6-Pole", Cheb3, Pole6}};

} // namespace

class TestNoiseNgSpice : public ngspice::Fixture {
  Q_OBJECT

  // ngspice's .noise of the deck `deck(control)` builds around the control
  // lines, from 1 Hz to 10·F or to 100·F, the density written for the latter.
  ngspice::Folder::DataRun RunNoise(const char *stem, std::size_t stages, bool hundred,
                                    const std::function<std::string(const std::string &)> &deck) {
    const double top = (hundred ? 100 : 10) * kFreq * 1e3;
    return folder_.RunWithData(
        stem,
        [&](const std::string &file) {
          return deck(NoiseControl(stages, top, hundred ? file : ""));
        },
        60000);
  }

private slots:
  void noiseMatchesNgSpice_data();
  void noiseMatchesNgSpice();
  void copiedDeckMatchesNgSpice_data();
  void copiedDeckMatchesNgSpice();
};

void TestNoiseNgSpice::noiseMatchesNgSpice_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  for (const auto &d : kDesigns)
    for (const double cap : {1.0, 10.0}) {
      const Stages stages = Design(d.type, d.order, cap);
      QTest::addRow("%s, %g nF, resistors alone", d.name, cap) << stages << Amp({}, {});
      QTest::addRow("%s, %g nF, 10 nV/rtHz and 1 pA/rtHz", d.name, cap) << stages << Amp(10.0, 1.0);
    }
  // An ideal op-amp with noise: the deck's gain of 10^9 and no Ro.
  OpAmp ideal;
  ideal.voltageNoiseNv = 4.0;
  ideal.currentNoisePa = 0.5;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 10 nF, ideal op-amp, 4 nV/rtHz and 0.5 pA/rtHz")
      << Design(Cheb3, Pole6, 10) << ideal;
}

// The density within 0.1 % of ngspice's at every point of its sweep from
// F/100 to 100·F; the integrated noise to 10·F and to 100·F, each stage's
// part and the largest contributor's within 0.1 %, and no device of
// ngspice's above the largest.
void TestNoiseNgSpice::noiseMatchesNgSpice() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const NoiseFigures figures = AnalyseNoise(stages, op, kFreq);
  QVERIFY(figures.applicable);

  double worstDensity = 0;
  for (const bool hundred : {false, true}) {
    const NoiseBand &band = hundred ? figures.to100F : figures.to10F;
    const auto [run, rows] =
        RunNoise("noise", stages.size(), hundred,
                 [&](const std::string &control) { return Deck(stages, op, control); });
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const Totals t = TotalsOf(run.output);
    QVERIFY2(t.total && !t.unknownDevice && !t.power.empty(), qPrintable(run.output));

    const double total = *t.total * 1e6;
    QVERIFY(band.totalUv && band.largestUv);
    qInfo("1 Hz to %s: %.5f uV rms, ngspice %.5f uV rms; largest %s", hundred ? "100F" : "10F",
          *band.totalUv, total, NoiseContributorText(band.largest).c_str());
    QVERIFY2(std::abs(*band.totalUv / total - 1) < 1e-3,
             qPrintable(Text(*band.totalUv) + " uV, ngspice " + Text(total)));
    std::vector<double> stage(stages.size(), 0);
    double largest = 0;
    for (const auto &[key, power] : t.power) {
      QVERIFY(key.first < stages.size());
      stage[key.first] += power;
      largest = std::max(largest, power);
    }
    for (std::size_t k = 0; k < stages.size(); ++k)
      QVERIFY2(std::abs(band.stageUv[k] / (std::sqrt(stage[k]) * 1e6) - 1) < 1e-3,
               qPrintable(QString("stage %1: %2 uV, ngspice %3 uV")
                              .arg(k + 1)
                              .arg(Text(band.stageUv[k]))
                              .arg(Text(std::sqrt(stage[k]) * 1e6))));
    const auto mine = t.power.find({band.largest.stage, band.largest.part});
    QVERIFY(mine != t.power.end());
    QVERIFY2(std::abs(*band.largestUv / (std::sqrt(mine->second) * 1e6) - 1) < 1e-3,
             qPrintable(Text(*band.largestUv)));
    QVERIFY2(
        std::sqrt(largest) * 1e6 <= *band.largestUv * (1 + 1e-3),
        qPrintable(QString("ngspice has a part of %1 uV").arg(Text(std::sqrt(largest) * 1e6))));

    if (!hundred)
      continue;
    QVERIFY2(rows.size() > std::size_t(5 * kPointsPerDecade), qPrintable(run.output));
    int compared = 0;
    for (const auto &row : rows) {
      QCOMPARE(row.size(), std::size_t(2)); // frequency, density
      const double fKHz = row[0] / 1e3, nv = row[1] * 1e9;
      if (fKHz < kFreq / 100 * (1 - 1e-9) || fKHz > kFreq * 100 * (1 + 1e-9))
        continue;
      const auto d = OutputNoiseAt(stages, op, fKHz);
      QVERIFY(d);
      const double err = std::abs(d->totalNv / nv - 1);
      worstDensity = std::max(worstDensity, err);
      QVERIFY2(err < 1e-3, qPrintable(QString("%1 kHz: %2 nV/rtHz, ngspice %3")
                                          .arg(fKHz)
                                          .arg(Text(d->totalNv))
                                          .arg(Text(nv))));
      ++compared;
    }
    QVERIFY(compared >= 4 * kPointsPerDecade);
  }
  qInfo("density at most %.3g from ngspice's", worstDensity);
}

void TestNoiseNgSpice::copiedDeckMatchesNgSpice_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("cap");
  QTest::addColumn<OpAmp>("op");
  for (const auto &d : kDesigns)
    for (const double cap : {1.0, 10.0}) {
      // Noise entered as zero: the deck carries the op-amp's model and its
      // temperature, and only the resistors are noisy.
      QTest::addRow("%s, %g nF, resistors alone", d.name, cap)
          << d.type << d.order << cap << Amp(0.0, 0.0);
      QTest::addRow("%s, %g nF, 10 nV/rtHz and 1 pA/rtHz", d.name, cap)
          << d.type << d.order << cap << Amp(10.0, 1.0);
    }
  // The noise fields empty and the op-amp ideal: the deck as it is without
  // noise, whose resistors are the only noise there is.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 10 nF, ideal op-amp, no noise entered")
      << int(Cheb3) << int(Pole6) << 10.0 << OpAmp{};
}

// The deck the window copies, with nothing but a control block added, gives
// under ngspice's .noise the density the response data writes (within 0.1 %
// from F/100 to 100·F) and the integrated noise the tooltip's lines give
// (within 0.1 %, four digits as written).
void TestNoiseNgSpice::copiedDeckMatchesNgSpice() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, cap);
  QFETCH(OpAmp, op);
  const DesignReport report = AnalyseDesign(cases::StateOf(kFreq, cap, cap, cap), type, order,
                                            cases::ChoicesOf(DesignChoices{}.series, op));
  const auto deck = SpiceDeck(report, "copied");
  const NoiseFigures noise = DesignNoise(report);
  QVERIFY(deck && noise.applicable);
  const bool noiseEntered = op.voltageNoiseNv || op.currentNoisePa;
  QCOMPARE(deck->find(kNoiseDeckTemperatureCard) != std::string::npos, noiseEntered);
  QCOMPARE(deck->find(".noise ") != std::string::npos, noiseEntered);
  // Without noise entered the deck claims no temperature; ngspice's own is
  // 27 °C, the program's 25 °C.
  const std::string temperature = noiseEntered ? "" : "option temp=25\n";
  const Cascade built = CascadeOf(report, true);
  const Stages stages(built.stages().begin(), built.stages().end());
  const std::string output = DeckOutputNode(stages.size());
  QCOMPARE(output, StageOutput(stages.size()));
  const QStringList tips = [&] {
    QStringList out;
    for (const std::string &l : FilterTipLines(report, nullptr, "."))
      out << QString::fromStdString(l);
    return out;
  }();

  for (const bool hundred : {false, true}) {
    const NoiseBand &band = hundred ? noise.to100F : noise.to10F;
    const auto [run, rows] =
        RunNoise("copied", stages.size(), hundred, [&](const std::string &control) {
          return ngspice::BeforeEnd(ngspice::WithoutControl(*deck),
                                    ".control\n" + temperature + control + "quit\n.endc\n");
        });
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const Totals t = TotalsOf(run.output);
    QVERIFY2(t.total && !t.unknownDevice, qPrintable(run.output));
    const double total = *t.total * 1e6;
    const QString line =
        tips.filter(hundred ? "Output noise 1 Hz to 100·F" : "Output noise 1 Hz to 10·F").value(0);
    QVERIFY2(!line.isEmpty(), qPrintable(tips.join('\n')));
    qInfo("%s; ngspice on the copied deck %.5f uV rms", qPrintable(line), total);
    QVERIFY2(std::abs(*band.totalUv / total - 1) < 1e-3,
             qPrintable(Text(*band.totalUv) + " uV, ngspice " + Text(total)));
    // The figure as the line writes it, four digits, within their rounding.
    const auto written = ReadNumber(line.section(' ', 6, 6));
    QVERIFY2(written && std::abs(*written / total - 1) < 1e-3, qPrintable(line));
    if (!hundred)
      continue;

    const Result<FilterCurves> sampled = SampleFilterCurves(report);
    QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
    const FilterCurves &curves = *sampled;
    QCOMPARE(curves.noiseNv.size(), curves.fKHz.size());
    std::map<long long, double> ngspiceNv; // by the point's index at 1000 a decade
    for (const auto &row : rows)
      if (row.size() == 2 && row[0] > 0)
        ngspiceNv[std::llround(std::log10(row[0]) * kPointsPerDecade)] = row[1] * 1e9;
    double worst = 0;
    for (std::size_t k = 0; k < curves.fKHz.size(); ++k) {
      const auto it =
          ngspiceNv.find(std::llround(std::log10(curves.fKHz[k] * 1e3) * kPointsPerDecade));
      QVERIFY2(it != ngspiceNv.end(), qPrintable(QString("%1 kHz").arg(curves.fKHz[k])));
      const double err = std::abs(curves.noiseNv[k] / it->second - 1);
      worst = std::max(worst, err);
      QVERIFY2(err < 1e-3, qPrintable(QString("%1 kHz: %2 nV/rtHz, ngspice %3")
                                          .arg(curves.fKHz[k])
                                          .arg(Text(curves.noiseNv[k]))
                                          .arg(Text(it->second))));
    }
    qInfo("the response data's density at most %.3g from ngspice's", worst);
  }
}

QTEST_GUILESS_MAIN(TestNoiseNgSpice)
#include "tst_noise_ngspice.moc"
