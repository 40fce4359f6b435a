#include "core/circuit/Compensation.h"

#include "core/circuit/OpAmpStage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vimo {

namespace {

// The dominant pair's product and sum against the design's, as relative
// errors, for R1 = e^x[0], R2 = e^x[1].
struct Residual {
  bool ok = false;
  std::array<double, 2> r{};
  double norm() const { return std::max(std::abs(r[0]), std::abs(r[1])); }
};

// The product and the sum of the stage's dominant pair (rad/µs).
std::optional<PairTerms> StagePair(const StageParts &parts, const OpAmpModel &m) {
  const auto t = TransferWithOpAmp(parts, m);
  if (!t)
    return std::nullopt;
  const auto poles = PolynomialRoots(t->denominator);
  if (!poles)
    return std::nullopt;
  return DominantPairTerms(*poles);
}

class Compensation {
public:
  Compensation(const StageParts &design, double product, double sum)
      : design_(design), product_(product), sum_(sum) {}

  Residual At(const std::array<double, 2> &x, const OpAmpModel &m) const {
    Residual res;
    const auto pair = StagePair(WithResistors(x), m);
    if (!pair)
      return res;
    res.r = {pair->product / product_ - 1, pair->sum / sum_ - 1};
    res.ok = std::isfinite(res.r[0]) && std::isfinite(res.r[1]);
    return res;
  }

  StageParts WithResistors(const std::array<double, 2> &x) const {
    StageParts p = design_;
    p.R1 = std::exp(x[0]);
    p.R2 = std::exp(x[1]);
    return p;
  }

  // Damped Newton steps from x for the op-amp m; the iterations it took go
  // to `budget`. True when the residual came below the tolerance.
  bool Solve(std::array<double, 2> &x, const OpAmpModel &m, int &budget) const {
    Residual res = At(x, m);
    for (int i = 0; i < 40 && res.ok && budget > 0; ++i, --budget) {
      if (res.norm() < 1e-13)
        return true;
      // The Jacobian by central differences in ln R.
      constexpr double h = 1e-6;
      std::array<std::array<double, 2>, 2> j{};
      for (std::size_t k = 0; k < 2; ++k) {
        auto up = x, down = x;
        up[k] += h;
        down[k] -= h;
        const Residual a = At(up, m), b = At(down, m);
        if (!a.ok || !b.ok)
          return false;
        j[0][k] = (a.r[0] - b.r[0]) / (2 * h);
        j[1][k] = (a.r[1] - b.r[1]) / (2 * h);
      }
      const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
      if (!(std::isfinite(det) && det != 0))
        return false;
      const std::array<double, 2> step{(res.r[0] * j[1][1] - res.r[1] * j[0][1]) / det,
                                       (res.r[1] * j[0][0] - res.r[0] * j[1][0]) / det};
      // Halve the step until the residual falls; a step of more than a
      // factor e in either resistor is cut down first.
      double scale = std::min(1.0, 1 / std::max(std::abs(step[0]), std::abs(step[1])));
      bool moved = false;
      for (int k = 0; k < 30; ++k, scale /= 2) {
        const std::array<double, 2> next{x[0] - scale * step[0], x[1] - scale * step[1]};
        const Residual r = At(next, m);
        if (r.ok && r.norm() < res.norm()) {
          x = next;
          res = r;
          moved = true;
          break;
        }
      }
      if (!moved)
        return res.norm() < 1e-10;
    }
    return res.ok && res.norm() < 1e-10;
  }

private:
  StageParts design_;
  double product_;
  double sum_;
};

OpAmpModel Scaled(const OpAmpModel &m, double t) {
  return {m.alpha * t, m.gamma * t, m.ro * t, m.omegaT / t};
}

} // namespace

std::optional<StageParts> CompensatedStage(const StageParts &design, const OpAmp &opAmp) {
  const auto m = OpAmpModel::Of(opAmp);
  if (!m || !PartsUsable(design) || !DampingPositive(design))
    return std::nullopt;
  if (opAmp.ideal())
    return design;
  // The design's pair with the ideal op-amp: ω0² and −ω0/Q.
  const auto target = StagePair(design, OpAmpModel{});
  if (!target || !(target->product > 0 && target->sum < 0))
    return std::nullopt;
  const Compensation comp(design, target->product, target->sum);

  std::array<double, 2> x{std::log(design.R1), std::log(design.R2)};
  int budget = 1500;
  bool solved = comp.Solve(x, *m, budget);
  if (!solved) {
    // Walk from the ideal op-amp to this one, from the design's resistors,
    // shortening the stride where a step fails.
    x = {std::log(design.R1), std::log(design.R2)};
    double t = 0, stride = 0.25;
    while (t < 1 && stride > 1e-4 && budget > 0) {
      const double next = std::min(1.0, t + stride);
      auto trial = x;
      if (comp.Solve(trial, Scaled(*m, next), budget)) {
        x = trial;
        t = next;
        stride = std::min(0.5, stride * 2);
      } else {
        stride /= 2;
      }
    }
    solved = t == 1;
  }
  if (!solved)
    return std::nullopt;
  const StageParts built = comp.WithResistors(x);
  if (!PartsUsable(built))
    return std::nullopt;
  const auto t = TransferWithOpAmp(built, *m);
  if (!t || !RouthHurwitzStable(t->denominator))
    return std::nullopt;
  return built;
}

} // namespace vimo
