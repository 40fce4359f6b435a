#include "core/circuit/PreferredSeries.h"

#include "core/numeric/Figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace vimo {

namespace {

// IEC 60063, one decade per table, laid out in the standard's rows.
// clang-format off
constexpr short kE3[] = {
  10, 22, 47,
};
constexpr short kE6[] = {
  10, 15, 22, 33, 47, 68,
};
constexpr short kE12[] = {
  10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82,
};
// E24 is not simply 10^(i/24) rounded: 27, 30, 33, 36, 39, 43, 47 and 82
// are the values the standard has always printed.
constexpr short kE24[] = {
  10, 11, 12, 13, 15, 16, 18, 20, 22, 24, 27, 30,
  33, 36, 39, 43, 47, 51, 56, 62, 68, 75, 82, 91,
};
constexpr short kE48[] = {
  100, 105, 110, 115, 121, 127, 133, 140, 147, 154, 162, 169,
  178, 187, 196, 205, 215, 226, 237, 249, 261, 274, 287, 301,
  316, 332, 348, 365, 383, 402, 422, 442, 464, 487, 511, 536,
  562, 590, 619, 649, 681, 715, 750, 787, 825, 866, 909, 953,
};
constexpr short kE96[] = {
  100, 102, 105, 107, 110, 113, 115, 118, 121, 124, 127, 130,
  133, 137, 140, 143, 147, 150, 154, 158, 162, 165, 169, 174,
  178, 182, 187, 191, 196, 200, 205, 210, 215, 221, 226, 232,
  237, 243, 249, 255, 261, 267, 274, 280, 287, 294, 301, 309,
  316, 324, 332, 340, 348, 357, 365, 374, 383, 392, 402, 412,
  422, 432, 442, 453, 464, 475, 487, 499, 511, 523, 536, 549,
  562, 576, 590, 604, 619, 634, 649, 665, 681, 698, 715, 732,
  750, 768, 787, 806, 825, 845, 866, 887, 909, 931, 953, 976,
};
// 920 where 10^(183/192) rounds to 919: as printed.
constexpr short kE192[] = {
  100, 101, 102, 104, 105, 106, 107, 109, 110, 111, 113, 114,
  115, 117, 118, 120, 121, 123, 124, 126, 127, 129, 130, 132,
  133, 135, 137, 138, 140, 142, 143, 145, 147, 149, 150, 152,
  154, 156, 158, 160, 162, 164, 165, 167, 169, 172, 174, 176,
  178, 180, 182, 184, 187, 189, 191, 193, 196, 198, 200, 203,
  205, 208, 210, 213, 215, 218, 221, 223, 226, 229, 232, 234,
  237, 240, 243, 246, 249, 252, 255, 258, 261, 264, 267, 271,
  274, 277, 280, 284, 287, 291, 294, 298, 301, 305, 309, 312,
  316, 320, 324, 328, 332, 336, 340, 344, 348, 352, 357, 361,
  365, 370, 374, 379, 383, 388, 392, 397, 402, 407, 412, 417,
  422, 427, 432, 437, 442, 448, 453, 459, 464, 470, 475, 481,
  487, 493, 499, 505, 511, 517, 523, 530, 536, 542, 549, 556,
  562, 569, 576, 583, 590, 597, 604, 612, 619, 626, 634, 642,
  649, 657, 665, 673, 681, 690, 698, 706, 715, 723, 732, 741,
  750, 759, 768, 777, 787, 796, 806, 816, 825, 835, 845, 856,
  866, 876, 887, 898, 909, 920, 931, 942, 953, 965, 976, 988,
};
// clang-format on

static_assert(std::size(kE3) == 3 && std::size(kE6) == 6 && std::size(kE12) == 12 &&
              std::size(kE24) == 24 && std::size(kE48) == 48 && std::size(kE96) == 96 &&
              std::size(kE192) == 192);

// Decade exponents far enough out that every double lies between them.
constexpr int kLowestDecade = -330;
constexpr int kHighestDecade = 310;

// significand × 10^exponent as the double nearest the decimal (the
// library reader rounds correctly, so this is the same on every machine).
// Below the double range it is 0, above it infinity, which keeps the
// order of members intact for the searches.
double Scaled(short significand, int exponent) {
  // At most 5 digits, 'e', a sign and 4 digits: both writes fit.
  char text[16];
  const auto digits = std::to_chars(text, text + 8, static_cast<int>(significand));
  text[digits.ptr - text] = 'e';
  const char *end = std::to_chars(digits.ptr + 1, text + sizeof text, exponent).ptr;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec == std::errc::result_out_of_range)
    return exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  return value;
}

// Members of a series are the normal doubles among the scaled values:
// a denormal keeps too few digits to be the printed value.
bool Representable(double value) {
  return std::isfinite(value) && value >= std::numeric_limits<double>::min();
}

struct Bracket {
  double below;
  double above;
};

// The scaled values of the table just below and above a positive finite
// value, representable or not. `decade` counts the table's first member:
// decade n starts at 10^n.
Bracket BracketOf(const DecadeTable &table, double value) {
  const auto first = table.significands.front();
  const int shift = table.digits - 1;
  auto member = [&](std::size_t index, int decade) {
    return Scaled(table.significands[index], decade - shift);
  };
  // log10 only gives the starting guess; the loops settle the decade by
  // the members themselves, whatever the last bit of the guess.
  int decade = static_cast<int>(std::floor(std::log10(value)));
  decade = std::clamp(decade, kLowestDecade, kHighestDecade);
  while (decade > kLowestDecade && Scaled(first, decade - shift) > value)
    --decade;
  while (decade < kHighestDecade && Scaled(first, decade + 1 - shift) <= value)
    ++decade;

  // The largest index whose member is not above value (index 0 is).
  std::size_t lo = 0, hi = table.significands.size();
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (member(mid, decade) <= value)
      lo = mid;
    else
      hi = mid;
  }
  const double below = member(lo, decade);
  if (below == value)
    return {below, below};
  const double above = lo + 1 < table.significands.size() ? member(lo + 1, decade)
                                                          : Scaled(first, decade + 1 - shift);
  return {below, above};
}

} // namespace

std::string_view SeriesName(Series series) {
  switch (series) {
  case Series::Exact:
    return "Exact";
  case Series::E3:
    return "E3";
  case Series::E6:
    return "E6";
  case Series::E12:
    return "E12";
  case Series::E24:
    return "E24";
  case Series::E48:
    return "E48";
  case Series::E96:
    return "E96";
  case Series::E192:
    return "E192";
  }
  return "Exact";
}

DecadeTable DecadeOf(Series series) {
  switch (series) {
  case Series::Exact:
    break;
  case Series::E3:
    return {kE3, 2};
  case Series::E6:
    return {kE6, 2};
  case Series::E12:
    return {kE12, 2};
  case Series::E24:
    return {kE24, 2};
  case Series::E48:
    return {kE48, 3};
  case Series::E96:
    return {kE96, 3};
  case Series::E192:
    return {kE192, 3};
  }
  return {};
}

std::optional<SeriesNeighbours> NeighboursOf(Series series, double value) {
  if (!FinitePositive(value))
    return std::nullopt;
  const DecadeTable table = DecadeOf(series);
  if (table.significands.empty())
    return SeriesNeighbours{value, value};

  Bracket b = BracketOf(table, value);
  // Below the smallest representable member there is nothing to round
  // down to; round up to that member.
  if (!Representable(b.above) && !std::isinf(b.above))
    b.above = BracketOf(table, std::numeric_limits<double>::min()).above;
  if (!Representable(b.below))
    b.below = b.above;
  if (!Representable(b.above))
    b.above = b.below;
  return SeriesNeighbours{b.below, b.above};
}

bool IsSeriesMember(Series series, double value) {
  if (series == Series::Exact)
    return FinitePositive(value);
  const auto n = NeighboursOf(series, value);
  return n && n->below == value && n->above == value;
}

std::optional<double> NearestMember(Series series, double value) {
  const auto n = NeighboursOf(series, value);
  if (!n)
    return std::nullopt;
  // Both ratios are at least 1 and finite: the neighbours are normal
  // doubles and at most a decade step away (or the value is denormal and
  // the upper one the smallest normal member).
  return value / n->below <= n->above / value ? n->below : n->above;
}

std::vector<double> MembersBetween(Series series, double lowest, double highest) {
  std::vector<double> members;
  if (DecadeOf(series).significands.empty())
    return members;
  auto n = NeighboursOf(series, lowest);
  while (n && n->above >= lowest && n->above <= highest) {
    // At the top of the double range the next member is this one again.
    if (!members.empty() && n->above <= members.back())
      break;
    members.push_back(n->above);
    n = NeighboursOf(series, std::nextafter(n->above, std::numeric_limits<double>::infinity()));
  }
  return members;
}

} // namespace vimo
