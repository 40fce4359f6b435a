#include "core/analysis/DesignReport.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/PreferredSeries.h"
#include "core/text/Designators.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <clocale>
#include <cmath>
#include <map>
#include <optional>

using namespace vimo;
using cases::StateOf;

Q_DECLARE_METATYPE(vimo::Series)
Q_DECLARE_METATYPE(vimo::DesignState)

namespace {

// A SPICE value as the deck writes it: a plain number, read the C way.
// Anything after the digits (a scale letter) makes it unreadable here.
std::optional<double> Plain(const QString &field) {
  const QByteArray bytes = field.toLatin1();
  double v = 0;
  const auto [end, ec] = std::from_chars(bytes.begin(), bytes.end(), v);
  if (ec != std::errc() || end != bytes.end())
    return std::nullopt;
  return v;
}

struct Element {
  QStringList nodes;
  double value = 0;
};

// The element cards by name, with their nodes and value.
std::map<QString, Element> Elements(const QString &deck) {
  std::map<QString, Element> elements;
  const QStringList lines = deck.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
    if (f.isEmpty() || f[0].startsWith('*') || f[0].startsWith('.'))
      continue;
    const auto v = Plain(f.last());
    elements[f[0]] = {f.mid(1, f.size() - 2), v.value_or(std::nan(""))};
  }
  return elements;
}

} // namespace

class TestSpiceDeck : public QObject {
  Q_OBJECT

private slots:
  void cardsAreOnlyRCVAndE_data();
  void cardsAreOnlyRCVAndE();
  void stagesAreWiredInCascade();
  void valuesAreTheChosenSeries_data();
  void valuesAreTheChosenSeries();
  void aCommaLocaleChangesNothing();
  void nothingToSimulateGivesNoDeck_data();
  void nothingToSimulateGivesNoDeck();
  void theTitleStaysOneLine();
  void aRealOpAmpIsItsMacroModel();
  void anOpAmpTheModelCannotTakeGivesNoDeck();
};

void TestSpiceDeck::cardsAreOnlyRCVAndE_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::newRow("Chebyshev 3.0 dB 6-Pole") << int(Cheb3) << int(Pole6) << StateOf(10, 1, 1, 1);
  QTest::newRow("Bessel 2-Pole at 3 Hz") << int(Bessel) << int(Pole2) << StateOf(0.003, 1000, 1, 1);
  QTest::newRow("Butterworth 4-Pole at 30 MHz")
      << int(Butterworth) << int(Pole4) << StateOf(3e4, 0.001, 0.0022, 1);
}

// Every card is a title, a comment, one of the four element kinds every
// SPICE reads, or .ac, .print and .end; each value is a plain number that
// needs no scale letter.
void TestSpiceDeck::cardsAreOnlyRCVAndE() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  const auto deck = SpiceDeck(AnalyseDesign(state, type, order, {}), "check");
  QVERIFY(deck);
  const QString text = QString::fromStdString(*deck);
  QVERIFY(text.endsWith(".end\n"));
  const QStringList lines = text.trimmed().split('\n');
  QCOMPARE(lines[0], QString("check"));
  const QRegularExpression element("^(R|C|E|V)[A-Z0-9_]*$",
                                   QRegularExpression::CaseInsensitiveOption);
  QStringList dotCards;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
    QVERIFY(!f.isEmpty());
    if (f[0].startsWith('*'))
      continue;
    if (f[0].startsWith('.')) {
      dotCards << f[0];
      continue;
    }
    QVERIFY2(element.match(f[0]).hasMatch(), qPrintable(lines[i]));
    const auto value = Plain(f.last());
    QVERIFY2(value && *value > 0, qPrintable(lines[i]));
  }
  QCOMPARE(dotCards, (QStringList{".ac", ".print", ".end"}));
  // Two decades either side of the corner, in Hz.
  const QStringList ac = lines.filter(QRegularExpression("^\\.ac ")).first().split(' ');
  QCOMPARE(ac[1], QString("dec"));
  QVERIFY(ac[2].toInt() >= 100);
  QCOMPARE(*Plain(ac[3]) / (state.Freq * 10), 1.0);
  QCOMPARE(*Plain(ac[4]) / (state.Freq * 1e5), 1.0);
}

// Stage k's R1 starts at the previous stage's output; the .print reads the
// last stage's output; every node name says its stage. Every element is
// named by its part's designator, numbered through the filter: R1 … R12,
// C1 … C6 and the op-amps EU1 … EU3, each once, and no other but Vin.
void TestSpiceDeck::stagesAreWiredInCascade() {
  const auto report = AnalyseDesign(StateOf(10, 1, 2.2, 4.7), Cheb05, Pole6, {});
  const auto deck = SpiceDeck(report, "cascade");
  QVERIFY(deck);
  const auto e = Elements(QString::fromStdString(*deck));
  QCOMPARE(e.at("Vin").nodes.mid(0, 2), (QStringList{"s1_in", "0"}));
  for (int k = 1; k <= 3; ++k) {
    const QString s = QString("s%1_").arg(k);
    const QString in = k == 1 ? "s1_in" : QString("s%1_out").arg(k - 1);
    const auto at = [&](int resistor, int capacitor) {
      return resistor ? e.at(QString("R%1").arg(4 * (k - 1) + resistor)).nodes
                      : e.at(QString("C%1").arg(2 * (k - 1) + capacitor)).nodes;
    };
    QCOMPARE(at(1, 0), (QStringList{in, s + "a"}));
    QCOMPARE(at(2, 0), (QStringList{s + "a", s + "p"}));
    QCOMPARE(at(0, 1), (QStringList{s + "a", s + "out"}));
    QCOMPARE(at(0, 2), (QStringList{s + "p", "0"}));
    QCOMPARE(at(3, 0), (QStringList{s + "out", s + "n"}));
    QCOMPARE(at(4, 0), (QStringList{s + "n", "0"}));
    QCOMPARE(e.at(QString("EU%1").arg(k)).nodes, (QStringList{s + "out", "0", s + "p", s + "n"}));
  }
  QStringList names;
  for (const auto &[name, element] : e)
    names << name;
  names.sort();
  QStringList expected{"Vin"};
  for (int n = 1; n <= 12; ++n)
    expected << QString("R%1").arg(n);
  for (int n = 1; n <= 6; ++n)
    expected << QString("C%1").arg(n);
  for (int n = 1; n <= 3; ++n)
    expected << QString("EU%1").arg(n);
  expected.sort();
  QCOMPARE(names, expected);
  QVERIFY(QString::fromStdString(*deck).contains("\n.print ac vdb(s3_out)\n"));
  QCOMPARE(QString::fromStdString(DeckOutputNode(3)), QString("s3_out"));
}

void TestSpiceDeck::valuesAreTheChosenSeries_data() {
  QTest::addColumn<Series>("series");
  for (const Series s : kAllSeries)
    QTest::newRow(std::string(SeriesName(s)).c_str()) << s;
}

// The deck holds the report's standard parts (for Exact the sized ones) in
// ohms and farads, and for a series they are its members.
void TestSpiceDeck::valuesAreTheChosenSeries() {
  QFETCH(Series, series);
  DesignChoices choices;
  choices.series = series;
  const auto report = AnalyseDesign(StateOf(7.3, 1, 3.3, 0.47), Bessel, Pole6, choices);
  const auto deck = SpiceDeck(report, "series");
  QVERIFY(deck);
  const auto e = Elements(QString::fromStdString(*deck));
  for (std::size_t k = 0; k < 3; ++k) {
    const StageParts &p = report.stages[k].standard;
    if (series == Series::Exact) {
      const StageParts &x = report.stages[k].exact;
      QCOMPARE(p.R1, x.R1);
      QCOMPARE(p.R2, x.R2);
    }
    const StageDesignators d = DesignatorsOf(k);
    const std::pair<std::string, double> ohms[] = {
        {d.r1, p.R1}, {d.r2, p.R2}, {d.rf, p.Rf}, {d.rg, p.Rg}};
    for (const auto &[name, kOhm] : ohms) {
      const double written = e.at(QString::fromStdString(name)).value;
      QVERIFY2(std::abs(written / (kOhm * 1e3) - 1) < 1e-14, name.c_str());
      if (series != Series::Exact)
        QVERIFY2(IsSeriesMember(series, written / 1e3), qPrintable(QString::number(written)));
    }
    QVERIFY(std::abs(e.at(QString::fromStdString(d.c1)).value / (p.C1 * 1e-9) - 1) < 1e-14);
    QVERIFY(std::abs(e.at(QString::fromStdString(d.c2)).value / (p.C2 * 1e-9) - 1) < 1e-14);
  }
}

// The deck is for SPICE, not for the user's locale: "." always, even
// under a locale with a decimal comma (built here when the machine has
// none installed).
void TestSpiceDeck::aCommaLocaleChangesNothing() {
  const auto report = AnalyseDesign(StateOf(12.5, 1.5, 1.5, 1.5), Cheb2, Pole6, {});
  const auto plain = SpiceDeck(report, "locale");
  QTemporaryDir localeDir;
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", localeDir.filePath("de_DE.UTF-8")});
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
      QSKIP("no German locale, and localedef could not build one");
    qputenv("LOCPATH", localeDir.path().toLocal8Bit());
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
      QSKIP("the German locale built by localedef does not load");
  }
  const bool comma = *std::localeconv()->decimal_point == ',';
  const auto local = SpiceDeck(report, "locale");
  std::setlocale(LC_ALL, "C");
  qunsetenv("LOCPATH");
  QVERIFY(comma);
  QVERIFY(plain && local);
  QCOMPARE(QString::fromStdString(*local), QString::fromStdString(*plain));
}

void TestSpiceDeck::nothingToSimulateGivesNoDeck_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::newRow("1-Pole sizes no stage") << int(Pole1) << StateOf(10, 1, 1, 1);
  QTest::newRow("zero frequency") << int(Pole2) << StateOf(0, 1, 1, 1);
  QTest::newRow("a stage with a negative capacitor breaks the cascade")
      << int(Pole6) << StateOf(10, 1, -2, 1);
  QTest::newRow("a capacitor that is zero farads after scaling")
      << int(Pole2) << StateOf(1e300, 1e-320, 1, 1);
}

void TestSpiceDeck::nothingToSimulateGivesNoDeck() {
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QVERIFY(!SpiceDeck(AnalyseDesign(state, Butterworth, order, {}), "none"));
}

void TestSpiceDeck::theTitleStaysOneLine() {
  const StageParts p = EqualCapacitorStage(10, 20, 1, 30);
  const auto deck = SpiceDeckOfParts({&p, 1}, 10, "two\nlines\r.end");
  QVERIFY(deck);
  const QStringList lines = QString::fromStdString(*deck).split('\n');
  QCOMPARE(lines[0], QString("two lines .end"));
  QCOMPARE(QString::fromStdString(*deck).count("\n.end"), 1);
}

// With an op-amp entered every stage's op-amp is an instance of the one
// subcircuit, wired + input, − input, output, and the subcircuit is the
// model's with the values entered; the sweep runs to 1000·F. Nothing else
// changes: without the X cards and the subcircuit it is the ideal deck with
// its E cards taken out.
void TestSpiceDeck::aRealOpAmpIsItsMacroModel() {
  DesignChoices choices;
  const DesignState state = StateOf(10, 1, 2.2, 4.7);
  const auto ideal = SpiceDeck(AnalyseDesign(state, Cheb05, Pole6, choices), "op-amp");
  choices.opAmp = {10.0, 100.0, 50.0};
  const auto real = SpiceDeck(AnalyseDesign(state, Cheb05, Pole6, choices), "op-amp");
  QVERIFY(ideal && real);
  const QString text = QString::fromStdString(*real);
  const auto model = OpAmpSubcircuit(choices.opAmp, kDeckOpAmp);
  QVERIFY(model);
  QVERIFY(text.contains(QString::fromStdString(*model)));
  QVERIFY(text.endsWith(".end\n"));
  const auto e = Elements(text);
  for (int k = 1; k <= 3; ++k) {
    const QString s = QString("s%1_").arg(k);
    QCOMPARE(e.count(QString("EU%1").arg(k)), std::size_t(0));
    QCOMPARE(e.at(QString("XU%1").arg(k)).nodes, (QStringList{s + "p", s + "n", s + "out"}));
  }
  const QStringList ac = text.split('\n').filter(QRegularExpression("^\\.ac ")).first().split(' ');
  QCOMPARE(*Plain(ac[3]), 100.0);
  QCOMPARE(*Plain(ac[4]), 1e7);

  QStringList rest;
  for (const QString &line : text.split('\n'))
    if (!line.startsWith("XU") && !line.startsWith(".ac") && !line.startsWith("* 3 Sallen"))
      rest << line;
  QString without = rest.join('\n');
  without.remove(QString::fromStdString(*model));
  QStringList idealRest;
  for (const QString &line : QString::fromStdString(*ideal).split('\n'))
    if (!line.startsWith("EU") && !line.startsWith(".ac") && !line.startsWith("* 3 Sallen"))
      idealRest << line;
  QCOMPARE(without, idealRest.join('\n'));
}

void TestSpiceDeck::anOpAmpTheModelCannotTakeGivesNoDeck() {
  DesignChoices choices;
  choices.opAmp = {-1.0, {}, {}};
  QVERIFY(!SpiceDeck(AnalyseDesign(StateOf(10, 1, 1, 1), Butterworth, Pole2, choices), "bad"));
  const StageParts p = EqualCapacitorStage(10, 20, 1, 30);
  QVERIFY(!SpiceDeckOfParts({&p, 1}, 10, "bad", OpAmp{{}, {}, -5.0}));
  QVERIFY(SpiceDeckOfParts({&p, 1}, 10, "good", OpAmp{{}, {}, 5.0}));
}

QTEST_GUILESS_MAIN(TestSpiceDeck)
#include "tst_spice_deck.moc"
