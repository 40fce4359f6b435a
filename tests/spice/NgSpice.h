#pragma once

#include <QString>

#include <complex>
#include <optional>
#include <string>
#include <vector>

// Runs the real ngspice in batch mode on decks written to a folder and reads
// back what it printed: the results of .meas lines and the poles of a .pz.
namespace ngspice {

// The ngspice program found on PATH, or an empty text.
QString Program();

struct Run {
  bool finished = false; // false when it did not start or ran past the timeout
  int exitCode = -1;
  QString output; // stdout and stderr together
};

// Writes deck to dir/fileName and runs `ngspice -b -n fileName` in dir.
Run RunDeck(const QString &dir, const QString &fileName, const std::string &deck,
            int timeoutMs = 15000);

// The deck with `lines` put in just before its .end card.
std::string BeforeEnd(const std::string &deck, const std::string &lines);

// The value ngspice printed for a measurement "name = value", or for an echo
// in that same form; the last one when it printed several.
std::optional<double> Measured(const QString &output, const QString &name);

// Every "pole(i) = re,im" line, in the order printed (rad/s).
std::vector<std::complex<double>> Poles(const QString &output);

} // namespace ngspice
