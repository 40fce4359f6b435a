/*
 * Checks how CalcStages sizes a filter's resistors, both in the numbers it stores and in the nine
 * texts it returns. The DesignState is input and output at once: a run reads Freq and Cap and
 * writes Res and RfbRes, so a second run on the same state shows what it leaves alone. Table rows
 * pin the texts and the errors, while the prototype test puts the stored parts back into a circuit
 * and solves that independently. The remaining tests cover partial runs, negative values, the
 * decimal separator and very large results.
 */
#include "core/circuit/StageCalc.h"
#include "core/number/FloatError.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>
#include <complex>

using vimo::CalcStages;
using vimo::DesignState;
using vimo::FloatError;
using vimo::StageTexts;

// Lets a StageTexts travel through QVariant, which the "expected" column and QFETCH depend on.
Q_DECLARE_METATYPE(StageTexts)

namespace {

using namespace vimo; // the type and order names of the lists
using cases::StateOf;

// Takes nine strings in the order CalcStages returns them: R1, R2 and Rfb of stage 1, then of
// stages 2 and 3. The index is not checked against the size of StageTexts, so a list must not be
// longer than that.
StageTexts Texts(std::initializer_list<const char *> nine) {
  StageTexts t;
  std::size_t i = 0;
  for (const char *s : nine)
    t[i++] = s;
  return t;
}

// Joins the nine texts into one string, so that a single QCOMPARE covers them and a mismatch
// prints both complete rows.
QString Show(const StageTexts &t) {
  QStringList l;
  for (const auto &s : t)
    l << QString::fromStdString(s);
  return l.join(" | ");
}

} // namespace

// Qt Test finds the private slots by name and runs a slot once per row of its _data partner, so
// the two names must stay in step.
class TestStageCalc : public QObject {
  Q_OBJECT

private slots:
  void texts_data();
  void texts();
  void stagesMatchTheirPrototype_data();
  void stagesMatchTheirPrototype();
  void errors_data();
  void errors();
  void failedRunKeepsEarlierStages();
  void unsizedStagesKeepStoredValues();
  void negativeValuesAreStoredButShownComplex();
  void separatorIsWritten();
  void hugeResultsAreScientific();
};

void TestStageCalc::texts_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<StageTexts>("expected");

  const auto start = StateOf(10, 1, 1, 1);
  const char *C = "Complex";
  // A 1-Pole filter has no stage to size, whatever its type: the first two cells read "Complex"
  // and the rest stay blank.
  for (int type = Bessel; type <= Cheb3; ++type)
    QTest::addRow("1-Pole type %d sizes nothing", type)
        << type << int(Pole1) << start << Texts({C, C, "", "", "", "", "", "", ""});
  QTest::newRow("Bessel 2-Pole") << int(Bessel) << int(Pole2) << start
                                 << Texts({"7.223", "21.672", "57.791", "", "", "", "", "", ""});
  QTest::newRow("Bessel 4-Pole shows trailing zeros")
      << int(Bessel) << int(Pole4) << start
      << Texts({"5.808", "21.322", "54.260", "7.996", "12.323", "40.638", "", "", ""});
  // At 10 kHz and 1 nF, R1 = 1000 / (√2 · 2π · 10) = 11.254 kΩ, R2 is twice that, and Rfb = 2 ·
  // (11.254 + 22.508) = 67.524.
  QTest::newRow("Butterworth 2-Pole")
      << int(Butterworth) << int(Pole2) << start
      << Texts({"11.254", "22.508", "67.524", "", "", "", "", "", ""});
  // Stage 3 is nearly stage 1 with R1 and R2 swapped. The third decimal, 30.749 against 30.747,
  // tells them apart, so the figures must not be evened out.
  QTest::newRow("Butterworth 6-Pole") << int(Butterworth) << int(Pole6) << start
                                      << Texts({"8.238", "30.747", "77.971", "11.254", "22.508",
                                                "67.524", "30.749", "8.238", "77.973"});
  QTest::newRow("Butterworth 4-Pole, own capacitors per stage")
      << int(Butterworth) << int(Pole4) << StateOf(1, 10, 22, 47)
      << Texts({"8.613", "29.409", "76.044", "9.452", "5.537", "29.978", "", "", ""});
  QTest::newRow("Chebyshev 3 dB 6-Pole") << int(Cheb3) << int(Pole6) << start
                                         << Texts({"56.798", "52.077", "217.751", "77.579", "6.489",
                                                   "168.135", "212.096", "1.297", "426.786"});
  // Freq × Cap is 50 here against 10 in the row above, so each resistor is a fifth of its value
  // there: 56.798 / 5 = 11.360.
  QTest::newRow("Chebyshev 3 dB 6-Pole, 0.5 kHz, 100 nF")
      << int(Cheb3) << int(Pole6) << StateOf(0.5, 100, 100, 100)
      << Texts({"11.360", "10.415", "43.550", "15.516", "1.298", "33.627", "42.419", "0.259",
                "85.357"});
  QTest::newRow("negative frequency") << int(Bessel) << int(Pole2) << StateOf(-10, 1, 1, 1)
                                      << Texts({C, C, "", "", "", "", "", "", ""});
  QTest::newRow("negative capacitor affects its own stage only")
      << int(Bessel) << int(Pole4) << StateOf(10, 1, -1, 1)
      << Texts({"5.808", "21.322", "54.260", C, C, "", "", "", ""});
  // Same texts as the row with 47 nF in stage 3: a 4-Pole filter does not use that capacitor, so
  // its zero must not raise an error.
  QTest::newRow("zero capacitor of a hidden stage is never divided by")
      << int(Butterworth) << int(Pole4) << StateOf(1, 10, 22, 0)
      << Texts({"8.613", "29.409", "76.044", "9.452", "5.537", "29.978", "", "", ""});
  // With no stage to size there is no division, so even an all-zero state passes.
  QTest::newRow("1-Pole with zero frequency raises nothing")
      << int(Cheb1) << int(Pole1) << StateOf(0, 0, 0, 0)
      << Texts({C, C, "", "", "", "", "", "", ""});
  // Freq × Cap is 1e310, beyond the double range, but the extended product holds it. R1 comes to
  // about 1.1e-308, still a double and far below the three decimals shown.
  QTest::newRow("results below a milliohm show as zero")
      << int(Butterworth) << int(Pole2) << StateOf(1e300, 1e10, 1, 1)
      << Texts({"0.000", "0.000", "0.000", "", "", "", "", "", ""});
  // ωc·C near 10^330 leaves R1 about 10^-331 in extended, which the store
  // takes to exactly 0 without an error; 0 is not negative, so not "Complex".
  QTest::newRow("results that underflow to zero show as zero")
      << int(Butterworth) << int(Pole2) << StateOf(1e300, 1e30, 1, 1)
      << Texts({"0.000", "0.000", "0.000", "", "", "", "", "", ""});
}

void TestStageCalc::texts() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(StageTexts, expected);
  const StageTexts got = CalcStages(state, type, order, ".");
  QCOMPARE(Show(got), Show(expected));
}

void TestStageCalc::stagesMatchTheirPrototype_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  // Starts at Pole2, since a 1-Pole filter has no sized stage to check.
  for (int t = 0; t < 6; ++t)
    for (int o = Pole2; o <= Pole6; ++o)
      QTest::addRow("%s %d-Pole", cases::kTypeNames[t],
                    o == Pole2   ? 2
                    : o == Pole4 ? 4
                                 : 6)
          << t << o;
}

// The computed parts, put into the circuit, must give the section the
// prototype asks for: natural frequency ωc/√b and quality factor √b/a, and
// at any frequency the response 2 / (1 + a·s/ωc + b·(s/ωc)²). Figures and
// response are found here from the circuit's node equations, not from the
// sizing rule.
void TestStageCalc::stagesMatchTheirPrototype() {
  QFETCH(int, type);
  QFETCH(int, order);
  const double freqKHz = 3.3;
  // Three different capacitors, so that a stage sized with another stage's capacitor would miss
  // its frequency.
  DesignState state = StateOf(freqKHz, 4.7, 1.0, 22.0);
  CalcStages(state, type, order, ".");

  for (int s = 0; s < vimo::kStageCount; ++s) {
    if (!vimo::StageSizeable(type, order, s))
      continue;
    const auto &k = vimo::CoefAt(type, order, s);
    const auto i = static_cast<std::size_t>(s);
    const double R1 = state.Res[i].R1, R2 = state.Res[i].R2, Rfb = state.RfbRes[i];
    // The three values are rounded to double separately when stored, so the relation holds only to
    // a relative tolerance.
    QVERIFY(std::abs(Rfb - 2 * (R1 + R2)) <= 1e-12 * Rfb);

    const vimo::StageParts parts = vimo::EqualCapacitorStage(R1, R2, state.Cap[i], Rfb);
    // The poles come from a quadratic fitted to the determinant, which
    // loses a few digits at high Q: 4e-12 at Q 12.8.
    const nodal::Figures built = nodal::FiguresOf(parts);
    QVERIFY2(std::abs(built.f0KHz / (freqKHz / std::sqrt(k.b)) - 1) < 1e-10,
             qPrintable(QString("stage %1 f0").arg(s)));
    QVERIFY2(std::abs(built.q / (std::sqrt(k.b) / k.a) - 1) < 1e-10,
             qPrintable(QString("stage %1 Q").arg(s)));

    for (double ratio : {0.1, 0.7, 1.0, 1.3, 5.0}) {
      // s/ωc on the imaginary axis. For a = √2, b = 1 and ratio 1 the expected response is 2 /
      // (j√2), of magnitude √2.
      const std::complex<double> sn(0, ratio);
      const auto expected = 2.0 / (1.0 + k.a * sn + k.b * sn * sn);
      const auto h = nodal::ResponseAtKHz(parts, ratio * freqKHz);
      // The quotient is complex, so its distance from 1 catches an error in phase as well as in
      // magnitude.
      QVERIFY2(std::abs(h / expected - 1.0) < 1e-9,
               qPrintable(QString("stage %1 at %2 ωc").arg(s).arg(ratio)));
    }
  }
}

void TestStageCalc::errors_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  const int zero = int(FloatError::Kind::ZeroDivide), over = int(FloatError::Kind::Overflow);
  const QString zeroMsg = "Floating point division by zero", overMsg = "Floating point overflow";
  QTest::newRow("zero frequency") << int(Bessel) << int(Pole2) << StateOf(0, 1, 1, 1) << zero
                                  << zeroMsg;
  // Negative zero counts as zero: it raises the division error instead of giving "Complex".
  QTest::newRow("negative zero frequency")
      << int(Bessel) << int(Pole2) << StateOf(-0.0, 1, 1, 1) << zero << zeroMsg;
  QTest::newRow("zero capacitor of a sized stage")
      << int(Cheb2) << int(Pole6) << StateOf(10, 1, 1, 0) << zero << zeroMsg;
  // The product is about 1e-647, which would be 0 in double but is nonzero in extended. The
  // division therefore succeeds, and the overflow comes when R1 is stored as a double.
  QTest::newRow("product of denormals still divides, but R1 overflows")
      << int(Butterworth) << int(Pole2) << StateOf(5e-324, 5e-324, 1, 1) << over << overMsg;
  // R1 = 72.23 / 7.2e-307 ≈ 1.0e308 is below the largest double, 1.8e308, but R2 ≈ 3.0e308 is not.
  QTest::newRow("R1 fits, R2 overflows")
      << int(Bessel) << int(Pole2) << StateOf(1, 7.2e-307, 1, 1) << over << overMsg;
  // R1 ≈ 4.0e307 and R2 ≈ 8.0e307 fit, but twice their sum, about 2.4e308, does not.
  QTest::newRow("R1 and R2 fit, Rfb overflows")
      << int(Butterworth) << int(Pole2) << StateOf(1, 2.8e-306, 1, 1) << over << overMsg;
}

void TestStageCalc::errors() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(int, kind);
  QFETCH(QString, message);
  try {
    CalcStages(state, type, order, ".");
    QFAIL("no error raised");
  } catch (const FloatError &e) {
    QCOMPARE(int(e.kind()), kind);
    QCOMPARE(QString(e.what()), message);
  }
}

void TestStageCalc::failedRunKeepsEarlierStages() {
  DesignState state = StateOf(10, 1, 2, 0);
  QVERIFY_THROWS_EXCEPTION(FloatError, CalcStages(state, Butterworth, Pole6, "."));
  // Stages 1 and 2 were sized before stage 3 divided by zero.
  QVERIFY(std::abs(state.Res[0].R1 - 8.238) < 5e-4);
  // Stage 2 has 2 nF, which halves the 11.254 kΩ it would get with 1 nF.
  QVERIFY(std::abs(state.Res[1].R1 - 11.254 / 2) < 5e-4);
  // The division fails before anything of stage 3 is stored, so its resistors are still zero.
  QCOMPARE(state.Res[2].R1, 0.0);
  QCOMPARE(state.RfbRes[2], 0.0);
}

void TestStageCalc::unsizedStagesKeepStoredValues() {
  DesignState state = StateOf(10, 1, 1, 1);
  CalcStages(state, Butterworth, Pole6, ".");
  const auto before = state.Res;
  const auto rfbBefore = state.RfbRes;
  // The new frequency makes an unwanted resize visible: at 20 kHz stage 2 would drop from 11.254
  // to 5.627. Stage 1 does change, from 8.238 in the 6-Pole filter to 5.627 in the 2-Pole one.
  state.Freq = 20;
  CalcStages(state, Butterworth, Pole2, ".");
  QVERIFY(state.Res[0].R1 < before[0].R1); // stage 1 resized
  QCOMPARE(state.Res[1].R1, before[1].R1);
  QCOMPARE(state.Res[2].R2, before[2].R2);
  QCOMPARE(state.RfbRes[2], rfbBefore[2]);
}

void TestStageCalc::negativeValuesAreStoredButShownComplex() {
  DesignState state = StateOf(-10, 1, 1, 1);
  CalcStages(state, Butterworth, Pole2, ".");
  // The sign of the frequency carries into the stored value, so −11.254 is expected and the sum is
  // near zero.
  QVERIFY(std::abs(state.Res[0].R1 + 11.254) < 5e-4);
  QVERIFY(state.Res[0].R2 < 0);
  QVERIFY(state.RfbRes[0] < 0);
}

void TestStageCalc::separatorIsWritten() {
  DesignState state = StateOf(10, 1, 1, 1);
  const auto t = CalcStages(state, Butterworth, Pole2, ",");
  QCOMPARE(QString::fromStdString(t[0]), QString("11,254"));
  QCOMPARE(QString::fromStdString(t[2]), QString("67,524"));
}

// Only absurdly small Freq × Cap gets here: 10^18 kΩ and more is written
// with its 18 digits and an exponent instead of 19+ integer digits.
void TestStageCalc::hugeResultsAreScientific() {
  DesignState state = StateOf(1e-10, 1e-10, 1, 1);
  const auto t = CalcStages(state, Butterworth, Pole2, ".");
  // R1 = 1 / (1.4142 · 2π · 1e-20) · 1000 = 1.125406187893475…e22
  QVERIFY2(t[0].starts_with("1.12540618789347") && t[0].ends_with("E22"), t[0].c_str());
  // R2 = 1.4142 / (2π · 1e-20) · 1000. It is not exactly twice R1, because the coefficient is
  // 1.4142 and its square is 1.99996.
  QVERIFY2(t[1].starts_with("2.25076920520558") && t[1].ends_with("E22"), t[1].c_str());
  QVERIFY2(t[0].size() <= 23, t[0].c_str()); // at most 18 digits, separator, E22
}

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStageCalc)
#include "tst_stage_calc.moc"
