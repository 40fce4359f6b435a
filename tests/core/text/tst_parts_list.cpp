#include "core/analysis/DesignReport.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/PreferredSeries.h"
#include "core/text/Designators.h"
#include "core/text/FigureText.h"
#include "core/text/PartsList.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <map>
#include <optional>

using namespace vimo;
using cases::StateOf;

Q_DECLARE_METATYPE(vimo::DesignState)
Q_DECLARE_METATYPE(vimo::DesignChoices)

namespace {

std::optional<double> Plain(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  double v = 0;
  const auto [end, ec] = std::from_chars(bytes.begin(), bytes.end(), v);
  if (ec != std::errc() || end != bytes.end())
    return std::nullopt;
  return v;
}

// A value as the list writes it, "28,7 kΩ" or "330 pF", back in ohms or
// farads; none for a text of another shape.
std::optional<double> ValueOf(const QString &cell, const QString &separator) {
  const QStringList f = cell.split(' ');
  if (f.size() != 2)
    return std::nullopt;
  QString number = f[0];
  number.replace(separator, ".");
  const auto v = Plain(number);
  QString unit = f[1];
  if (!v || !(unit.endsWith(QStringLiteral("Ω")) || unit.endsWith('F')))
    return std::nullopt;
  unit.chop(1);
  const std::map<QString, double> prefixes = {{"p", 1e-12}, {"n", 1e-9}, {"µ", 1e-6}, {"m", 1e-3},
                                              {"", 1},      {"k", 1e3},  {"M", 1e6},  {"G", 1e9}};
  const auto prefix = prefixes.find(unit);
  if (prefix == prefixes.end())
    return std::nullopt;
  return *v * prefix->second;
}

struct Listed {
  QString value, series, tolerance;
  int quantity = 0; // of the row the designator is in
};

// Every designator of the list with its row's cells; `rows` counts them.
std::map<QString, Listed> ByDesignator(const QStringList &lines, int &rows) {
  std::map<QString, Listed> parts;
  rows = 0;
  for (const QString &line : lines.mid(2)) {
    const QStringList cells = line.split('\t');
    if (cells.size() != 5)
      continue;
    ++rows;
    const QStringList names = cells[0].split(", ");
    for (const QString &name : names)
      parts[name] = {cells[1], cells[2], cells[3], cells[4].toInt()};
    if (names.size() != cells[4].toInt())
      parts[QStringLiteral("bad quantity")] = {};
  }
  return parts;
}

// The element cards of a deck by name: the last field is the value.
std::map<QString, QString> DeckElements(const std::string &deck) {
  std::map<QString, QString> elements;
  const QStringList lines = QString::fromStdString(deck).split('\n');
  bool control = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
    if (f.isEmpty() || f[0].startsWith('*'))
      continue;
    if (f[0] == ".subckt")
      break;
    if (f[0] == ".control" || f[0] == ".endc")
      control = f[0] == ".control";
    if (control || f[0].startsWith('.'))
      continue;
    elements[f[0]] = f.last();
  }
  return elements;
}

} // namespace

class TestPartsList : public QObject {
  Q_OBJECT

private slots:
  void aHandCheckedDesign();
  void listAndDeckNameEveryPartAlike_data();
  void listAndDeckNameEveryPartAlike();
  void capacitorsOutsideTheSeriesSaySo();
  void noStageNoParts();
};

// Butterworth 4-Pole at 10 kHz, 1 nF, E24: with ωC = 62.83 µS, stage 1
// (a = 1.8478, b = 1) has R2 = a/(ωC) = 29.4 kΩ → 30 kΩ, R1 = b/(a·ωC) =
// 8.61 kΩ → 8.2 kΩ, Rfb = 2·(R1 + R2) = 76 kΩ → 75 kΩ; stage 2 (a =
// 0.7654) 12.18 → 12 kΩ, 20.79 → 20 kΩ and 65.9 → 68 kΩ. Each stage two
// Rfb and two capacitors of 1 nF, and an op-amp.
void TestPartsList::aHandCheckedDesign() {
  DesignChoices choices;
  choices.series = Series::E24;
  const auto report = AnalyseDesign(StateOf(10, 1, 1, 1), Butterworth, Pole4, choices);
  QCOMPARE(QString::fromStdString(PartsList(report, ",")),
           QStringLiteral("Parts of the Butterworth 4-Pole low-pass filter, F = 10 kHz, resistors "
                          "E24, capacitors E6\n"
                          "Designators\tValue\tSeries\tTolerance\tQuantity\n"
                          "R1\t8,2 kΩ\tE24\t±1 %\t1\n"
                          "R2\t30 kΩ\tE24\t±1 %\t1\n"
                          "R3, R4\t75 kΩ\tE24\t±1 %\t2\n"
                          "R5\t20 kΩ\tE24\t±1 %\t1\n"
                          "R6\t12 kΩ\tE24\t±1 %\t1\n"
                          "R7, R8\t68 kΩ\tE24\t±1 %\t2\n"
                          "C1, C2, C3, C4\t1 nF\tE6\t±5 %\t4\n"
                          "U1, U2\top-amp, ideal (no figures entered)\t\t\t2\n"));
}

void TestPartsList::listAndDeckNameEveryPartAlike_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("separator");
  DesignChoices e96;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, E96, ideal op-amp")
      << int(Cheb3) << int(Pole6) << StateOf(10, 1, 1, 1) << e96 << ".";
  DesignChoices noisy = cases::ChoicesOf(Series::E192, cases::Amp(1.0, 100.0, 75.0, 18.0, 0.6));
  noisy.resistorTolerance = 0.001;
  noisy.capacitorTolerance = 0.1;
  QTest::newRow("Chebyshev 0.5 dB 6-Pole, E192, op-amp with noise, comma")
      << int(Cheb05) << int(Pole6) << StateOf(1, 10, 4.7, 0.33) << noisy << ",";
  QTest::newRow("Bessel 2-Pole at 3 Hz, exact resistors")
      << int(Bessel) << int(Pole2) << StateOf(0.003, 1000, 1, 1) << cases::ChoicesOf(Series::Exact)
      << ".";
  QTest::newRow("Butterworth 4-Pole at 30 MHz, E12, equal capacitors")
      << int(Butterworth) << int(Pole4) << StateOf(3e4, 0.001, 0.001, 1)
      << cases::ChoicesOf(Series::E12) << ".";
}

// Every element of the deck but the source is a designator of the list,
// and every designator of the list an element: the same value (within the
// list's six digits), the op-amp U<k> as EU<k> or XU<k>. Each stage's
// standard parts are the values of its designators; a row's quantity is
// its count of designators, one row a value, and the whole is four
// resistors, two capacitors and one op-amp a stage, in the series and at
// the tolerances chosen.
void TestPartsList::listAndDeckNameEveryPartAlike() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, separator);
  const DesignReport report = AnalyseDesign(state, type, order, choices);
  const std::string list = PartsList(report, separator.toStdString());
  const auto deck = SpiceDeck(report, "parts");
  QVERIFY(deck);
  const QStringList lines = QString::fromStdString(list).split('\n', Qt::SkipEmptyParts);
  QVERIFY(lines[0].contains(QString::fromUtf8(FilterTypeName(type).data())));
  QVERIFY(lines[0].contains(QString::fromUtf8(OrderName(order).data())));
  QVERIFY(lines[0].contains(" resistors " + QString::fromUtf8(SeriesName(choices.series).data())));
  int rows = 0;
  const std::map<QString, Listed> parts = ByDesignator(lines, rows);
  QVERIFY2(!parts.count("bad quantity"), qPrintable(QString::fromStdString(list)));
  QCOMPARE(rows, lines.size() - 2);

  const std::map<QString, QString> elements = DeckElements(*deck);
  const std::size_t stages = CascadeOf(report, true).count;
  QCOMPARE(parts.size(), 7 * stages);
  QCOMPARE(elements.size(), 7 * stages + 1);
  std::map<QString, int> valuesListed;
  for (const auto &[name, listed] : parts) {
    ++valuesListed[name.left(1) + listed.value];
    if (name.startsWith('U')) {
      const QString element =
          (choices.opAmp.ideal() && !choices.opAmp.voltageNoiseNv ? "E" : "X") + name;
      QVERIFY2(elements.count(element), qPrintable(element));
      QCOMPARE(listed.quantity, int(stages));
      continue;
    }
    QVERIFY2(elements.count(name), qPrintable(name));
    const auto mine = ValueOf(listed.value, separator), spice = Plain(elements.at(name));
    QVERIFY2(mine && spice, qPrintable(name + ": " + listed.value));
    QVERIFY2(std::abs(*mine / *spice - 1) < 1e-5,
             qPrintable(name + ": " + listed.value + ", deck " + elements.at(name)));
    const bool resistor = name.startsWith('R');
    const std::string tolerance =
        FigureText(separator.toStdString(), 3)
            .Tolerance(resistor ? choices.resistorTolerance : choices.capacitorTolerance);
    QCOMPARE(listed.tolerance, QString::fromStdString(tolerance));
    if (resistor)
      QCOMPARE(listed.series, QString::fromUtf8(SeriesName(choices.series).data()));
  }
  // One row a value: as many rows as distinct parts.
  QCOMPARE(int(valuesListed.size()), rows);

  std::size_t k = 0;
  for (const StageReport &st : report.stages) {
    if (st.status != StageStatus::Sized)
      continue;
    const StageDesignators d = DesignatorsOf(k++);
    const StageParts &p = st.standard;
    const std::pair<std::string, double> values[] = {{d.r1, p.R1 * 1e3},  {d.r2, p.R2 * 1e3},
                                                     {d.rf, p.Rf * 1e3},  {d.rg, p.Rg * 1e3},
                                                     {d.c1, p.C1 * 1e-9}, {d.c2, p.C2 * 1e-9}};
    for (const auto &[name, value] : values) {
      const auto listed = ValueOf(parts.at(QString::fromStdString(name)).value, separator);
      QVERIFY2(listed && std::abs(*listed / value - 1) < 1e-5, name.c_str());
    }
  }
  QCOMPARE(k, stages);
}

// A capacitor typed outside the capacitor series is still bought, and its
// row says which series it is not of.
void TestPartsList::capacitorsOutsideTheSeriesSaySo() {
  const auto report = AnalyseDesign(StateOf(10, 4.7, 3.9, 1), Cheb1, Pole4, {});
  const QStringList lines = QString::fromStdString(PartsList(report, ".")).split('\n');
  QVERIFY(lines.contains("C1, C2\t4.7 nF\tE6\t±5 %\t2"));
  QVERIFY(lines.contains("C3, C4\t3.9 nF\tnot in E6\t±5 %\t2"));
}

void TestPartsList::noStageNoParts() {
  for (const auto &[order, state] :
       {std::pair{int(Pole1), StateOf(10, 1, 1, 1)}, {int(Pole2), StateOf(0, 1, 1, 1)}}) {
    const QStringList lines =
        QString::fromStdString(PartsList(AnalyseDesign(state, Butterworth, order, {}), "."))
            .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], QString("no stage is sized: no parts"));
  }
}

QTEST_GUILESS_MAIN(TestPartsList)
#include "tst_parts_list.moc"
