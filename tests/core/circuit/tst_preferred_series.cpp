/*
 * Checks the preferred-value series: the tables themselves, then what is built on them, from
 * membership and neighbours to lists of members and the choice of standard resistors. The tables
 * are compared with values the test computes from the geometric rule, while the expected figures
 * of the other tests are mostly written out in table rows. Two sweeps cover the range of doubles,
 * one decade by decade and one in steps of a factor. Values carry no unit, so the same
 * significands have to work in each decade.
 */
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StandardValues.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using vimo::Series;

Q_DECLARE_METATYPE(Series)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

std::vector<int> Significands(Series s) {
  const auto t = vimo::DecadeOf(s);
  return {t.significands.begin(), t.significands.end()};
}

// The geometric value 10^(i/n) rounded to the table's digits.
std::vector<int> Geometric(int n, int digits) {
  // With n = 24 and two digits, i = 10 gives 10^(10/24) = 2.610, times 10 is 26.1, so 26. With n =
  // 192 and three digits, i = 185 gives 9.1948, so 919.
  std::vector<int> v;
  const double scale = std::pow(10.0, digits - 1);
  for (int i = 0; i < n; ++i)
    v.push_back(static_cast<int>(std::lround(std::pow(10.0, double(i) / n) * scale)));
  return v;
}

} // namespace

class TestPreferredSeries : public QObject {
  Q_OBJECT

private slots:
  void tablesFollowTheStandard();
  void membership_data();
  void membership();
  void everyDecadeHoldsItsMembers_data();
  void everyDecadeHoldsItsMembers();
  void neighbours_data();
  void neighbours();
  void notApplicable_data();
  void notApplicable();
  void neighboursBracketAnyValue();
  void pairChoice_data();
  void pairChoice();
  void membersBetween_data();
  void membersBetween();
};

// Against the rule the standard is built from: E24 and E12 depart from the
// rounded geometric series exactly at the historic values, E192 only at
// 9.20, and each finer series holds the coarser one of the same digits at
// every other place.
void TestPreferredSeries::tablesFollowTheStandard() {
  QCOMPARE(Significands(Series::E12).size(), 12u);
  QCOMPARE(Significands(Series::E192).size(), 192u);
  QVERIFY(Significands(Series::Exact).empty());

  const auto e24 = Significands(Series::E24), g24 = Geometric(24, 2);
  // departures collects the table's value, not the geometric one: the list starts with 27, where
  // the rule gives 26, and ends with 82, where it gives 83.
  std::vector<int> departures;
  for (std::size_t i = 0; i < e24.size(); ++i)
    if (e24[i] != g24[i])
      departures.push_back(e24[i]);
  QCOMPARE(departures, (std::vector<int>{27, 30, 33, 36, 39, 43, 47, 82}));

  const auto e192 = Significands(Series::E192), g192 = Geometric(192, 3);
  departures.clear();
  for (std::size_t i = 0; i < e192.size(); ++i)
    if (e192[i] != g192[i])
      departures.push_back(e192[i]);
  QCOMPARE(departures, std::vector<int>{920});

  const auto e12 = Significands(Series::E12), e48 = Significands(Series::E48),
             e96 = Significands(Series::E96);
  // Index 2i picks every other place: E12's second value, 12, is E24's third. E24 is not compared
  // with E48, since one table has two digits and the other three.
  for (std::size_t i = 0; i < e12.size(); ++i)
    QCOMPARE(e12[i], e24[2 * i]);
  for (std::size_t i = 0; i < e48.size(); ++i)
    QCOMPARE(e48[i], e96[2 * i]);
  for (std::size_t i = 0; i < e96.size(); ++i)
    QCOMPARE(e96[i], e192[2 * i]);
  // E3 and E6 are not compared with the geometric rule directly. They are tied to it through E12
  // and E24: counting from 0, the value 33 sits at place 3 in E6, place 6 in E12 and place 12 in
  // E24.
  const auto e3 = Significands(Series::E3), e6 = Significands(Series::E6);
  QCOMPARE(e3, (std::vector<int>{10, 22, 47}));
  QCOMPARE(e6.size(), 6u);
  for (std::size_t i = 0; i < e6.size(); ++i)
    QCOMPARE(e6[i], e12[2 * i]);
  for (std::size_t i = 0; i < e3.size(); ++i)
    QCOMPARE(e3[i], e6[2 * i]);
}

void TestPreferredSeries::membership_data() {
  QTest::addColumn<Series>("series");
  QTest::addColumn<double>("value");
  QTest::addColumn<bool>("member");
  QTest::newRow("E24 has 2.7") << Series::E24 << 2.7 << true;
  QTest::newRow("E24 has 3.0") << Series::E24 << 3.0 << true;
  QTest::newRow("E24 has 8.2 kΩ as 8200") << Series::E24 << 8200.0 << true;
  QTest::newRow("E24 lacks the geometric 2.6") << Series::E24 << 2.6 << false;
  QTest::newRow("E24 lacks the geometric 2.9") << Series::E24 << 2.9 << false;
  QTest::newRow("E12 lacks 1.1, an E24 value") << Series::E12 << 1.1 << false;
  QTest::newRow("E192 has 9.20") << Series::E192 << 9.20 << true;
  QTest::newRow("E192 lacks 9.19") << Series::E192 << 9.19 << false;
  QTest::newRow("E96 has 976 Ω as 0.976 kΩ") << Series::E96 << 0.976 << true;
  QTest::newRow("E96 lacks 9.20") << Series::E96 << 9.20 << false;
  QTest::newRow("E48 has 1.05 but not 1.02") << Series::E48 << 1.05 << true;
  QTest::newRow("E48 lacks 1.02") << Series::E48 << 1.02 << false;
  QTest::newRow("a decade's start is a member") << Series::E96 << 1e-3 << true;
  QTest::newRow("ten is the next decade's start") << Series::E12 << 10.0 << true;
  // Membership allows no tolerance: the very next double after 4.7 is out. A value that arithmetic
  // has moved by one bit is no longer a member.
  QTest::newRow("one ulp above a member is not")
      << Series::E12 << std::nextafter(4.7, 5.0) << false;
  QTest::newRow("E24 at 1E-300") << Series::E24 << 4.7e-300 << true;
  QTest::newRow("E24 at 1E300") << Series::E24 << 4.7e300 << true;
  // 1.78e308 is the last E192 value a double can hold; the next, 1.80e308, is past the limit of
  // about 1.797e308.
  QTest::newRow("E192 near the top of the range") << Series::E192 << 1.78e308 << true;
  QTest::newRow("Exact takes any positive value") << Series::Exact << 8.23826 << true;
  QTest::newRow("Exact takes a denormal") << Series::Exact << kTiny << true;
  QTest::newRow("a denormal is in no E series") << Series::E12 << 1e-320 << false;
  QTest::newRow("E6 has 3.3 nF") << Series::E6 << 3.3 << true;
  QTest::newRow("E6 lacks 2.7, an E12 value") << Series::E6 << 2.7 << false;
  QTest::newRow("E3 has 47 pF as 0.047") << Series::E3 << 0.047 << true;
  QTest::newRow("E3 lacks 3.3, an E6 value") << Series::E3 << 3.3 << false;
}

void TestPreferredSeries::membership() {
  QFETCH(Series, series);
  QFETCH(double, value);
  QFETCH(bool, member);
  QCOMPARE(vimo::IsSeriesMember(series, value), member);
}

// Exact has no row, because its table is empty and the loop over significands would check nothing.
void TestPreferredSeries::everyDecadeHoldsItsMembers_data() {
  QTest::addColumn<Series>("series");
  QTest::newRow("E3") << Series::E3;
  QTest::newRow("E6") << Series::E6;
  QTest::newRow("E12") << Series::E12;
  QTest::newRow("E24") << Series::E24;
  QTest::newRow("E48") << Series::E48;
  QTest::newRow("E96") << Series::E96;
  QTest::newRow("E192") << Series::E192;
}

// Every significand in every decade of the normal range, written as a
// decimal and read back, is a member, its own nearest member, and has no
// other member strictly between it and the next one.
void TestPreferredSeries::everyDecadeHoldsItsMembers() {
  QFETCH(Series, series);
  const auto table = vimo::DecadeOf(series);
  // The limits keep each value and its next member normal: even 988e305 is only 9.88e307, and
  // 10e-305 is 1e-304.
  for (int decade = -305; decade <= 305; ++decade) {
    // Steps of seven take places 0, 7, 14 and so on: 28 of the 192 significands of E192, but only
    // the first of E3 and of E6.
    for (std::size_t i = 0; i < table.significands.size(); i += 7) {
      // Parsing the text gives the double nearest to the decimal. Multiplying by a power of ten
      // could land one bit away, and the exact membership test would then fail.
      const QByteArray text =
          QByteArray::number(table.significands[i]) + "e" + QByteArray::number(decade);
      const double v = text.toDouble();
      QVERIFY2(vimo::IsSeriesMember(series, v), text.constData());
      QCOMPARE(vimo::NearestMember(series, v).value(), v);
      const auto n = vimo::NeighboursOf(series, std::nextafter(v, kInf)).value();
      QCOMPARE(n.below, v);
      QVERIFY2(n.above > v && vimo::IsSeriesMember(series, n.above), text.constData());
    }
  }
}

void TestPreferredSeries::neighbours_data() {
  QTest::addColumn<Series>("series");
  QTest::addColumn<double>("value");
  QTest::addColumn<double>("below");
  QTest::addColumn<double>("above");
  QTest::addColumn<double>("nearest");
  QTest::newRow("E24 between 2.7 and 3.0") << Series::E24 << 2.8 << 2.7 << 3.0 << 2.7;
  // The boundary between two members is their geometric mean: √(2.7·3.0) = 2.846, so 2.8 goes down
  // and 2.86 goes up.
  QTest::newRow("E24 nearer 3.0 by ratio") << Series::E24 << 2.86 << 2.7 << 3.0 << 3.0;
  QTest::newRow("E12 across a decade") << Series::E12 << 9.0 << 8.2 << 10.0 << 8.2;
  QTest::newRow("E12 across a decade, upper") << Series::E12 << 9.2 << 8.2 << 10.0 << 10.0;
  QTest::newRow("E96 of 8.238 kΩ") << Series::E96 << 8.23826 << 8.06 << 8.25 << 8.25;
  QTest::newRow("E96 of 212.096 kΩ") << Series::E96 << 212.096 << 210.0 << 215.0 << 210.0;
  QTest::newRow("E192 at the 9.20 exception") << Series::E192 << 9.195 << 9.09 << 9.20 << 9.20;
  QTest::newRow("a member is its own neighbours") << Series::E48 << 46.4 << 46.4 << 46.4 << 46.4;
  // 1.05 is equally far from 1.0 and 1.1 by difference; the ratios decide, as 1.1/1.05 = 1.048 is
  // smaller than 1.05/1.0.
  QTest::newRow("1E-300") << Series::E24 << 1.05e-300 << 1e-300 << 1.1e-300 << 1.1e-300;
  QTest::newRow("1E300") << Series::E12 << 1.3e300 << 1.2e300 << 1.5e300 << 1.2e300;
  // No member lies above the largest double; the one below stands for both.
  QTest::newRow("largest double") << Series::E12 << kMax << 1.5e308 << 1.5e308 << 1.5e308;
  // Nothing normal lies below; round up to the smallest normal member.
  QTest::newRow("smallest denormal") << Series::E12 << kTiny << 2.7e-308 << 2.7e-308 << 2.7e-308;
  QTest::newRow("Exact keeps the value")
      << Series::Exact << 3.14159 << 3.14159 << 3.14159 << 3.14159;
  QTest::newRow("E6 of 1.8 nF") << Series::E6 << 1.8 << 1.5 << 2.2 << 1.5;
  QTest::newRow("E3 across a decade") << Series::E3 << 6.8 << 4.7 << 10.0 << 4.7;
}

void TestPreferredSeries::neighbours() {
  QFETCH(Series, series);
  QFETCH(double, value);
  QFETCH(double, below);
  QFETCH(double, above);
  QFETCH(double, nearest);
  const auto n = vimo::NeighboursOf(series, value);
  QVERIFY(n.has_value());
  QCOMPARE(n->below, below);
  QCOMPARE(n->above, above);
  QCOMPARE(vimo::NearestMember(series, value).value(), nearest);
}

void TestPreferredSeries::notApplicable_data() {
  QTest::addColumn<double>("value");
  QTest::newRow("zero") << 0.0;
  // -0.0 is not less than zero, and NaN fails each ordered comparison, so a plain test for
  // negative values would let both through.
  QTest::newRow("negative zero") << -0.0;
  QTest::newRow("negative") << -4.7;
  QTest::newRow("infinite") << kInf;
  QTest::newRow("negative infinite") << -kInf;
  QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
}

void TestPreferredSeries::notApplicable() {
  QFETCH(double, value);
  for (Series s : vimo::kAllSeries) {
    QVERIFY(!vimo::NeighboursOf(s, value).has_value());
    QVERIFY(!vimo::NearestMember(s, value).has_value());
    QVERIFY(!vimo::IsSeriesMember(s, value));
  }
}

// Over the whole double range, in steps that land between members: the
// neighbours are members, bracket the value (except where the range ends)
// and are adjacent, so the nearest is one of them.
void TestPreferredSeries::neighboursBracketAnyValue() {
  // The bound kMax / 1.37, about 1.31e308, stops the sweep while E12 still has a member above,
  // 1.5e308.
  for (Series s : vimo::kAllSeries) {
    // Denormals are too coarse for a factor alone to move them.
    for (double v = kTiny; v < kMax / 1.37; v = std::max(v * 1.37, std::nextafter(v, kInf))) {
      const auto n = vimo::NeighboursOf(s, v);
      QVERIFY(n.has_value());
      QVERIFY(vimo::IsSeriesMember(s, n->below) && vimo::IsSeriesMember(s, n->above));
      // For a denormal, both neighbours in an E series are normal members above it, so it cannot
      // be bracketed.
      if (v >= std::numeric_limits<double>::min()) {
        QVERIFY(n->below <= v && v <= n->above);
        // The limit fits E12 and finer: E12's widest step is 1.5/1.2 = 1.25. A coarser series such
        // as E6, which goes from 1.0 to 1.5, would break it.
        QVERIFY(n->above / n->below < 1.3); // at most one E12 step apart
      }
      const double nearest = vimo::NearestMember(s, v).value();
      QVERIFY(nearest == n->below || nearest == n->above);
    }
  }
}

void TestPreferredSeries::pairChoice_data() {
  QTest::addColumn<Series>("series");
  QTest::addColumn<double>("R1");
  QTest::addColumn<double>("R2");
  QTest::addColumn<double>("Rfb");
  QTest::addColumn<double>("R1std");
  QTest::addColumn<double>("R2std");
  QTest::addColumn<double>("RfbStd");
  // Checked by hand from (f0 error)² + (Q error)² over the four pairs.
  // Chebyshev 3 dB 6-Pole stage 3 at 10 kHz, 1 nF: 210/1.30 gives +0.39 %
  // in f0 and −0.61 % in Q; 215/1.30 −0.79 % and +0.57 %.
  QTest::newRow("E96, high-Q stage")
      << Series::E96 << 212.096 << 1.29711 << 426.786 << 210.0 << 1.30 << 422.0;
  // Butterworth 6-Pole stage 3 at 10 kHz, 2.2 nF. Rounding each to its
  // nearest gives 15/3.6: −1.6 % in f0 but +5.7 % in Q. 15/3.9 costs −5.4 %
  // and +1.5 %, the smallest sum of squares.
  QTest::newRow("E24, the pair beats rounding each")
      << Series::E24 << 13.9767 << 3.74448 << 35.4424 << 15.0 << 3.9 << 36.0;
  // Butterworth 6-Pole stage 1 at 10 kHz, 1 nF: 8.2/33 (−3.2 %, −3.7 %)
  // against 8.2/27 (+7.0 %, +6.5 %).
  QTest::newRow("E12, Butterworth stage 1")
      << Series::E12 << 8.23826 << 30.7471 << 77.9708 << 8.2 << 33.0 << 82.0;
  QTest::newRow("Exact keeps every value")
      << Series::Exact << 8.23826 << 30.7471 << 77.9708 << 8.23826 << 30.7471 << 77.9708;
}

void TestPreferredSeries::pairChoice() {
  QFETCH(Series, series);
  QFETCH(double, R1);
  QFETCH(double, R2);
  QFETCH(double, Rfb);
  QFETCH(double, R1std);
  QFETCH(double, R2std);
  QFETCH(double, RfbStd);
  // R1 and R2 are chosen as a pair, while the expected Rfb is the nearest member to Rfb alone. In
  // the E24 row 15/3.9 gives 5.4² + 1.5² = 31.4 against 1.6² + 5.7² = 35.1 for 15/3.6, so R2 moves
  // away from its own nearest value, 3.6.
  const auto r = vimo::ChooseStandardResistors(series, R1, R2, Rfb);
  QVERIFY(r.has_value());
  QCOMPARE(r->R1, R1std);
  QCOMPARE(r->R2, R2std);
  QCOMPARE(r->Rfb, RfbStd);
  // An unusable R1 or R2 refuses the whole choice, with no partial result.
  QVERIFY(!vimo::ChooseStandardResistors(series, R1, -R2, Rfb).has_value());
  QVERIFY(!vimo::ChooseStandardResistors(series, 0, R2, Rfb).has_value());
}

void TestPreferredSeries::membersBetween_data() {
  QTest::addColumn<Series>("series");
  QTest::addColumn<double>("lowest");
  QTest::addColumn<double>("highest");
  QTest::addColumn<int>("count");
  QTest::addColumn<double>("first");
  QTest::addColumn<double>("last");
  // 10 pF … 10 µF in nF: six decades and the 10 µF that opens the next.
  QTest::newRow("E3, 10 pF to 10 µF") << Series::E3 << 0.01 << 1e4 << 19 << 0.01 << 1e4;
  // Six decades of six values and the closing 1e4 make 6·6 + 1 = 37; E12 and E24 count the same
  // way.
  QTest::newRow("E6, 10 pF to 10 µF") << Series::E6 << 0.01 << 1e4 << 37 << 0.01 << 1e4;
  QTest::newRow("E12, 10 pF to 10 µF") << Series::E12 << 0.01 << 1e4 << 73 << 0.01 << 1e4;
  QTest::newRow("E24, 10 pF to 10 µF") << Series::E24 << 0.01 << 1e4 << 145 << 0.01 << 1e4;
  QTest::newRow("E6, ends between members") << Series::E6 << 2.0 << 40.0 << 8 << 2.2 << 33.0;
  // Both ends of the interval belong to it.
  QTest::newRow("E6, one member") << Series::E6 << 4.7 << 4.7 << 1 << 4.7 << 4.7;
  // The two zeros are never compared: the test returns on an empty list before it reads first and
  // last.
  QTest::newRow("E12, none between") << Series::E12 << 5.0 << 5.5 << 0 << 0.0 << 0.0;
  // With no upper limit the list ends where doubles do: 1.0e308, 1.2e308 and 1.5e308 fit, 1.8e308
  // does not.
  QTest::newRow("E12, up to the end of the range")
      << Series::E12 << 1e308 << kInf << 3 << 1e308 << 1.5e308;
  QTest::newRow("Exact has no list") << Series::Exact << 1.0 << 10.0 << 0 << 0.0 << 0.0;
}

// Ascending, every one a member, and no member left out between them or
// just below the first.
void TestPreferredSeries::membersBetween() {
  QFETCH(Series, series);
  QFETCH(double, lowest);
  QFETCH(double, highest);
  QFETCH(int, count);
  QFETCH(double, first);
  QFETCH(double, last);
  const std::vector<double> members = vimo::MembersBetween(series, lowest, highest);
  QCOMPARE(int(members.size()), count);
  if (members.empty())
    return;
  QCOMPARE(members.front(), first);
  QCOMPARE(members.back(), last);
  for (std::size_t i = 0; i < members.size(); ++i) {
    QVERIFY(vimo::IsSeriesMember(series, members[i]));
    // The upper neighbour of a value just past one member is the next member, so a gap in the list
    // would show here.
    if (i + 1 < members.size())
      QCOMPARE(vimo::NeighboursOf(series, std::nextafter(members[i], kInf))->above, members[i + 1]);
  }
  // One double below the first member, the next member down must lie outside the interval;
  // otherwise the list began too late.
  QVERIFY(vimo::NeighboursOf(series, std::nextafter(first, 0.0))->below < lowest);
}

// The guiless main runs without a display. The .moc include is required because the Q_OBJECT class
// is declared in a source file.
QTEST_GUILESS_MAIN(TestPreferredSeries)
#include "tst_preferred_series.moc"
