#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>

namespace vimo {

// The cascade built with the op-amp in every stage, each stage loading the
// one before, as one rational function of the normalised frequency
// variable s/ωr (ωr = 2π·refKHz): the stages' chain matrices
// (ChainWithOpAmp) multiplied in signal order. With an Ro the load of each
// stage moves the poles of the one before, so the cascade's poles are not
// the stages' own; with the ideal op-amp or no Ro they are.
inline constexpr std::size_t kMaxCascadeStages = static_cast<std::size_t>(kStageCount);
inline constexpr std::size_t kMaxCascadeDegree = 3 * kMaxCascadeStages;

// c[k] is the coefficient of (s/ωr)^k.
struct CascadePolynomial {
  std::array<double, kMaxCascadeDegree + 1> c{};
  int degree = 0;
  std::complex<double> At(std::complex<double> s) const;
};

struct RootList {
  std::array<std::complex<double>, kMaxCascadeDegree> z{};
  std::size_t count = 0;
  std::span<const std::complex<double>> all() const { return {z.data(), count}; }
};

// H = numerator / denominator; the numerator is the product of the stages'
// own numerators, the denominator the (1, 1) entry of the product of their
// chain matrices. Roots in units of ωr, complex ones as exact conjugate
// pairs, real ones with an imaginary part of exactly zero. dcGain = H(0).
struct CascadeTransfer {
  double refKHz = 0;
  CascadePolynomial numerator;
  CascadePolynomial denominator;
  RootList zeros;
  RootList poles;
  double dcGain = 0;
  // Every pole in the open left half plane.
  bool Stable() const;
};

// The cascade's polynomials only (no roots), for the figures that need
// none. Empty for no stages or more than kMaxCascadeStages, parts the
// op-amp's model does not take, a reference frequency that is not positive
// and finite, or coefficients out of the double range.
std::optional<CascadeTransfer> CascadePolynomialsWithOpAmp(std::span<const StageParts> stages,
                                                           const OpAmpModel &model, double refKHz);

// The same from the stages' chain matrices (ChainWithOpAmp), in signal
// order, for a caller that has them already.
std::optional<CascadeTransfer> CascadePolynomialsOfChains(std::span<const StageChain> chains,
                                                          double refKHz);

// The same with its zeros (each stage's numerator's) and its poles, found
// on the whole denominator by simultaneous Newton steps (Aberth's) from
// the stages' own poles, where the load moves them only a little. Empty as
// above, or when the poles do not converge.
std::optional<CascadeTransfer> CascadeTransferWithOpAmp(std::span<const StageParts> stages,
                                                        const OpAmpModel &model, double refKHz);
// The same for the op-amp as entered, empty when it is not usable
// (OpAmpUsable); its model is made once for the whole cascade.
std::optional<CascadeTransfer> CascadeTransferWithOpAmp(std::span<const StageParts> stages,
                                                        const OpAmp &opAmp, double refKHz);

// The response at s = j·x·ωr from the zeros and poles: the gain in dB
// (absolute), the phase in radians, unwrapped from 0 at DC (each pair of
// roots and each real root turns it within its own half or quarter turn),
// and the group delay −dφ/dω in units of 1/ωr.
struct CascadePoint {
  double db = 0;
  double phase = 0;
  double delay = 0;
};
CascadePoint ResponseOf(const CascadeTransfer &t, double x);

// The corner search of a cascade: refKHz·10^-3 to refKHz·10^3, sampled at
// kCascadeSearchPointsPerDecade points a decade.
inline constexpr double kCascadeSearchDecades = 3;
inline constexpr int kCascadeSearchPointsPerDecade = 200;

// The corner of the cascade as a ratio to refKHz: the highest frequency
// within the search at which the gain is half the power below the DC gain.
// Found on the polynomial L = |D|²/D0² − 2·|N|²/N0² in x = (f/F)², whose
// sign says which side of the level a frequency is on: the highest sample
// above the level, the crossing after it bisected until no double lies
// between; then every stretch above that crossing is settled at or below
// the level by Descartes' rule of signs on L or on its slope, or a point
// above it found and the crossing bisected again from there, so that a
// ripple peak that rises above the level between two samples is never
// missed. A point is taken as above the level only where L is below zero
// by more than its rounding, and the work is bounded: a peak that touches
// the level within the rounding of L, or a needle of a stage at the edge
// of oscillation narrower than L can resolve, may be left unsettled, the
// crossing below it kept. Empty when the gain is still above the level at
// the top of the search, or no frequency within it is, or where `transfer`
// does not hold the cascade's polynomials.
Figure CascadeCornerRatio(const CascadeTransfer &transfer);

// Whether the corner of the cascade (CascadeCornerRatio) lies in [low,
// high], mostly without finding it: decided on L by Descartes' rule of
// signs over intervals, each coefficient clear of its rounding; what that
// leaves open is settled by CascadeCornerRatio's search. False where
// `transfer` does not hold the cascade's polynomials.
bool CascadeCornerWithin(const CascadeTransfer &transfer, double low, double high);

// CascadeCornerWithin of CascadePolynomialsOfChains(chains, refKHz), false
// where that is empty, without forming the rest of a CascadeTransfer: the
// build yield asks it of every build.
bool CascadeCornerOfChainsWithin(std::span<const StageChain> chains, double refKHz, double low,
                                 double high);

// Whether every root of the cascade's denominator lies in the open left
// half plane, by the Routh–Hurwitz test on its coefficients: no root is
// found, so it is quick enough for every build of a Monte Carlo, and it
// agrees with the poles' verdict (CascadeTransfer::Stable) but within
// rounding of the imaginary axis. False for a denominator whose
// coefficients are not all finite.
bool CascadeDenominatorStable(const CascadePolynomial &denominator);

// CascadeDenominatorStable of CascadePolynomialsOfChains(chains, refKHz);
// empty where that is.
std::optional<bool> CascadeOfChainsStable(std::span<const StageChain> chains, double refKHz);

// One build of the cascade with the op-amp from its stages' chain
// matrices, for the build yield: whether it has a transfer function, is
// stable as a whole (CascadeDenominatorStable: each stage loaded by the
// next and driven through the previous op-amp's output), and, stable,
// whether its corner lies in [low, high] (CascadeCornerWithin).
struct LoadedBuild {
  bool formed = false;
  bool stable = false;
  bool cornerWithin = false;
};
LoadedBuild CheckLoadedBuild(std::span<const StageChain> chains, double refKHz, double low,
                             double high);

} // namespace vimo
