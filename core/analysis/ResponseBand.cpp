#include "core/analysis/ResponseBand.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/StepResponse.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/NearestRank.h"
#include "core/numeric/RandomStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimo {

namespace {

using Complex = std::complex<double>;

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

bool AllFinite(const std::vector<double> &values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A build's phase is kept, until its percentiles are taken, as a
// pseudo-angle: within each quarter turn the share y/(x + y) of the vector
// (x, y) turned into the first quadrant, plus 1 for each quarter before
// it, so 4 a turn. It rises with the angle, strictly, so the builds'
// percentiles of the one are the pseudo-angles of their percentiles of the
// other (nearest rank picks a build, whatever the scale), and it needs one
// division where the angle needs an arctangent. Only the percentiles are
// turned back into angles. Quarter and eighth turns fall on whole and half
// pseudo-angles.
double PseudoAngle(double x, double y) { // [0, 4)
  if (y >= 0) {
    if (x > 0)
      return y / (x + y);
    return 1 + -x / (-x + y);
  }
  if (x < 0)
    return 2 + -y / (-x - y);
  return 3 + x / (x - y);
}

double AngleOf(double pseudo) {
  const double quarters = std::floor(pseudo);
  const double share = pseudo - quarters;
  return quarters * (std::numbers::pi / 2) + std::atan2(share, 1 - share);
}

// One build at s = j·x, the whole cascade at once: its stages' denominators
// multiplied, the product's |·|² the loss, its angle the phase. Each
// stage's angle lies in (0, π), in the upper half of that range where
// 1 − b·x² < 0: with q such stages the sum lies within (q·π/2, (q + n)·π/2),
// narrower than a turn for up to three stages, which fixes the turn the
// product's angle is on. An eighth of a turn of slack either side keeps
// rounding at the quadrant edges from picking the wrong one.
static_assert(kStageCount <= 3, "the quadrant count fixes the phase's turn only up to 3 stages");
struct BuildPoint {
  double power;
  double pseudoPhase; // of the cascade's denominator, unwrapped: 4 a turn
  double delay;
};
inline BuildPoint CascadeAt(std::span<const NormalisedSection> sections, double x) {
  double re = 1, im = 0, delay = 0;
  int upper = 0;
  for (const NormalisedSection &s : sections) {
    const double bx2 = s.b * x * x, d = 1 - bx2, e = s.a * x;
    const double r = re * d - im * e;
    im = re * e + im * d;
    re = r;
    delay += s.a * (1 + bx2) / (d * d + e * e);
    upper += d < 0;
  }
  const double from = upper - 0.5;
  double phase = PseudoAngle(re, im);
  while (phase < from) // at most twice: from is below 2.5
    phase += 4;
  return {re * re + im * im, phase, delay};
}

// One build with a real op-amp at s = j·x, from the zeros and poles of its
// whole transfer function: each pair of roots and each real root a factor
// of 1/H, multiplied together. The product's angle is the phase's but for
// whole turns; each factor's quadrant is known from the signs of its
// parts, so over three factors the product turns by an amount known to
// within three quarter turns, and its pseudo-angle after every three fixes
// the turn it is on. (The signs of 1/H's factors: a pole's as it is, a
// zero's conjugate, whose size is then taken out of the power.)
class OpAmpFactors {
public:
  void Take(const CascadeTransfer &t) {
    count_ = 0;
    add(t.poles, false);
    add(t.zeros, true);
  }

  // Every point of the axis, factor by factor: each point takes the steps
  // a point by itself would, in the same order, but the points' steps are
  // independent of one another and interleave. A point whose product left
  // the double range is no number here, and is left out with the others
  // that are none.
  void AtAll(const std::array<double, kCurveFrequencyPoints> &x,
             std::array<BuildPoint, kCurveFrequencyPoints> &out) {
    Axis &a = axis_;
    a.re.fill(1);
    a.im.fill(0);
    a.zeros.fill(1);
    a.delay.fill(0);
    a.pseudo.fill(0);
    a.quarters.fill(0);
    int pending = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const Factor &f = factors_[i];
      if (f.pair)
        f.zero ? Apply<true, true>(f, x) : Apply<true, false>(f, x);
      else
        f.zero ? Apply<false, true>(f, x) : Apply<false, false>(f, x);
      if (++pending == 3) {
        Settle(pending);
        pending = 0;
      }
    }
    if (pending > 0)
      Settle(pending);
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k)
      out[k] = {(a.re[k] * a.re[k] + a.im[k] * a.im[k]) / (a.zeros[k] * a.zeros[k]), a.pseudo[k],
                a.delay[k]};
  }

private:
  // For a pair of roots r, r̄ (σ ± jν): the factor (1 − x²/|r|²) − j·2σx/|r|²
  // and its delay −2σ·(|r|² + x²)/(|r|⁴·|factor|²); for a real root r:
  // 1 − j·x/r and −(1/r)/|factor|². A zero's delay has the other sign.
  struct Factor {
    double inverse = 0; // 1/|r|²
    double slope = 0;   // of the imaginary part in x
    double delay = 0;
    double size = 0; // |r|²
    bool pair = false;
    bool zero = false;
  };

  void add(const RootList &roots, bool zero) {
    const double sign = zero ? -1 : 1;
    for (const Complex &r : roots.all()) {
      if (r.imag() < 0 || count_ == factors_.size())
        continue;
      Factor f;
      f.zero = zero;
      if (r.imag() > 0) {
        const double m2 = std::norm(r);
        f.pair = true;
        f.inverse = 1 / m2;
        f.slope = -2 * r.real() / m2;
        f.delay = sign * -2 * r.real() / (m2 * m2);
        f.size = m2;
      } else {
        f.slope = -1 / r.real();
        f.delay = sign * f.slope;
      }
      factors_[count_++] = f;
    }
  }

  template <bool Pair, bool Zero>
  void Apply(const Factor &f, const std::array<double, kCurveFrequencyPoints> &x) {
    Axis &a = axis_;
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      const double xk = x[k];
      const double fr = Pair ? 1 - xk * xk * f.inverse : 1.0;
      double fi = f.slope * xk;
      const double power = fr * fr + fi * fi;
      a.delay[k] += Pair ? f.delay * (f.size + xk * xk) / power : f.delay / power;
      if (Zero) {
        fi = -fi;
        a.zeros[k] *= power;
      }
      const double re = a.re[k], im = a.im[k];
      a.re[k] = re * fr - im * fi;
      a.im[k] = re * fi + im * fr;
      a.quarters[k] += fi >= 0 ? (fr > 0 ? 0 : 1) : (fr < 0 ? -2 : -1);
    }
  }

  // The turn that puts each point's product's pseudo-angle nearest the
  // middle of the range its last `pending` factors allow. Once a point is
  // no number it stays none.
  void Settle(int pending) {
    Axis &a = axis_;
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      const double p = PseudoAngle(a.re[k], a.im[k]);
      const double turns = (a.pseudo[k] + a.quarters[k] + 0.5 * pending - p) / 4;
      if (!(std::abs(turns) < 1e15)) {
        a.pseudo[k] = NAN;
        continue;
      }
      // Rounded half away from zero; the sign taken without a branch, as
      // it varies from point to point (−0 rounds to 0 either way).
      a.pseudo[k] =
          p + 4 * static_cast<double>(static_cast<long long>(turns + std::copysign(0.5, turns)));
      a.quarters[k] = 0;
    }
  }

  std::array<Factor, 2 * kMaxStepPoles> factors_{};
  std::size_t count_ = 0;
  // The running product at every point of the axis.
  struct Axis {
    std::array<double, kCurveFrequencyPoints> re, im, zeros, delay, pseudo;
    std::array<int, kCurveFrequencyPoints> quarters;
  } axis_{};
};

// A value as the band keeps it. A build on the verge of oscillating (only
// tolerances near 100 % make one) may ring or peak beyond the float range;
// it stays at the range's end, which changes no percentile's build.
float Stored(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The nearest-rank percentiles 5 and 95 of a column: the smallest values
// with at least 5 % and 95 % of the builds at or below them, as the yield
// takes them.
//
// Neighbouring points of a curve have nearly the same percentiles, so each
// column starts from the last one's, extrapolated: one pass counts the
// values below a narrow bracket around that guess and collects those
// inside; when the rank falls inside, the answer is found among the few
// collected. A bracket that misses is widened, and one that cannot be
// formed falls back to selecting from the whole column. Exact either way.
class Percentiles {
public:
  explicit Percentiles(std::size_t n)
      : n_(n), ranks_{NearestRankIndex(n, 5), NearestRankIndex(n, 95)}, inside_(n + 1) {}

  // Rearranges the column.
  std::pair<double, double> Next(float *column) {
    std::array<double, 2> found{};
    for (std::size_t i = 0; i < 2; ++i) {
      const double guess = seen_ >= 2 ? 2 * last_[i] - before_[i] : last_[i];
      // Twice as far as the last guess was off, and a few builds' worth
      // besides: 0.2 % of the band's width holds about as many builds as
      // 0.1 % of all of them near its edges.
      double width = seen_ >= 1 ? 2 * missed_[i] + 0.002 * (last_[1] - last_[0]) : 0.0;
      std::optional<double> value;
      for (int attempt = 0; attempt < 4 && !value && width > 0 && std::isfinite(width); ++attempt) {
        value = InBracket(column, ranks_[i], guess - width, guess + width);
        width *= 8;
      }
      found[i] = value ? *value : Select(column, ranks_[i]);
      missed_[i] = std::abs(found[i] - guess);
    }
    before_ = seen_ >= 1 ? last_ : found;
    last_ = found;
    ++seen_;
    return {found[0], found[1]};
  }

private:
  std::optional<double> InBracket(const float *column, std::size_t rank, double low, double high) {
    return RankInBracket({column, n_}, rank, static_cast<float>(low), static_cast<float>(high),
                         inside_);
  }

  double Select(float *column, std::size_t rank) const {
    const auto at = column + rank;
    std::nth_element(column, at, column + n_);
    return *at;
  }

  std::size_t n_;
  std::array<std::size_t, 2> ranks_;
  std::vector<float> inside_;
  std::array<double, 2> last_{}, before_{}, missed_{};
  int seen_ = 0;
};

constexpr Reason kCannotSimulate{Reason::Kind::BuildsNotSimulated};

} // namespace

Result<ResponseBand> SampleResponseBand(const DesignReport &report,
                                        const Result<FilterCurves> &sampled, int builds,
                                        std::uint64_t seed, const ChunkRunner &runner) {
  if (!sampled)
    return sampled.reason();
  const FilterCurves &curves = *sampled;
  const Cascade cascade = CascadeOf(report, true);
  const double rt = report.choices.resistorTolerance, ct = report.choices.capacitorTolerance;
  if (builds <= 0 || cascade.count == 0 || curves.freqKHz != report.freq ||
      curves.fKHz.size() != kCurveFrequencyPoints || curves.tUs.size() != kStepPoints)
    return kCannotSimulate;
  for (std::size_t s = 0; s < cascade.count; ++s)
    if (!BandsInRange(cascade.parts[s], rt, ct))
      return kCannotSimulate;

  const double omegaF = AngularPerMicrosecond(report.freq);
  const auto x = CurveFrequencyRatios();
  const double dTau = curves.tUs.back() * omegaF / (kStepPoints - 1);
  const auto n = static_cast<std::size_t>(builds);
  // Every curve point is a column: magnitude, phase and delay at each
  // frequency, then the step at each time.
  constexpr std::size_t points = kCurveFrequencyPoints, times = kStepPoints;
  constexpr std::size_t kPhase = points, kDelay = 2 * points, kStep = 3 * points;
  constexpr std::size_t columns = 3 * points + times;
  // Column-major, so that each point's builds lie together for the
  // percentiles; float, as the yield keeps them: seven digits are more than
  // the percentiles' own spread. Every build has its own place in every
  // column, whether it is kept or not, so that the chunks write apart; the
  // builds left out are dropped afterwards, the others keeping their order.
  // Every place is written, so the memory needs no clearing first.
  const auto values = std::make_unique_for_overwrite<float[]>(columns * n);
  std::vector<unsigned char> kept(n);

  // The gain is kept as |H|² over the nominal build's, near 1 for every
  // build and any design: float holds it, it rises with the gain in dB,
  // so it has the same builds for percentiles, and it takes a division
  // where the dB take a logarithm. Only the percentiles are turned into dB.
  std::array<double, points> overNominal{};
  for (std::size_t k = 0; k < points; ++k)
    overNominal[k] = std::pow(10.0, -curves.built.magnitudeDb[k] / 10);
  const OpAmp &opAmp = report.choices.opAmp;
  const bool withOpAmp = !opAmp.ideal();
  const auto model = OpAmpModel::Of(opAmp);

  // Every build draws six numbers a stage (DrawBuild); chunk c starts where
  // the c chunks before it leave the stream, so that build b is the same
  // build however the chunks are run.
  const std::size_t chunkBuilds = kBandChunkBuilds;
  const std::size_t chunks = (n + chunkBuilds - 1) / chunkBuilds;
  std::vector<RandomStream> starts(chunks, RandomStream(seed));
  const RandomStream::Leap leap(6 * cascade.count * chunkBuilds);
  for (std::size_t c = 1; c < chunks; ++c) {
    starts[c] = starts[c - 1];
    starts[c].Jump(leap);
  }

  const auto simulate = [&](std::size_t chunk) {
    RandomStream random = starts[chunk];
    // A block of builds is written row by row first and then moved into
    // the columns a cache line at a time.
    constexpr std::size_t kBlock = 16;
    std::vector<float> block(kBlock * columns);
    const std::size_t first = chunk * chunkBuilds, end = std::min(n, first + chunkBuilds);
    std::size_t blockStart = first, inBlock = 0;
    auto flush = [&] {
      for (std::size_t c = 0; c < columns; ++c)
        for (std::size_t i = 0; i < inBlock; ++i)
          values[c * n + blockStart + i] = block[i * columns + c];
      blockStart += inBlock;
      inBlock = 0;
    };
    // Each build's stages against ωF, as the curves write them.
    std::array<NormalisedSection, kStageCount> sections{};
    std::vector<double> stepSum(times);
    std::array<StageParts, kStageCount> drawn{};
    std::optional<CascadeTransfer> transfer;
    // Both kept whole across the chunk's builds: a few tens of kB each.
    const auto factorsStore = std::make_unique<OpAmpFactors>();
    OpAmpFactors &factors = *factorsStore;
    std::array<BuildPoint, points> atAxis{};

    // One build into `row`; whether it is kept.
    const auto build = [&](float *row) {
      bool leftOut = false;
      double gain = 1;
      for (std::size_t s = 0; s < cascade.count; ++s) {
        // Every stage is drawn even after one oscillates, so that each build
        // takes the same numbers from the stream as the yield's.
        const StageParts p = DrawBuild(cascade.parts[s], rt, ct, random);
        if (withOpAmp) {
          drawn[s] = p;
          continue;
        }
        // The damping term over R1·C1, as DampingPositive decides.
        const double margin = DampingMargin(p);
        sections[s] = SectionOfMargin(p, report.freq, margin);
        // A section beyond the yield's bounds (only at tolerances near 100 %)
        // would give rounding for figures; it goes with the oscillating ones.
        leftOut = leftOut || !(margin > 0) || !SectionUsable(sections[s]);
        gain *= sections[s].gain;
      }
      if (withOpAmp) {
        // The whole cascade as built with the op-amp; a build it leaves with
        // a pole off the left half plane goes with the oscillating ones.
        transfer =
            model ? CascadeTransferWithOpAmp({drawn.data(), cascade.count}, *model, report.freq)
                  : std::nullopt;
        leftOut = !transfer || !transfer->Stable();
      }
      if (leftOut)
        return false;
      const std::span<const NormalisedSection> cascadeSections(sections.data(), cascade.count);

      if (withOpAmp) {
        factors.Take(*transfer);
        factors.AtAll(x, atAxis);
        const double gain2 = transfer->dcGain * transfer->dcGain;
        for (std::size_t k = 0; k < points; ++k) {
          const BuildPoint &at = atAxis[k];
          row[k] = Stored(gain2 / at.power * overNominal[k]);
          row[kPhase + k] = Stored(at.pseudoPhase);
          row[kDelay + k] = Stored(at.delay);
        }
      } else {
        const double gain2 = gain * gain;
        for (std::size_t k = 0; k < points; ++k) {
          const BuildPoint at = CascadeAt(cascadeSections, x[k]);
          row[k] = Stored(gain2 / at.power * overNominal[k]);
          row[kPhase + k] = Stored(at.pseudoPhase);
          // In units of 1/ωF, which float holds for any F; µs once selected.
          row[kDelay + k] = Stored(at.delay);
        }
      }

      // The step on an even time axis, term by term: e^{c·τ} by one
      // multiplication a step, taken afresh every 64 steps so that the
      // rounding of the products stays below 10^-14. A simple pole's
      // coefficient rides along in the product.
      const StepTerms terms = withOpAmp ? StepTermsOf(*transfer) : StepTermsOf(cascadeSections);
      std::fill(stepSum.begin(), stepSum.end(), 1.0);
      for (std::size_t j = 0; j < terms.count; ++j) {
        const PoleGroup &g = terms.groups[j];
        const double weight = g.pair ? 2 : 1;
        const Complex factor = std::exp(g.c * dTau);
        const double fr = factor.real(), fi = factor.imag();
        for (std::size_t from = 0; from < times; from += 64) {
          // Past this e^{c·τ} is zero in doubles: the rest of the term adds
          // nothing (a real op-amp's fast poles get there early).
          if (g.c.real() * (static_cast<double>(from) * dTau) < -746)
            break;
          Complex z = std::exp(g.c * (static_cast<double>(from) * dTau));
          if (g.m == 1)
            z *= terms.poly[j][0];
          double re = z.real(), im = z.imag();
          const std::size_t to = std::min(times, from + 64);
          if (g.m == 1) {
            for (std::size_t k = from; k < to; ++k) {
              stepSum[k] += weight * re;
              const double r = re * fr - im * fi;
              im = re * fi + im * fr;
              re = r;
            }
          } else {
            for (std::size_t k = from; k < to; ++k) {
              const double tau = static_cast<double>(k) * dTau;
              Complex poly = 0;
              for (int l = g.m - 1; l >= 0; --l)
                poly = poly * tau + terms.poly[j][static_cast<std::size_t>(l)];
              stepSum[k] += weight * (Complex(re, im) * poly).real();
              const double r = re * fr - im * fi;
              im = re * fi + im * fr;
              re = r;
            }
          }
        }
      }
      row[kStep] = 0; // as for the nominal step
      for (std::size_t k = 1; k < times; ++k)
        row[kStep + k] = Stored(stepSum[k]);
      // At tolerances near 100 % a build's damping can come within rounding
      // of zero and its figures be no numbers at all; it goes with the
      // oscillating ones.
      return !std::any_of(row, row + columns, [](float v) { return std::isnan(v); });
    };

    for (std::size_t b = first; b < end; ++b) {
      kept[b] = build(block.data() + inBlock * columns);
      if (++inBlock == kBlock)
        flush();
    }
    flush();
  };
  if (!runner.Run(chunks, simulate))
    return Reason{Reason::Kind::Stopped};

  const auto stable = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1));
  ResponseBand band;
  band.builds = builds;
  band.oscillating = static_cast<double>(n - stable) / static_cast<double>(n);
  if (stable == 0)
    return Reason{Reason::Kind::EveryBuildOscillates};
  // Back in the curves' units, point k of each: dB for the gain, µs for the
  // delay, degrees for the phase, whose pseudo-angles fall as it rises, so
  // the highest angle is the lowest phase. Each curve drops its builds left
  // out and takes its percentiles by itself, so the four may go side by
  // side.
  auto fill = [&](std::size_t first, std::size_t count, CurveBand &out, auto unit, bool falling) {
    out.low.resize(count);
    out.high.resize(count);
    Percentiles percentiles(stable);
    for (std::size_t k = 0; k < count; ++k) {
      float *column = values.get() + (first + k) * n;
      if (stable < n)
        for (std::size_t b = 0, to = 0; b < n; ++b)
          if (kept[b])
            column[to++] = column[b];
      const auto [low, high] = percentiles.Next(column);
      out.low[k] = unit(k, falling ? high : low);
      out.high[k] = unit(k, falling ? low : high);
    }
  };
  const bool selected = runner.Run(4, [&](std::size_t curve) {
    switch (curve) {
    case 0:
      fill(
          0, points, band.magnitudeDb,
          [&curves](std::size_t k, double v) {
            return curves.built.magnitudeDb[k] + 10 * std::log10(v);
          },
          false);
      break;
    case 1:
      fill(
          kPhase, points, band.phaseDeg,
          [](std::size_t, double v) { return -AngleOf(v) * kDegreesPerRadian; }, true);
      break;
    case 2:
      fill(
          kDelay, points, band.delayUs, [omegaF](std::size_t, double v) { return v / omegaF; },
          false);
      break;
    default:
      fill(
          kStep, times, band.step, [](std::size_t, double v) { return v; }, false);
    }
  });
  if (!selected)
    return Reason{Reason::Kind::Stopped};
  // A delay in µs may leave the double range where F is near its bottom.
  for (const CurveBand *b : {&band.magnitudeDb, &band.phaseDeg, &band.delayUs, &band.step})
    if (!AllFinite(b->low) || !AllFinite(b->high))
      return kCannotSimulate;
  return band;
}

namespace {

std::optional<std::string> CheckBand(const CurveBand &b, std::size_t size, const char *name) {
  if (b.low.size() != size || b.high.size() != size)
    return std::string(name) + " band is not on its axis";
  if (!AllFinite(b.low) || !AllFinite(b.high))
    return std::string(name) + " band is not finite";
  for (std::size_t k = 0; k < size; ++k)
    if (b.low[k] > b.high[k])
      return std::string(name) + " band is reversed";
  return std::nullopt;
}

} // namespace

std::optional<std::string> CheckCurves(const Result<FilterCurves> &curves,
                                       const Result<ResponseBand> &sampled) {
  if (!curves) {
    if (sampled)
      return "a band without curves";
    if (!(sampled.reason() == curves.reason()))
      return "a band without curves gives another reason than the curves";
    return std::nullopt;
  }
  if (auto broken = CheckCurves(*curves))
    return broken;
  if (!sampled)
    return std::nullopt;
  const ResponseBand &band = *sampled;
  if (band.builds <= 0 || !(band.oscillating >= 0 && band.oscillating < 1))
    return "the band's builds or oscillating share are off";
  if (auto broken = CheckBand(band.magnitudeDb, kCurveFrequencyPoints, "magnitude"))
    return broken;
  if (auto broken = CheckBand(band.phaseDeg, kCurveFrequencyPoints, "phase"))
    return broken;
  if (auto broken = CheckBand(band.delayUs, kCurveFrequencyPoints, "delay"))
    return broken;
  return CheckBand(band.step, kStepPoints, "step");
}

} // namespace vimo
