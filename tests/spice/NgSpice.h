#pragma once

#include "core/circuit/StageCircuit.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs the real ngspice in batch mode on decks written to a folder and reads
// back what it printed: the results of .meas lines and the poles of a .pz,
// and the numbers its wrdata wrote.
namespace ngspice {

// The ngspice program found on PATH, or an empty text.
QString Program();

struct Run {
  bool finished = false; // false when it did not start or ran past the timeout
  int exitCode = -1;
  QString output; // stdout and stderr together
};

// Writes deck to dir/fileName; false when the file cannot be written.
bool WriteDeck(const QString &dir, const QString &fileName, const std::string &deck);

// Writes deck to dir/fileName and runs `ngspice -b -n fileName` in dir.
Run RunDeck(const QString &dir, const QString &fileName, const std::string &deck,
            int timeoutMs = 15000);

// The deck with `lines` put in just before its .end card.
std::string BeforeEnd(const std::string &deck, const std::string &lines);

// The deck without its own control block (.control to .endc), for a test
// that runs a control block of its own on it.
std::string WithoutControl(const std::string &deck);

// The tables ngspice printed with `print` or .print: for a column's name
// (as its head writes it, "vdb(s3_out)", "onoise_spectrum") the rows of the
// index, the frequency and the value, in the order printed, over every page.
struct Printed {
  std::vector<double> hz, value;
  // The value at f (within 10^-6 of it: ngspice prints seven digits);
  // none when no row has it.
  std::optional<double> At(double hz) const;
};
Printed PrintedColumn(const QString &output, const QString &column);

// A number as a card of a deck carries it.
std::string Value(double v);

// A number as ngspice prints it, the whole text; none for anything else.
std::optional<double> ReadNumber(const QString &text);

// The value ngspice printed for a measurement "name = value", or for an echo
// in that same form; the last one when it printed several.
std::optional<double> Measured(const QString &output, const QString &name);

// Every "pole(i) = re,im" line, in the order printed (rad/s).
std::vector<std::complex<double>> Poles(const QString &output);

// The numbers of a file wrdata wrote, a row a line; empty when the file
// cannot be read or holds anything but numbers.
using Rows = std::vector<std::vector<double>>;
Rows ReadRows(const QString &path);

// The deck (the program's, driven by its source vin) with a control block
// that runs its own .ac sweep and writes the output to `file` as frequency,
// real and imaginary part.
std::string WithAcData(const std::string &deck, const std::string &out, const std::string &file);

// The deck with a control block that prints the DC gain (vimo_dc) from an
// operating point at 1 V, then turns the input into a 1 V step (rising in
// 10^-7 of the run) and runs a transient to tStop with steps of at most
// tMax, the output written to `file` as time and value. Seconds.
std::string WithStepData(const std::string &deck, const std::string &out, const std::string &file,
                         double tStop, double tMax);

// The stages in signal order from Vin at s1_in, each op-amp an instance of
// the subcircuit `model` that `subcircuit` defines, with `cards` before the
// source and `control` as the control block. The stage output
// StageOutput(k) is the subcircuit's out, after its Ro.
std::string StagesDeck(const std::string &title, const std::string &cards,
                       const std::vector<vimo::StageParts> &stages, const std::string &model,
                       const std::string &subcircuit, const std::string &control);
std::string StageOutput(std::size_t stage);

// An .ac sweep written as frequency, real and imaginary part: the gain, and
// the phase followed along the sweep from its first point.
struct Sweep {
  std::vector<double> hz, db, phaseDeg;
  // The point at f (within 10^-9 of it); none when the sweep has none.
  std::optional<std::size_t> IndexOf(double hz) const;
};
// None when a row is not three numbers.
std::optional<Sweep> SweepOf(const Rows &rows);

// A transient's response to a 1 V step, written as time and value, over
// the DC gain `dc`.
struct Step {
  std::vector<double> tUs, y;
  double overshootPercent = 0;
  // The last time it is 1 % away from 1, between two points; none when it
  // still is at the end.
  std::optional<double> settlingUs;
  // The response at tUs, between two points; none outside the run.
  std::optional<double> At(double tUs) const;
};
// None when a row is not two numbers.
std::optional<Step> StepOf(const Rows &rows, double dc);

// The deepest point of a stopband written as frequency and dB on an even
// log sweep: the vertex of the parabola through the lowest three in ln f.
// None when a row is short or the lowest is at either end.
struct Dip {
  double hz, db;
};
std::optional<Dip> DeepestOf(const Rows &rows);

// A temporary folder for the decks of a test and the data they write, each
// file named after what it holds and numbered in the order asked for.
class Folder {
public:
  bool isValid() const { return dir_.isValid(); }
  QString Path(const QString &fileName) const;
  // stem-N followed by suffix.
  QString NewName(const QString &stem, const char *suffix = ".cir");

  Run RunDeck(const QString &stem, const std::string &deck, int timeoutMs = 15000);

  // Runs deck(file), a deck whose wrdata writes to `file`, and reads back
  // what it wrote.
  struct DataRun {
    ngspice::Run run;
    Rows rows;
  };
  DataRun RunWithData(const QString &stem,
                      const std::function<std::string(const std::string &)> &deck,
                      int timeoutMs = 15000);

  // One ngspice run that loads each deck (one stage as the program writes
  // it) in turn from its own file and prints the poles of its transfer
  // with .pz; `setup` opens the control block.
  Run RunPoleSearches(const QString &stem, const std::string &title, const std::string &setup,
                      const std::vector<std::string> &decks);

private:
  QTemporaryDir dir_;
  int count_ = 0;
};

// What every test of decks run by ngspice starts from: a folder of its own,
// and the whole test skipped where ngspice is not installed.
class Fixture : public QObject {
  Q_OBJECT

protected:
  Folder folder_;

private slots:
  void initTestCase();
};

} // namespace ngspice
