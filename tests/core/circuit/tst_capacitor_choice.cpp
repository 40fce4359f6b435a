#include "core/analysis/DesignReport.h"
#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/StageCalc.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The choice is checked here by brute force: every member of the series
// in 10 pF … 10 µF is sized by the normal calculation, judged by the rule
// as written out below (ranges from the logarithms of the resistors, f0
// and Q from the circuit's node equations), and none may beat the one the
// program chose.

using namespace vimo;
using cases::StateOf;

Q_DECLARE_METATYPE(Series)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The capacitor series as IEC 60063 prints them.
std::vector<int> Printed(Series s) {
  switch (s) {
  case Series::E3:
    return {10, 22, 47};
  case Series::E6:
    return {10, 15, 22, 33, 47, 68};
  case Series::E12:
    return {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82};
  case Series::E24:
    return {10, 11, 12, 13, 15, 16, 18, 20, 22, 24, 27, 30,
            33, 36, 39, 43, 47, 51, 56, 62, 68, 75, 82, 91};
  default:
    return {};
  }
}

// Every printed value × 10^n nF from 10 pF to 10 µF, as the double nearest
// the decimal.
std::vector<double> Members(Series s) {
  std::vector<double> out;
  for (int exponent = -4; exponent <= 4; ++exponent)
    for (int significand : Printed(s)) {
      const std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
      double v = 0;
      std::from_chars(text.data(), text.data() + text.size(), v);
      if (v >= 0.01 && v <= 10000)
        out.push_back(v);
    }
  return out;
}

// The rule's view of one capacitor in one stage.
struct Judged {
  double capacitor;
  StandardResistors standard;
  bool inRange;
  double outside; // decades beyond the range of the farthest resistor
  double margin;  // decades inside the range of the nearest one
  double error;
};

std::optional<Judged> Judge(int type, int order, int stage, double freq, double cap,
                            Series resistors) {
  DesignState state = StateOf(freq, cap, cap, cap);
  try {
    CalcStages(state, type, order, ".");
  } catch (const FloatError &) {
    return std::nullopt;
  }
  const auto i = static_cast<std::size_t>(stage);
  const auto r =
      ChooseStandardResistors(resistors, state.Res[i].R1, state.Res[i].R2, state.RfbRes[i]);
  if (!r)
    return std::nullopt;
  Judged j{cap, *r, true, 0, kInf, 0};
  for (double kOhm : {r->R1, r->R2, r->Rfb}) {
    const double decade = std::log10(kOhm); // 0 at 1 kΩ, 3 at 1 MΩ
    j.inRange = j.inRange && kOhm >= 1 && kOhm <= 1000;
    j.margin = std::min({j.margin, decade, 3 - decade});
    j.outside = std::max({j.outside, -decade, decade - 3});
  }
  const auto exact =
      nodal::FiguresOf(EqualCapacitorStage(state.Res[i].R1, state.Res[i].R2, cap, state.RfbRes[i]));
  const auto built = nodal::FiguresOf(EqualCapacitorStage(r->R1, r->R2, cap, r->Rfb));
  const double ef = built.f0KHz / exact.f0KHz - 1, eq = built.q / exact.q - 1;
  j.error = ef * ef + eq * eq;
  return j;
}

// Whether `a` beats `b` by the rule; figures that agree within what the
// two routes round differently count as equal, and the next step decides.
bool Beats(const Judged &a, const Judged &b) {
  constexpr double kDecades = 1e-9;
  if (a.inRange != b.inRange)
    return a.inRange;
  if (!a.inRange && std::abs(a.outside - b.outside) > kDecades)
    return a.outside < b.outside;
  if (std::abs(a.margin - b.margin) > kDecades)
    return a.margin > b.margin;
  if (std::abs(a.error - b.error) > 1e-9 * std::max(a.error, b.error) + 1e-24)
    return a.error < b.error;
  return a.capacitor < b.capacitor;
}

QString Tag(int type, int order, double freq, Series caps, Series resistors) {
  static const char *const kOrders[] = {"1-Pole", "2-Pole", "4-Pole", "6-Pole"};
  return QStringLiteral("%1 %2 %3 kHz, C in %4, R in %5")
      .arg(QLatin1String(cases::kTypeNames[type]), QLatin1String(kOrders[order]))
      .arg(freq)
      .arg(QLatin1String(SeriesName(caps).data()), QLatin1String(SeriesName(resistors).data()));
}

} // namespace

class TestCapacitorChoice : public QObject {
  Q_OBJECT

private slots:
  void chosenIsTheBestMember_data();
  void chosenIsTheBestMember();
  void noRangeReachedTakesTheLeastOutside_data();
  void noRangeReachedTakesTheLeastOutside();
  void nothingToChoose_data();
  void nothingToChoose();
};

void TestCapacitorChoice::chosenIsTheBestMember_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("freq");
  QTest::addColumn<Series>("caps");
  QTest::addColumn<Series>("resistors");
  // 10 Hz to 1 MHz, decades and values between them, and two corners
  // beyond, where no capacitor keeps every resistor in range.
  const double corners[] = {0.0001, 0.01, 0.0316, 0.1, 0.47, 1, 2.2, 10, 33, 100, 470, 1000, 10000};
  std::size_t n = 0;
  for (int type = 0; type < kFilterTypeCount; ++type)
    for (int order = 0; order < kOrderCount; ++order)
      for (double freq : corners)
        for (Series caps : kCapacitorSeries) {
          // Every resistor series in turn, Exact included.
          const Series resistors = kAllSeries[n++ % kAllSeries.size()];
          QTest::newRow(qPrintable(Tag(type, order, freq, caps, resistors)))
              << type << order << freq << caps << resistors;
        }
}

void TestCapacitorChoice::chosenIsTheBestMember() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, freq);
  QFETCH(Series, caps);
  QFETCH(Series, resistors);
  DesignChoices choices;
  choices.series = resistors;
  choices.capacitorSeries = caps;
  const ChosenCapacitors chosen = ChooseCapacitors(freq, type, order, choices);
  const std::vector<double> members = Members(caps);

  DesignState written = StateOf(freq, 1, 1, 1);
  for (int s = 0; s < kStageCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    QCOMPARE(chosen[i].has_value(), StageSizeable(type, order, s));
    if (!chosen[i])
      continue;
    const CapacitorFit &fit = *chosen[i];
    QVERIFY2(std::find(members.begin(), members.end(), fit.capacitor) != members.end(),
             qPrintable(QString::number(fit.capacitor, 'g', 17)));

    const auto mine = Judge(type, order, s, freq, fit.capacitor, resistors);
    QVERIFY(mine);
    // The figures the choice stands on are those of the sizing.
    QCOMPARE(fit.standard.R1, mine->standard.R1);
    QCOMPARE(fit.standard.R2, mine->standard.R2);
    QCOMPARE(fit.standard.Rfb, mine->standard.Rfb);
    QCOMPARE(fit.inRange, mine->inRange);
    QVERIFY(std::abs(fit.margin - mine->margin) < 1e-9);
    QVERIFY(fit.inRange ? fit.outside == 0 : std::abs(fit.outside - mine->outside) < 1e-9);

    bool anyInRange = false;
    for (double m : members) {
      const auto other = Judge(type, order, s, freq, m, resistors);
      QVERIFY(other); // 10 Hz … 1 MHz: every member builds every stage
      anyInRange = anyInRange || other->inRange;
      QVERIFY2(
          !Beats(*other, *mine),
          qPrintable(
              QStringLiteral("stage %1: %2 nF beats %3 nF").arg(s + 1).arg(m).arg(fit.capacitor)));
    }
    QCOMPARE(fit.inRange, anyInRange);

    // Written as the window writes a value and read back as it reads one.
    const auto read = ReadEntryText(FormatGeneral(fit.capacitor, "."), ".");
    QVERIFY(read);
    QCOMPARE(*read, fit.capacitor);
    written.Cap[i] = *read;
  }

  // What the window then shows is the normal calculation for those values.
  const DesignReport report = AnalyseDesign(written, type, order, choices);
  QCOMPARE(report.failure, DesignFailure::None);
  QCOMPARE(CheckReport(report), std::optional<std::string>());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i])
      continue;
    const StageReport &st = report.stages[i];
    QCOMPARE(st.capacitor, chosen[i]->capacitor);
    QCOMPARE(st.standard.R1, chosen[i]->standard.R1);
    QCOMPARE(st.standard.R2, chosen[i]->standard.R2);
    QCOMPARE(st.standard.Rf, chosen[i]->standard.Rfb);
    const bool flagged = st.r1Range != RangeFlag::InRange || st.r2Range != RangeFlag::InRange ||
                         st.rfbRange != RangeFlag::InRange;
    QCOMPARE(flagged, !chosen[i]->inRange);
  }
}

void TestCapacitorChoice::noRangeReachedTakesTheLeastOutside_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<Series>("caps");
  QTest::addColumn<double>("expected");
  QTest::addColumn<bool>("above");
  // R ∝ 1/(f·C), and the third stage spans R2 = 1.297 kΩ to Rfb = 427 kΩ
  // at f·C = 10 kHz·nF (the result fields at the start values). At 0.1 Hz even 10 µF gives f·C = 1:
  // Rfb near 4.3 MΩ, least far above with the largest capacitor. At 10 MHz even 10 pF gives f·C =
  // 100: R2 near 0.13 kΩ, least far below with the smallest.
  for (Series caps : kCapacitorSeries) {
    QTest::addRow("0.1 Hz, %s", SeriesName(caps).data()) << 0.0001 << caps << 10000.0 << true;
    QTest::addRow("10 MHz, %s", SeriesName(caps).data()) << 10000.0 << caps << 0.01 << false;
  }
}

void TestCapacitorChoice::noRangeReachedTakesTheLeastOutside() {
  QFETCH(double, freq);
  QFETCH(Series, caps);
  QFETCH(double, expected);
  QFETCH(bool, above);
  DesignChoices choices;
  choices.capacitorSeries = caps;
  const auto chosen = ChooseCapacitors(freq, Cheb3, Pole6, choices);
  QVERIFY(chosen[2]);
  const CapacitorFit &fit = *chosen[2];
  QCOMPARE(fit.capacitor, expected);
  QVERIFY(!fit.inRange);
  const double farthest =
      above ? std::log10(fit.standard.Rfb / 1000) : -std::log10(fit.standard.R2);
  QVERIFY2(std::abs(fit.outside - farthest) < 1e-12, qPrintable(QString::number(fit.outside)));
  QVERIFY(fit.outside > 0.5 && fit.outside < 1);
  QCOMPARE(fit.margin, -fit.outside);
}

void TestCapacitorChoice::nothingToChoose_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<Series>("caps");
  QTest::newRow("1-Pole sizes no stage") << 10.0 << int(Butterworth) << int(Pole1) << Series::E6;
  QTest::newRow("zero corner") << 0.0 << int(Cheb3) << int(Pole6) << Series::E6;
  QTest::newRow("negative corner") << -10.0 << int(Cheb3) << int(Pole6) << Series::E12;
  QTest::newRow("corner NaN") << kNaN << int(Bessel) << int(Pole4) << Series::E6;
  QTest::newRow("infinite corner") << kInf << int(Bessel) << int(Pole4) << Series::E24;
  QTest::newRow("denormal corner, every sizing overflows")
      << std::numeric_limits<double>::denorm_min() << int(Bessel) << int(Pole6) << Series::E3;
  QTest::newRow("type past the list") << 10.0 << kFilterTypeCount << int(Pole6) << Series::E6;
  QTest::newRow("order below the list") << 10.0 << int(Bessel) << -1 << Series::E6;
  QTest::newRow("a series without a list") << 10.0 << int(Cheb3) << int(Pole6) << Series::Exact;
}

void TestCapacitorChoice::nothingToChoose() {
  QFETCH(double, freq);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(Series, caps);
  DesignChoices choices;
  choices.capacitorSeries = caps;
  for (const auto &stage : ChooseCapacitors(freq, type, order, choices))
    QVERIFY(!stage);
}

QTEST_APPLESS_MAIN(TestCapacitorChoice)
#include "tst_capacitor_choice.moc"
