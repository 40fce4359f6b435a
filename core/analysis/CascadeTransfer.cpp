#include "core/analysis/CascadeTransfer.h"

#include "core/numeric/IntervalHalving.h"
#include "core/numeric/Searches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace vimo {

namespace {

using cd = std::complex<double>;
using Coefficients = std::array<double, kMaxCascadeDegree + 1>;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

int DegreeOf(const Coefficients &c, int upTo) {
  int n = upTo;
  while (n > 0 && c[static_cast<std::size_t>(n)] == 0)
    --n;
  return n;
}

// The powers of ωr by which a stage's polynomial in s (rad/µs) becomes one
// in s/ωr: 1, ωr, ωr·ωr, (ωr·ωr)·ωr, the same for every stage of a cascade.
std::array<double, 4> PowersOf(double w) {
  std::array<double, 4> scale{};
  double power = 1;
  for (double &v : scale) {
    v = power;
    power *= w;
  }
  return scale;
}

// A polynomial of the cascade while it is formed: only c[0 … degree] is
// ever written or read, so nothing is cleared first (the cascade is formed
// once a build, and clearing was much of its cost).
struct Terms {
  std::array<double, kMaxCascadeDegree + 1> c;
  int degree;
};

int DegreeOf(const Terms &t, int upTo) {
  int n = upTo;
  while (n > 0 && t.c[static_cast<std::size_t>(n)] == 0)
    --n;
  return n;
}

// Every coefficient is scaled, those above the degree too: they are never
// read, and a fixed count is quicker than one that varies.
void Normalise(const Polynomial &p, const std::array<double, 4> &scale, Terms &out) {
  for (std::size_t k = 0; k < scale.size(); ++k)
    out.c[k] = p.c[k] * scale[k];
  out.degree = p.degree;
}

// The terms a_i·b_(k−i) of the coefficient k of a·b added to `sum`, i
// rising: the order of the schoolbook product, row by row, so that every
// coefficient is rounded the same whichever way the rows are walked. Each
// sum is kept in a register instead of going back to memory term by term.
double AddTermsOf(double sum, const Terms &a, const Terms &b, int k) {
  const int first = std::max(0, k - b.degree), last = std::min(k, a.degree);
  for (int i = first; i <= last; ++i)
    sum += a.c[static_cast<std::size_t>(i)] * b.c[static_cast<std::size_t>(k - i)];
  return sum;
}

// The same with the degrees fixed, the terms written out by a fold (left
// to right, so i still rises), for the degrees a cascade of real op-amps
// has: chain matrices of degree 3, or an op-amp with no Ro whose b and d
// vanish.
constexpr int TermCount(int k, int da, int db) {
  return std::max(0, std::min(k, da) - std::max(0, k - db) + 1);
}

template <int DA, int DB, int K, std::size_t... I>
double AddTermsOf(double sum, const Terms &a, const Terms &b, std::index_sequence<I...>) {
  constexpr int first = std::max(0, K - DB);
  ((sum += a.c[first + I] * b.c[K - first - static_cast<int>(I)]), ...);
  return sum;
}

template <int DA, int DB, int K> double AddTermsOf(double sum, const Terms &a, const Terms &b) {
  return AddTermsOf<DA, DB, K>(sum, a, b, std::make_index_sequence<TermCount(K, DA, DB)>{});
}

template <int DA, int DB, int DC, int DD, std::size_t... K>
void SumOfProducts(const Terms &a, const Terms &b, const Terms &c, const Terms &d, Terms &out,
                   std::index_sequence<K...>) {
  ((out.c[K] = AddTermsOf<DC, DD, static_cast<int>(K)>(
        AddTermsOf<DA, DB, static_cast<int>(K)>(0.0, a, b), c, d)),
   ...);
  out.degree = DegreeOf(out, static_cast<int>(sizeof...(K)) - 1);
}

template <int DA, int DB, int DC, int DD>
bool SumOfProductsOfDegrees(const Terms &a, const Terms &b, const Terms &c, const Terms &d,
                            Terms &out) {
  if (a.degree != DA || b.degree != DB || c.degree != DC || d.degree != DD)
    return false;
  SumOfProducts<DA, DB, DC, DD>(a, b, c, d, out,
                                std::make_index_sequence<std::max(DA + DB, DC + DD) + 1>{});
  return true;
}

template <int DA, int DB, std::size_t... K>
void Product(const Terms &a, const Terms &b, Terms &out, std::index_sequence<K...>) {
  ((out.c[K] = AddTermsOf<DA, DB, static_cast<int>(K)>(0.0, a, b)), ...);
  out.degree = DegreeOf(out, DA + DB);
}

template <int DA, int DB> bool ProductOfDegrees(const Terms &a, const Terms &b, Terms &out) {
  if (a.degree != DA || b.degree != DB)
    return false;
  Product<DA, DB>(a, b, out, std::make_index_sequence<DA + DB + 1>{});
  return true;
}

void Product(const Terms &a, const Terms &b, Terms &out) {
  if (ProductOfDegrees<3, 3>(a, b, out) || ProductOfDegrees<6, 3>(a, b, out) ||
      ProductOfDegrees<0, 0>(a, b, out))
    return;
  const int n = a.degree + b.degree;
  for (int k = 0; k <= n; ++k)
    out.c[static_cast<std::size_t>(k)] = AddTermsOf(0.0, a, b, k);
  out.degree = DegreeOf(out, n);
}

// a·b + c·d: every term of a·b, then every term of c·d.
void SumOfProducts(const Terms &a, const Terms &b, const Terms &c, const Terms &d, Terms &out) {
  if (SumOfProductsOfDegrees<3, 3, 3, 3>(a, b, c, d, out) ||
      SumOfProductsOfDegrees<6, 3, 6, 3>(a, b, c, d, out) ||
      SumOfProductsOfDegrees<3, 3, 0, 3>(a, b, c, d, out) ||
      SumOfProductsOfDegrees<6, 3, 0, 3>(a, b, c, d, out) ||
      SumOfProductsOfDegrees<3, 0, 0, 0>(a, b, c, d, out))
    return;
  const int n = std::max(a.degree + b.degree, c.degree + d.degree);
  for (int k = 0; k <= n; ++k)
    out.c[static_cast<std::size_t>(k)] = AddTermsOf(AddTermsOf(0.0, a, b, k), c, d, k);
  out.degree = DegreeOf(out, n);
}

bool AllFinite(const Terms &p) {
  for (int k = 0; k <= p.degree; ++k)
    if (!std::isfinite(p.c[static_cast<std::size_t>(k)]))
      return false;
  return true;
}

// The first row of the product of the chain matrices and the product of
// the numerators, stage by stage, each formed from the one before into the
// other of a pair, so that none is copied.
struct CascadeTerms {
  std::array<Terms, 2> row0, row1, product;
  std::size_t now = 0;
  const Terms &numerator() const { return product[now]; }
  const Terms &denominator() const { return row0[now]; }
};

// The numerator and the denominator of CascadePolynomialsOfChains; false
// where that is empty.
bool FormPolynomials(std::span<const StageChain> chains, double refKHz, CascadeTerms &t) {
  if (chains.empty() || chains.size() > kMaxCascadeStages || !FinitePositive(refKHz))
    return false;
  const auto w = PowersOf(AngularPerMicrosecond(refKHz));
  // The last stage draws no current, so only the row's first entry is kept.
  Normalise(chains[0].a, w, t.row0[0]);
  Normalise(chains[0].b, w, t.row1[0]);
  Normalise(chains[0].n, w, t.product[0]);
  t.now = 0;
  Terms a, b, c, d, n;
  for (std::size_t i = 1; i < chains.size(); ++i) {
    const StageChain &chain = chains[i];
    const std::size_t now = t.now, next = 1 - now;
    Normalise(chain.a, w, a);
    Normalise(chain.c, w, c);
    Normalise(chain.n, w, n);
    SumOfProducts(t.row0[now], a, t.row1[now], c, t.row0[next]);
    // What the last stage's output current would take is never needed.
    if (i + 1 < chains.size()) {
      Normalise(chain.b, w, b);
      Normalise(chain.d, w, d);
      SumOfProducts(t.row0[now], b, t.row1[now], d, t.row1[next]);
    }
    Product(t.product[now], n, t.product[next]);
    t.now = next;
  }
  const Terms &numerator = t.numerator(), &denominator = t.denominator();
  if (!AllFinite(numerator) || !AllFinite(denominator) || !(numerator.c[0] > 0) ||
      !(denominator.c[0] > 0) || denominator.c[static_cast<std::size_t>(denominator.degree)] == 0)
    return false;
  return FinitePositive(numerator.c[0] / denominator.c[0]);
}

// ---- Poles ----

struct Evaluation {
  cd value;
  cd slope;
  double size; // Σ |c_k|·|z|^k: what the value's rounding is a share of
};

Evaluation Evaluate(const CascadePolynomial &p, cd z) {
  const double r = std::abs(z);
  cd v = p.c[static_cast<std::size_t>(p.degree)], d = 0;
  double size = std::abs(p.c[static_cast<std::size_t>(p.degree)]);
  for (int k = p.degree - 1; k >= 0; --k) {
    d = d * z + v;
    v = v * z + p.c[static_cast<std::size_t>(k)];
    size = size * r + std::abs(p.c[static_cast<std::size_t>(k)]);
  }
  return {v, d, size};
}

// Aberth's simultaneous Newton steps from `z`: each root's Newton step
// corrected for the pull of the others, so that no two settle on one root.
// A root is done once its step is below the last bits of its value or its
// residual below the rounding of the polynomial there.
bool Aberth(const CascadePolynomial &p, std::span<cd> z) {
  std::array<bool, kMaxCascadeDegree> done{};
  const std::size_t n = z.size();
  for (int iteration = 0; iteration < 500; ++iteration) {
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i])
        continue;
      const Evaluation e = Evaluate(p, z[i]);
      if (std::abs(e.value) <= 8 * kEpsilon * e.size) {
        done[i] = true;
        continue;
      }
      all = false;
      cd pull = 0;
      for (std::size_t j = 0; j < n; ++j)
        if (j != i)
          pull += 1.0 / (z[i] - z[j]);
      const cd newton = e.value / e.slope;
      const cd step = newton / (1.0 - newton * pull);
      if (!(std::isfinite(step.real()) && std::isfinite(step.imag())))
        return false;
      z[i] -= step;
      // A step that small is the end only near a root: two starts a hair
      // apart pull each other so hard that neither moves, far from any.
      if (std::abs(step) <= 4 * kEpsilon * std::abs(z[i]) &&
          std::abs(e.value) <= 1e6 * kEpsilon * e.size)
        done[i] = true;
    }
    if (all)
      return true;
  }
  return false;
}

// The roots of a real polynomial as exact conjugate pairs and real roots:
// a root within a relative 10^-7 of the real axis is real (only roots that
// nearly coincide come so close and keep so few digits), the others are
// paired with their nearest mirror image.
bool Symmetrised(std::span<cd> z) {
  constexpr double kReal = 1e-7;
  std::array<cd, kMaxCascadeDegree> upper{}, lower{};
  std::size_t nu = 0, nl = 0, nr = 0;
  std::array<cd, kMaxCascadeDegree> out{};
  for (const cd &r : z) {
    if (std::abs(r.imag()) <= kReal * std::abs(r))
      out[nr++] = r.real();
    else if (r.imag() > 0)
      upper[nu++] = r;
    else
      lower[nl++] = r;
  }
  if (nu != nl)
    return false;
  std::array<bool, kMaxCascadeDegree> used{};
  std::size_t k = nr;
  for (std::size_t i = 0; i < nu; ++i) {
    std::size_t best = nl;
    for (std::size_t j = 0; j < nl; ++j)
      if (!used[j] && (best == nl || std::abs(upper[i] - std::conj(lower[j])) <
                                         std::abs(upper[i] - std::conj(lower[best]))))
        best = j;
    used[best] = true;
    const cd mean = (upper[i] + std::conj(lower[best])) / 2.0;
    out[k++] = mean;
    out[k++] = std::conj(mean);
  }
  std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(z.size()), z.begin());
  return true;
}

std::optional<RootList> PolesFrom(const CascadePolynomial &p, const RootList &start) {
  const auto n = static_cast<std::size_t>(p.degree);
  RootList roots;
  roots.count = n;
  std::span<cd> z(roots.z.data(), n);
  if (start.count == n) {
    std::copy(start.z.begin(), start.z.begin() + static_cast<std::ptrdiff_t>(n), z.begin());
  } else {
    // Cancelled terms changed the degree: start on a circle that holds
    // every root (Fujiwara's bound), off the axes.
    double radius = 0;
    for (std::size_t k = 0; k < n; ++k)
      radius =
          std::max(radius, std::pow(std::abs(p.c[k] / p.c[n]), 1.0 / static_cast<double>(n - k)));
    for (std::size_t k = 0; k < n; ++k)
      z[k] = std::polar(2 * radius, 2 * std::numbers::pi * (static_cast<double>(k) + 0.25) /
                                        static_cast<double>(n));
  }
  // Equal stages start from equal poles, where the pull of each on the
  // other is infinite and neither moves. Unloaded, that is the cascade's
  // own multiple pole (the polynomial and its slope vanish there); where a
  // load has parted them, each repeat starts a little farther out, which
  // keeps conjugates conjugate and real roots real.
  for (std::size_t i = 1; i < n; ++i) {
    int repeats = 0;
    for (std::size_t j = 0; j < i; ++j)
      repeats += z[j] == z[i];
    if (repeats == 0)
      continue;
    const Evaluation e = Evaluate(p, z[i]);
    const bool multiple = std::abs(e.value) <= 8 * kEpsilon * e.size &&
                          std::abs(e.slope) * std::abs(z[i]) <= 1e-6 * e.size;
    if (!multiple)
      z[i] *= 1 + 1e-6 * repeats;
  }
  // From the stages' own poles the steps keep conjugates conjugate and real
  // roots real; where the load turns a nearly double real pole into a
  // pair, or a pair into two real poles, that symmetry holds the steps
  // back, and a start just off it lets them go.
  const RootList first = roots;
  if (Aberth(p, z) && Symmetrised(z))
    return roots;
  roots = first;
  for (std::size_t k = 0; k < n; ++k)
    z[k] *= cd(1, 1e-3 * static_cast<double>(k + 1) / static_cast<double>(n));
  if (Aberth(p, z) && Symmetrised(z))
    return roots;
  return std::nullopt;
}

// ---- The corner ----

// The polynomial whose sign says where the level is: with x = (f/F)²,
//   L(x) = |D(j·√x)|²/D(0)² − 2·|N(j·√x)|²/N(0)²,
// negative where the gain is less than half the power below DC and
// positive where it is more. `bound` holds, coefficient by coefficient,
// the sum of the magnitudes of the terms that formed it: its rounding is a
// small share of that.
struct LevelPolynomial {
  Coefficients c{};
  Coefficients bound{};
  int degree = 0;
  double At(double x) const {
    double v = c[static_cast<std::size_t>(degree)];
    for (int k = degree - 1; k >= 0; --k)
      v = v * x + c[static_cast<std::size_t>(k)];
    return v;
  }
};

// The products e_i·e_j go to x^(i+j) and o_i·o_j to x^(i+j+1), (i, j)
// over [0, Half]² row by row; each coefficient is summed here in that same
// order, o's term of a row before e's, in a register. Half is fixed, and
// the terms are written out by folds, so that no bound is tested at run
// time.
template <int Half, int M, int I>
void AddSquareTerms(const Coefficients &e, const Coefficients &o, double weight, double &c,
                    double &bound) {
  if constexpr (I <= M - 1 && I >= M - 1 - Half) {
    const double oo = o[I] * o[M - 1 - I];
    c += weight * oo;
    bound += std::abs(weight * oo);
  }
  if constexpr (I >= M - Half && I <= M) {
    const double ee = e[I] * e[M - I];
    c += weight * ee;
    bound += std::abs(weight * ee);
  }
}

template <int Half, int M, std::size_t... I>
void AddSquaresAt(const Coefficients &e, const Coefficients &o, double weight, LevelPolynomial &out,
                  std::index_sequence<I...>) {
  double c = out.c[M], bound = out.bound[M];
  (AddSquareTerms<Half, M, static_cast<int>(I)>(e, o, weight, c, bound), ...);
  out.c[M] = c;
  out.bound[M] = bound;
}

template <int Half, std::size_t... M>
void AddSquares(const Coefficients &e, const Coefficients &o, double weight, LevelPolynomial &out,
                std::index_sequence<M...>) {
  (AddSquaresAt<Half, static_cast<int>(M)>(e, o, weight, out, std::make_index_sequence<Half + 1>{}),
   ...);
}

template <int Half>
void AddSquares(const Coefficients &e, const Coefficients &o, double weight, LevelPolynomial &out) {
  constexpr int top = std::min(2 * Half + 1, static_cast<int>(kMaxCascadeDegree));
  AddSquares<Half>(e, o, weight, out, std::make_index_sequence<top + 1>{});
}

// |p(j·√x)|²/p(0)² in x, added times `weight` into `out`.
template <class P> void AddPowerOf(const P &p, double weight, LevelPolynomial &out) {
  // p(jω) = E(x) + jω·O(x) with E, O the even and odd parts, alternating
  // in sign; |p|² = E² + x·O².
  const double p0 = p.c[0];
  const int half = p.degree / 2;
  Coefficients e, o;
  o[static_cast<std::size_t>(half)] = 0; // for an even degree, O's last
  for (int k = 0; k <= p.degree; ++k) {
    const double v = p.c[static_cast<std::size_t>(k)] / p0;
    const double sign = (k / 2) % 2 == 0 ? 1 : -1;
    (k % 2 == 0 ? e : o)[static_cast<std::size_t>(k / 2)] = sign * v;
  }
  static_assert(kMaxCascadeDegree / 2 == 4);
  switch (half) {
  case 0:
    AddSquares<0>(e, o, weight, out);
    break;
  case 1:
    AddSquares<1>(e, o, weight, out);
    break;
  case 2:
    AddSquares<2>(e, o, weight, out);
    break;
  case 3:
    AddSquares<3>(e, o, weight, out);
    break;
  default:
    AddSquares<4>(e, o, weight, out);
    break;
  }
  out.degree = std::max(out.degree, p.degree);
}

// Far above the rounding of the sums of products that form the
// coefficients and their transforms.
constexpr double kSure = 1e-11;

// The signs of a transformed polynomial: every coefficient clear of its
// rounding and positive (no root within: Holds), or all of them negative
// (Fails), or neither.
Verdict SignsOf(const Coefficients &q, const Coefficients &bound, int degree) {
  bool positive = true, negative = true;
  for (std::size_t k = 0; k <= static_cast<std::size_t>(degree); ++k) {
    positive = positive && q[k] > kSure * bound[k];
    negative = negative && q[k] < -kSure * bound[k];
  }
  return positive ? Verdict::Holds : negative ? Verdict::Fails : Verdict::Unknown;
}

// Row j of Pascal's triangle, the coefficients of (1 + y)^j: small
// integers, exact in double.
constexpr std::array<Coefficients, kMaxCascadeDegree + 1> kBinomials = [] {
  std::array<Coefficients, kMaxCascadeDegree + 1> rows{};
  rows[0][0] = 1;
  for (std::size_t j = 1; j < rows.size(); ++j) {
    rows[j][0] = 1;
    for (std::size_t k = 1; k <= j; ++k)
      rows[j][k] = rows[j - 1][k - 1] + rows[j - 1][k];
  }
  return rows;
}();

// Descartes' rule of signs on (u, v): with x = (u + v·y)/(1 + y), which
// takes y over (0, ∞) onto (u, v), (1 + y)^d·L(x) has no positive root
// where its coefficients keep one sign. By Horner's scheme in x, each step
// multiplying by (u + v·y) and adding the next coefficient times (1 + y)^j.
// The bound goes through the same steps with the magnitudes.
// The degree D is fixed, and the steps are written out by folds (left to
// right, in the order of the loops they stand for), so that q and b stay
// in registers; nothing is cleared first, as only what a step wrote before
// is read.
//
// Step j of Horner's scheme for coefficient k: q_k·u + q_(k−1)·v, the
// terms that do not exist taken as zero, plus c·C(j, k).
template <int J, int K>
void IntervalTerm(Coefficients &q, Coefficients &b, double c, double cb, double u, double v) {
  double qk = 0, bk = 0;
  if constexpr (K < J && K > 0) {
    qk = q[K] * u + q[K - 1] * v;
    bk = b[K] * u + b[K - 1] * v;
  } else if constexpr (K < J) {
    qk = q[K] * u + 0.0;
    bk = b[K] * u + 0.0;
  } else {
    qk = 0.0 + q[K - 1] * v;
    bk = 0.0 + b[K - 1] * v;
  }
  q[K] = qk + c * kBinomials[J][K];
  b[K] = bk + cb * kBinomials[J][K];
}

// Step j, k falling from j to 0, so that q_(k−1) is still the last step's.
template <int D, int J, std::size_t... K>
void IntervalStep(const LevelPolynomial &l, Coefficients &q, Coefficients &b, double u, double v,
                  std::index_sequence<K...>) {
  const double c = l.c[D - J];
  const double cb = l.bound[D - J] + std::abs(c);
  (IntervalTerm<J, J - static_cast<int>(K)>(q, b, c, cb, u, v), ...);
}

template <int D, std::size_t... J>
void IntervalSteps(const LevelPolynomial &l, Coefficients &q, Coefficients &b, double u, double v,
                   std::index_sequence<J...>) {
  (IntervalStep<D, static_cast<int>(J) + 1>(l, q, b, u, v, std::make_index_sequence<J + 2>{}), ...);
}

template <int D> Verdict OnInterval(const LevelPolynomial &l, double u, double v) {
  Coefficients q, b;
  q[0] = l.c[D];
  b[0] = l.bound[D] + std::abs(q[0]);
  if constexpr (D > 0)
    IntervalSteps<D>(l, q, b, u, v, std::make_index_sequence<D>{});
  return SignsOf(q, b, D);
}

// The same on (u, ∞): L(u + y), the coefficients shifted by Horner's
// scheme in place: pass i takes k from D − 1 down to i.
template <int D, int I, std::size_t... K>
void TailPass(Coefficients &q, Coefficients &b, double u, std::index_sequence<K...>) {
  ((q[D - 1 - K] += u * q[D - K], b[D - 1 - K] += u * b[D - K]), ...);
}

template <int D, std::size_t... I>
void TailPasses(Coefficients &q, Coefficients &b, double u, std::index_sequence<I...>) {
  (TailPass<D, static_cast<int>(I)>(q, b, u, std::make_index_sequence<D - I>{}), ...);
}

template <int D> Verdict OnTail(const LevelPolynomial &l, double u) {
  Coefficients q, b;
  for (std::size_t k = 0; k <= D; ++k) {
    q[k] = l.c[k];
    b[k] = l.bound[k] + std::abs(q[k]);
  }
  if constexpr (D > 0)
    TailPasses<D>(q, b, u, std::make_index_sequence<D>{});
  return SignsOf(q, b, D);
}

template <int D> double LevelAt(const LevelPolynomial &l, double x) {
  double v = l.c[D];
  for (int k = D - 1; k >= 0; --k)
    v = v * x + l.c[static_cast<std::size_t>(k)];
  return v;
}

// Whether L ≥ 0 (the gain at most half the power below DC) over [u, v],
// v possibly infinite: pieces the rule of signs does not settle are halved
// (the tail split at 4·u), a value below zero settles it the other way,
// and a fixed number of pieces bounds the work. D is l's degree.
template <int D> Verdict AtOrBelowLevel(const LevelPolynomial &l, double u, double v) {
  return CheckByHalving<16>(
      u, v, 32,
      [&l](double a, double b) { return std::isinf(b) ? OnTail<D>(l, a) : OnInterval<D>(l, a, b); },
      [](double a, double b) { return std::isinf(b) ? std::max(4 * a, 1.0) : a + (b - a) / 2; },
      [&l](double x) { return LevelAt<D>(l, x) < 0; });
}

// dL/dx, each coefficient's bound scaled with it.
LevelPolynomial SlopeOf(const LevelPolynomial &l) {
  LevelPolynomial s;
  s.degree = std::max(l.degree - 1, 0);
  for (int k = 1; k <= l.degree; ++k) {
    const auto j = static_cast<std::size_t>(k);
    s.c[j - 1] = k * l.c[j];
    s.bound[j - 1] = k * l.bound[j];
  }
  return s;
}

// Whether the gain is at most half the power below DC at every ratio of
// [u, v], the level known not above it at u and at v: L has no root
// within (the rule of signs on L), or L only rises or only falls there
// (the rule of signs on dL/dx), so that its least value is at an end. The
// second settles the pieces next to a crossing, where L itself is too
// near zero for its signs to be clear of their rounding.
template <int D>
Verdict PieceAtOrBelow(const LevelPolynomial &l, const LevelPolynomial &slope, double u, double v) {
  const double xu = u * u, xv = v * v;
  if (OnInterval<D>(l, xu, xv) == Verdict::Holds)
    return Verdict::Holds;
  if constexpr (D > 0)
    if (OnInterval<D - 1>(slope, xu, xv) != Verdict::Unknown)
      return Verdict::Holds;
  return Verdict::Unknown;
}

// Whether the gain at x is above the level by more than the rounding of
// L there: about a resonance so sharp that |D| is far below its terms, L
// is a small difference of large ones, and a value below zero within its
// rounding says nothing.
template <int D> bool ClearlyAboveAt(const LevelPolynomial &l, double x) {
  double v = l.c[D], size = l.bound[D] + std::abs(l.c[D]);
  for (int k = D - 1; k >= 0; --k) {
    const auto j = static_cast<std::size_t>(k);
    v = v * x + l.c[j];
    size = size * x + l.bound[j] + std::abs(l.c[j]);
  }
  return v < -kSure * size;
}

// Pieces the corner's search may look at, in all. A few tens settle the
// search above a crossing, a narrow peak above the level among them; a
// peak that touches the level within the rounding of L is halved until
// they run out, and then the crossing below it is kept.
constexpr int kCornerPieces = 600;

// What a look above a crossing found: nothing above the level (Holds),
// the ratio `at` above it with every ratio from `top` up at or below it
// (Fails), or no answer within the pieces left (Unknown).
struct Dip {
  Verdict verdict = Verdict::Holds;
  double at = 0;
  double top = 0;
};

// The highest ratio of [u, v] clearly above the level (ClearlyAboveAt)
// that halving meets, the upper half of each piece looked at before the
// lower, so that all above it is settled at or below the level; the
// level known not above at u and v. A piece is cut at its geometric middle while its ends lie more
// than a factor 2 apart, at its middle by value after that.
template <int D>
Dip HighestAbove(const LevelPolynomial &l, const LevelPolynomial &slope, double u, double v,
                 int &pieces) {
  struct Piece {
    double u, v;
  };
  std::array<Piece, 96> stack{};
  std::size_t depth = 0;
  stack[depth++] = {u, v};
  while (depth > 0) {
    if (pieces-- <= 0)
      return {Verdict::Unknown};
    const Piece p = stack[--depth];
    if (PieceAtOrBelow<D>(l, slope, p.u, p.v) == Verdict::Holds)
      continue;
    const double mid = p.v > 2 * p.u ? std::sqrt(p.u * p.v) : p.u + (p.v - p.u) / 2;
    // Two neighbouring doubles: no ratio between.
    if (!(mid > p.u && mid < p.v))
      continue;
    if (ClearlyAboveAt<D>(l, mid * mid))
      return {Verdict::Fails, mid, p.v};
    if (depth + 2 > stack.size())
      return {Verdict::Unknown};
    stack[depth++] = {p.u, mid};
    stack[depth++] = {mid, p.v};
  }
  return {Verdict::Holds};
}

// The corner of CascadeCornerRatio on L of degree D. The samples give a
// first crossing: the highest sample above the level, bisected to the next.
// Above it up to the top of the search every piece between is then
// settled at or below the level by the rule of signs, or a ratio above
// the level found, from which the crossing is bisected again: a ripple
// peak that rises above the level between two samples is never missed,
// and where the samples saw every peak the corner is theirs. Empty when
// the top of the search is above the level, or no ratio within it is.
template <int D> std::optional<double> CornerOfDegree(const LevelPolynomial &l) {
  constexpr int kPoints =
      static_cast<int>(2 * kCascadeSearchDecades) * kCascadeSearchPointsPerDecade;
  auto ratio = [](int i) {
    return std::pow(10.0, -kCascadeSearchDecades +
                              static_cast<double>(i) / kCascadeSearchPointsPerDecade);
  };
  auto above = [&l](double r) { return l.At(r * r) < 0; };
  const double top = ratio(kPoints);
  if (above(top))
    return std::nullopt;
  int i = kPoints - 1;
  while (i >= 0 && !above(ratio(i)))
    --i;
  std::optional<Bracket> crossing;
  if (i >= 0)
    crossing = HalveToCrossing(above, ratio(i), ratio(i + 1));
  const LevelPolynomial slope = SlopeOf(l);
  int pieces = kCornerPieces;
  double from = crossing ? crossing->hi : ratio(0), to = top;
  for (;;) {
    const Dip dip = HighestAbove<D>(l, slope, from, to, pieces);
    if (dip.verdict != Verdict::Fails)
      break;
    crossing = HalveToCrossing(above, dip.at, dip.top);
    from = crossing->hi;
    to = dip.top;
  }
  if (!crossing)
    return std::nullopt;
  return crossing->Middle();
}

template <int D = static_cast<int>(kMaxCascadeDegree)>
std::optional<double> CornerOf(const LevelPolynomial &l) {
  if constexpr (D > 0)
    if (l.degree < D)
      return CornerOf<D - 1>(l);
  return CornerOfDegree<D>(l);
}

} // namespace

std::complex<double> CascadePolynomial::At(std::complex<double> s) const {
  cd v = c[static_cast<std::size_t>(degree)];
  for (int k = degree - 1; k >= 0; --k)
    v = v * s + c[static_cast<std::size_t>(k)];
  return v;
}

bool CascadeTransfer::Stable() const {
  if (poles.count != static_cast<std::size_t>(denominator.degree))
    return false;
  for (const cd &p : poles.all())
    if (!(p.real() < 0))
      return false;
  return true;
}

std::optional<CascadeTransfer> CascadePolynomialsWithOpAmp(std::span<const StageParts> stages,
                                                           const OpAmpModel &model, double refKHz) {
  if (stages.empty() || stages.size() > kMaxCascadeStages)
    return std::nullopt;
  std::array<StageChain, kMaxCascadeStages> chains{};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const auto chain = ChainWithOpAmp(stages[i], model);
    if (!chain)
      return std::nullopt;
    chains[i] = *chain;
  }
  return CascadePolynomialsOfChains({chains.data(), stages.size()}, refKHz);
}

std::optional<CascadeTransfer> CascadePolynomialsOfChains(std::span<const StageChain> chains,
                                                          double refKHz) {
  CascadeTerms terms;
  if (!FormPolynomials(chains, refKHz, terms))
    return std::nullopt;
  std::optional<CascadeTransfer> t(std::in_place);
  t->refKHz = refKHz;
  for (auto [from, to] :
       {std::pair{&terms.numerator(), &t->numerator}, {&terms.denominator(), &t->denominator}}) {
    std::copy(from->c.begin(), from->c.begin() + from->degree + 1, to->c.begin());
    to->degree = from->degree;
  }
  t->dcGain = t->numerator.c[0] / t->denominator.c[0];
  return t;
}

std::optional<CascadeTransfer> CascadeTransferWithOpAmp(std::span<const StageParts> stages,
                                                        const OpAmp &opAmp, double refKHz) {
  const auto model = OpAmpModel::Of(opAmp);
  if (!model)
    return std::nullopt;
  return CascadeTransferWithOpAmp(stages, *model, refKHz);
}

std::optional<CascadeTransfer> CascadeTransferWithOpAmp(std::span<const StageParts> stages,
                                                        const OpAmpModel &model, double refKHz) {
  auto t = CascadePolynomialsWithOpAmp(stages, model, refKHz);
  if (!t)
    return std::nullopt;
  const double w = AngularPerMicrosecond(refKHz);
  RootList start;
  for (const StageParts &parts : stages) {
    const auto transfer = TransferWithOpAmp(parts, model);
    const auto zeros = transfer ? PolynomialRoots(transfer->numerator) : std::nullopt;
    const auto poles = transfer ? PolynomialRoots(transfer->denominator) : std::nullopt;
    if (!zeros || !poles)
      return std::nullopt;
    for (const cd &z : zeros->all())
      t->zeros.z[t->zeros.count++] = z / w;
    for (const cd &p : poles->all())
      start.z[start.count++] = p / w;
  }
  for (const cd &z : t->zeros.all())
    if (!(std::isfinite(z.real()) && std::isfinite(z.imag())) || z == 0.0)
      return std::nullopt;
  const auto poles = PolesFrom(t->denominator, start);
  if (!poles)
    return std::nullopt;
  for (const cd &p : poles->all())
    if (!(std::isfinite(p.real()) && std::isfinite(p.imag())) || p == 0.0)
      return std::nullopt;
  t->poles = *poles;
  return t;
}

CascadePoint ResponseOf(const CascadeTransfer &t, double x) {
  CascadePoint out;
  out.db = 20 * std::log10(t.dcGain);
  // A root r as a factor 1 − j·x/r of the numerator (sign +1) or of the
  // denominator (−1); a pair as the product of the factors of r and r̄.
  auto add = [&out, x](const RootList &roots, double sign) {
    for (const cd &r : roots.all()) {
      const double s = r.real(), v = r.imag();
      if (v < 0)
        continue; // the pair's other root
      if (v > 0) {
        const double m2 = s * s + v * v;
        const double re = 1 - x * x / m2, im = -2 * x * s / m2;
        out.db += sign * 10 * std::log10(re * re + im * im);
        out.phase += sign * std::atan2(im, re);
        out.delay += sign * s * (1 / (s * s + (x - v) * (x - v)) + 1 / (s * s + (x + v) * (x + v)));
      } else {
        const double im = -x / s;
        out.db += sign * 10 * std::log10(1 + im * im);
        out.phase += sign * std::atan2(im, 1.0);
        out.delay += sign * s / (s * s + x * x);
      }
    }
  };
  add(t.zeros, 1);
  add(t.poles, -1);
  return out;
}

namespace {

// The corner's verdict on L of degree D.
template <int D> bool CornerWithinOfDegree(const LevelPolynomial &l, double low, double high) {
  const double xl = low * low, xh = high * high;
  // Above the level at high: the corner is higher.
  if (LevelAt<D>(l, xh) < 0)
    return false;
  const Verdict aboveHigh = AtOrBelowLevel<D>(l, xh, std::numeric_limits<double>::infinity());
  if (aboveHigh == Verdict::Fails)
    return false;
  if (aboveHigh == Verdict::Holds) {
    if (LevelAt<D>(l, xl) < 0)
      return true;
    const Verdict between = AtOrBelowLevel<D>(l, xl, xh);
    if (between != Verdict::Unknown)
      return between == Verdict::Fails;
  }
  const auto corner = CornerOfDegree<D>(l);
  return corner && *corner >= low && *corner <= high;
}

template <int D = static_cast<int>(kMaxCascadeDegree)>
bool LevelCornerWithin(const LevelPolynomial &l, double low, double high) {
  if constexpr (D > 0)
    if (l.degree < D)
      return LevelCornerWithin<D - 1>(l, low, high);
  return CornerWithinOfDegree<D>(l, low, high);
}

// L of the cascade N/D; empty where a coefficient is not finite.
template <class P>
std::optional<LevelPolynomial> LevelOf(const P &numerator, const P &denominator) {
  if (!(numerator.c[0] > 0 && denominator.c[0] > 0))
    return std::nullopt;
  std::optional<LevelPolynomial> l(std::in_place);
  AddPowerOf(denominator, 1, *l);
  AddPowerOf(numerator, -2, *l);
  l->degree = DegreeOf(l->c, l->degree);
  for (std::size_t k = 0; k <= static_cast<std::size_t>(l->degree); ++k)
    if (!std::isfinite(l->c[k]) || !std::isfinite(l->bound[k]))
      return std::nullopt;
  return l;
}

template <class P>
bool CornerWithin(const P &numerator, const P &denominator, double low, double high) {
  if (!(low > 0 && low <= high))
    return false;
  const auto l = LevelOf(numerator, denominator);
  return l && LevelCornerWithin(*l, low, high);
}

// The Routh–Hurwitz test on c[0 … degree]: the rows of the Routh array
// from the highest power down, each entry of a row formed from the two
// rows before it; every root is in the open left half plane exactly when
// the first column keeps the sign of the leading coefficient. A zero in
// that column (a root on the axis, or a pair mirrored about the origin)
// counts as not stable.
template <class C> bool RouthStable(const C &c, int degree) {
  const double sign = c[static_cast<std::size_t>(degree)] < 0 ? -1 : 1;
  constexpr std::size_t kWidth = kMaxCascadeDegree / 2 + 1;
  std::array<double, kWidth> upper{}, lower{}, next{};
  for (int k = degree; k >= 0; --k) {
    const double v = sign * c[static_cast<std::size_t>(k)];
    if (!(std::isfinite(v) && v > 0))
      return false;
    ((degree - k) % 2 == 0 ? upper : lower)[static_cast<std::size_t>((degree - k) / 2)] = v;
  }
  for (int row = 1; row < degree; ++row) {
    const double first = lower[0];
    if (!(first > 0))
      return false;
    const double ratio = upper[0] / first;
    for (std::size_t j = 0; j + 1 < kWidth; ++j)
      next[j] = upper[j + 1] - ratio * lower[j + 1];
    next[kWidth - 1] = 0;
    upper = lower;
    lower = next;
  }
  return degree == 0 || lower[0] > 0;
}

} // namespace

bool CascadeDenominatorStable(const CascadePolynomial &d) {
  return RouthStable(d.c, d.degree);
}

std::optional<bool> CascadeOfChainsStable(std::span<const StageChain> chains, double refKHz) {
  CascadeTerms terms;
  if (!FormPolynomials(chains, refKHz, terms))
    return std::nullopt;
  return RouthStable(terms.denominator().c, terms.denominator().degree);
}

LoadedBuild CheckLoadedBuild(std::span<const StageChain> chains, double refKHz, double low,
                             double high) {
  LoadedBuild out;
  CascadeTerms terms;
  if (!FormPolynomials(chains, refKHz, terms))
    return out;
  out.formed = true;
  const Terms &d = terms.denominator();
  out.stable = RouthStable(d.c, d.degree);
  out.cornerWithin = out.stable && CornerWithin(terms.numerator(), d, low, high);
  return out;
}

Figure CascadeCornerRatio(const CascadeTransfer &t) {
  const auto l = LevelOf(t.numerator, t.denominator);
  return l ? CornerOf(*l) : std::nullopt;
}

bool CascadeCornerWithin(const CascadeTransfer &t, double low, double high) {
  return CornerWithin(t.numerator, t.denominator, low, high);
}

bool CascadeCornerOfChainsWithin(std::span<const StageChain> chains, double refKHz, double low,
                                 double high) {
  CascadeTerms terms;
  return FormPolynomials(chains, refKHz, terms) &&
         CornerWithin(terms.numerator(), terms.denominator(), low, high);
}

} // namespace vimo
