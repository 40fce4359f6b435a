#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vimo {

// The preferred-number series of IEC 60063 that parts are sold in.
// Exact stands for "no rounding": every positive finite value is a member.
// E3 and E6 are too coarse for resistors that set f0 and Q; capacitors, whose
// value the resistors are sized around, are bought from them most of all.
enum class Series { Exact, E3, E6, E12, E24, E48, E96, E192 };

// The series the resistors can be rounded to.
inline constexpr std::array kAllSeries = {Series::Exact, Series::E12, Series::E24,
                                          Series::E48,   Series::E96, Series::E192};

// The series a stage's capacitor can be chosen from.
inline constexpr std::array kCapacitorSeries = {Series::E3, Series::E6, Series::E12, Series::E24};

// "Exact", "E3", "E6", "E12", … "E192".
std::string_view SeriesName(Series series);

// One decade of a series as the standard prints it: significands with a
// fixed number of digits (E3 to E24 two, 10 … 47 / 68 / 82 / 91; E48 to
// E192 three, 100 … 976 / 988), ascending. A member is significand × 10^n for
// any integer n, read as the double nearest that decimal. Exact has none.
struct DecadeTable {
  std::span<const short> significands;
  int digits = 0;
};
DecadeTable DecadeOf(Series series);

// Whether value is a member in any decade. Members are the normal doubles
// nearest significand × 10^n; for Exact any positive finite value is one.
// Zero, negative and non-finite values are members of no series.
bool IsSeriesMember(Series series, double value);

// The members of a series closest to a value: the largest member not above
// it and the smallest member not below it (both equal to the value when it
// is a member). At either end of the double range, where one of the two
// would not be a finite normal double, both hold the one that is.
struct SeriesNeighbours {
  double below = 0;
  double above = 0;
};

// Empty ("not applicable") for zero, negative or non-finite values.
// For Exact both neighbours are the value itself.
std::optional<SeriesNeighbours> NeighboursOf(Series series, double value);

// The member closest to value by ratio (a 1 % step counts the same in any
// decade); a tie goes to the lower member. Empty as for NeighboursOf.
std::optional<double> NearestMember(Series series, double value);

// The members from `lowest` to `highest`, both included, ascending. Empty
// for Exact, which has no list, and when no member lies in between.
std::vector<double> MembersBetween(Series series, double lowest, double highest);

} // namespace vimo
