// The build yield and the response band cut into chunks: the random
// stream's jump against stepping it, and the figures whatever runs the
// chunks (one thread, two, eight, the chunks in reverse) against the chunks
// in order, bit for bit.
#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/ResponseBand.h"
#include "core/numeric/RandomStream.h"
#include "tests/core/DesignCases.h"

#include <QTest>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

using namespace vimo;
using namespace cases;

namespace {

// The chunks taken by `threads` threads, each the next chunk not yet
// taken, as the window's pool takes them.
class ThreadChunks final : public ChunkRunner {
public:
  explicit ThreadChunks(int threads) : threads_(threads) {}
  bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const override {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;)
        chunk(i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads_; ++t)
      helpers.emplace_back(take);
    take();
    for (auto &h : helpers)
      h.join();
    return true;
  }

private:
  int threads_;
};

class ReverseChunks final : public ChunkRunner {
public:
  bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const override {
    for (std::size_t i = count; i-- > 0;)
      chunk(i);
    return true;
  }
};

// Stops after `allowed` chunks, as a superseded job does.
class StoppingChunks final : public ChunkRunner {
public:
  explicit StoppingChunks(std::size_t allowed) : allowed_(allowed) {}
  bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const override {
    for (std::size_t i = 0; i < count && i < allowed_; ++i)
      chunk(i);
    return count <= allowed_;
  }

private:
  std::size_t allowed_;
};

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}
std::uint64_t Bits(const Figure &f) {
  return f ? Bits(*f) : 0x7FF8DEADull; // no double has these bits
}

// Every figure of a yield as bits, in one list; a yield without a result
// as the kind of its reason alone.
std::vector<std::uint64_t> AllBits(const Result<BuildYield> &estimated) {
  if (!estimated)
    return {static_cast<std::uint64_t>(estimated.reason().kind)};
  const BuildYield &y = *estimated;
  std::vector<std::uint64_t> out = {1, static_cast<std::uint64_t>(y.builds), Bits(y.cornerMiss),
                                    Bits(y.oscillatingBuilds), Bits(y.cornerMissWhereStable)};
  for (const StageYield &s : y.stages)
    for (std::uint64_t b : {std::uint64_t{s.applicable}, Bits(s.oscillating), Bits(s.qLow),
                            Bits(s.qHigh), Bits(s.f0LowKHz), Bits(s.f0HighKHz)})
      out.push_back(b);
  return out;
}

// Every figure of a band as bits; a band without a result as the kind of
// its reason alone.
std::vector<std::uint64_t> AllBits(const Result<ResponseBand> &sampled) {
  if (!sampled)
    return {static_cast<std::uint64_t>(sampled.reason().kind)};
  const ResponseBand &b = *sampled;
  std::vector<std::uint64_t> out = {1, static_cast<std::uint64_t>(b.builds), Bits(b.oscillating)};
  for (const CurveBand *curve : {&b.magnitudeDb, &b.phaseDeg, &b.delayUs, &b.step}) {
    out.push_back(curve->low.size());
    for (const std::vector<double> *edge : {&curve->low, &curve->high})
      for (double v : *edge)
        out.push_back(Bits(v));
  }
  return out;
}

} // namespace

class TestYieldChunks : public QObject {
  Q_OBJECT

private slots:
  void jumpIsSteppingAhead_data();
  void jumpIsSteppingAhead();
  void figuresWhateverRunsTheChunks_data();
  void figuresWhateverRunsTheChunks();
  void aStoppedRunGivesNoFigures();
  void bandWhateverRunsTheChunks_data();
  void bandWhateverRunsTheChunks();
  void aStoppedBandIsNone();
};

void TestYieldChunks::jumpIsSteppingAhead_data() {
  QTest::addColumn<quint64>("steps");
  QTest::newRow("none") << quint64(0);
  QTest::newRow("one") << quint64(1);
  QTest::newRow("below the state's 256 bits") << quint64(255);
  QTest::newRow("the state's 256 bits") << quint64(256);
  QTest::newRow("one chunk of a three-stage yield") << quint64(6 * 3 * kYieldChunkBuilds);
  QTest::newRow("a whole three-stage yield") << quint64(6 * 3 * kYieldBuilds);
  QTest::newRow("odd") << quint64(1234567);
}

// Stepped one number at a time, the stream gives the same numbers after
// as the jump: an independent route through the generator's own step.
void TestYieldChunks::jumpIsSteppingAhead() {
  QFETCH(quint64, steps);
  for (std::uint64_t seed : {kYieldSeed, std::uint64_t{0}, std::uint64_t{0xFFFFFFFFFFFFFFFFull}}) {
    RandomStream stepped(seed), jumped(seed);
    for (quint64 i = 0; i < steps; ++i)
      stepped.Next();
    jumped.Jump(steps);
    for (int i = 0; i < 8; ++i)
      QCOMPARE(jumped.Next(), stepped.Next());
  }
  // A leap taken twice is twice the distance.
  RandomStream once(7), twice(7);
  once.Jump(2 * steps);
  const RandomStream::Leap leap(steps);
  twice.Jump(leap);
  twice.Jump(leap);
  QCOMPARE(twice.Next(), once.Next());
}

void TestYieldChunks::figuresWhateverRunsTheChunks_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("rt");
  QTest::addColumn<double>("ct");
  QTest::addColumn<std::optional<double>>("gbw");
  QTest::addColumn<int>("builds");
  for (int type : {Bessel, Butterworth, Cheb3})
    for (int order : {Pole2, Pole4, Pole6})
      for (const auto &[rt, ct] : {std::pair{0.01, 0.05}, std::pair{0.05, 0.1}})
        for (std::optional<double> gbw : {std::optional<double>{}, std::optional<double>{1.0}}) {
          const QByteArray tag = QByteArray(kTypeNames[type]) + " order " +
                                 QByteArray::number(order) + " at " + QByteArray::number(rt) + "/" +
                                 QByteArray::number(ct) + (gbw ? " with a 1 MHz op-amp" : " ideal");
          // Chunks that do not divide the builds evenly too.
          QTest::newRow(tag.constData())
              << type << order << rt << ct << gbw
              << (order == Pole6 ? 2 * kYieldChunkBuilds + 777 : 5 * kYieldChunkBuilds);
        }
}

void TestYieldChunks::figuresWhateverRunsTheChunks() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, rt);
  QFETCH(double, ct);
  QFETCH(std::optional<double>, gbw);
  QFETCH(int, builds);
  DesignChoices choices{Series::E96, rt, ct};
  if (gbw)
    choices.opAmp = Amp(gbw, 100.0, 50.0);
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), type, order, choices);
  const Result<BuildYield> inOrder = EstimateYield(r, builds, kYieldSeed, InOrder());
  QVERIFY(inOrder);
  const std::vector<std::uint64_t> expected = AllBits(inOrder);
  for (int threads : {1, 2, 8})
    QCOMPARE(AllBits(EstimateYield(r, builds, kYieldSeed, ThreadChunks(threads))), expected);
  QCOMPARE(AllBits(EstimateYield(r, builds, kYieldSeed, ReverseChunks())), expected);
  // The first builds of a run are the same builds as those of a shorter one.
  const Result<BuildYield> first = EstimateYield(r, kYieldChunkBuilds, kYieldSeed, ThreadChunks(2));
  QVERIFY(first);
  QCOMPARE(AllBits(first), AllBits(EstimateYield(r, kYieldChunkBuilds)));
}

void TestYieldChunks::aStoppedRunGivesNoFigures() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, {});
  const Result<BuildYield> stopped =
      EstimateYield(r, 4 * kYieldChunkBuilds, kYieldSeed, StoppingChunks(2));
  QVERIFY(!stopped);
  QCOMPARE(stopped.reason().kind, Reason::Kind::Stopped);
}

void TestYieldChunks::bandWhateverRunsTheChunks_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("rt");
  QTest::addColumn<double>("ct");
  QTest::addColumn<std::optional<double>>("gbw");
  QTest::addColumn<bool>("someLeftOut");
  for (int type : {Bessel, Butterworth, Cheb3})
    for (int order : {Pole2, Pole6})
      for (std::optional<double> gbw : {std::optional<double>{}, std::optional<double>{1.0}}) {
        const QByteArray tag = QByteArray(kTypeNames[type]) + " order " +
                               QByteArray::number(order) +
                               (gbw ? " with a 1 MHz op-amp" : " ideal");
        // The 6-pole Chebyshev's last stage, of Q 8, oscillates in some
        // builds even at 1 and 5 %.
        QTest::newRow(tag.constData())
            << type << order << 0.01 << 0.05 << gbw << (type == Cheb3 && order == Pole6);
      }
  // Wide tolerances, where some builds oscillate and are dropped from
  // between the kept ones.
  QTest::newRow("Chebyshev 3 dB order 6 at 20/20 %, builds left out")
      << int(Cheb3) << int(Pole6) << 0.2 << 0.2 << std::optional<double>{} << true;
  QTest::newRow("Chebyshev 3 dB order 6 at 20/20 % with a 1 MHz op-amp, builds left out")
      << int(Cheb3) << int(Pole6) << 0.2 << 0.2 << std::optional<double>{1.0} << true;
}

// The band's builds in chunks, each build at its own place until the ones
// left out are dropped, and its four curves' percentiles side by side: the
// same band, bit for bit, whatever runs them.
void TestYieldChunks::bandWhateverRunsTheChunks() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, rt);
  QFETCH(double, ct);
  QFETCH(std::optional<double>, gbw);
  QFETCH(bool, someLeftOut);
  DesignChoices choices{Series::E96, rt, ct};
  if (gbw)
    choices.opAmp = Amp(gbw, 100.0, 50.0);
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), type, order, choices);
  const Result<FilterCurves> curves = SampleFilterCurves(r);
  QVERIFY(curves);
  // Chunks that do not divide the builds evenly.
  const int builds = 3 * kBandChunkBuilds + 77;
  const Result<ResponseBand> inOrder = SampleResponseBand(r, curves, builds, kYieldSeed, InOrder());
  QVERIFY(inOrder);
  QCOMPARE(inOrder->oscillating > 0, someLeftOut);
  const std::vector<std::uint64_t> expected = AllBits(inOrder);
  for (int threads : {1, 2, 8})
    QCOMPARE(AllBits(SampleResponseBand(r, curves, builds, kYieldSeed, ThreadChunks(threads))),
             expected);
  QCOMPARE(AllBits(SampleResponseBand(r, curves, builds, kYieldSeed, ReverseChunks())), expected);
  // A band of a single chunk, its percentiles side by side, is the band
  // of the same builds taken in order.
  const Result<ResponseBand> first =
      SampleResponseBand(r, curves, kBandChunkBuilds, kYieldSeed, ThreadChunks(2));
  QVERIFY(first);
  QCOMPARE(AllBits(first), AllBits(SampleResponseBand(r, curves, kBandChunkBuilds)));
}

void TestYieldChunks::aStoppedBandIsNone() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, {});
  const Result<FilterCurves> curves = SampleFilterCurves(r);
  const Result<ResponseBand> stopped =
      SampleResponseBand(r, curves, 4 * kBandChunkBuilds, kYieldSeed, StoppingChunks(2));
  QVERIFY(!stopped);
  QCOMPARE(stopped.reason().kind, Reason::Kind::Stopped);
}

QTEST_GUILESS_MAIN(TestYieldChunks)
#include "tst_yield_chunks.moc"
