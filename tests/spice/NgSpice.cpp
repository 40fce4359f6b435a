/*
 * Turns a circuit deck into numbers by way of the ngspice program. A deck is first reshaped as
 * text (its control block replaced, lines put before .end), then written to a folder and run by
 * Execute, which has one form for Windows and one for POSIX systems. Results come back by two
 * paths: printed text is picked apart with regular expressions, and data files become Rows, which
 * SweepOf, StepOf and DeepestOf turn into curves and figures. Folder ties these together with one
 * counter that numbers its files. Callers have to check Run first, since a failed run shows in the
 * readers only as empty or missing values.
 */
#include "tests/spice/NgSpice.h"

#include "core/number/NumberFormat.h"
#include "core/text/Designators.h"
#include "core/text/SpiceDeck.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ngspice {

QString Program() {
  return QStandardPaths::findExecutable("ngspice");
}

// ngspice prints numbers the C way whatever the locale; read them the same
// way, not through QString's or the process's number parsing.
std::optional<double> ReadNumber(const QString &text) {
  // Spaces around the number are dropped, but the rest must be used up to the last character:
  // "1.5e+03" reads as 1500, while "1.5k", an empty text or a value too large for a double gives
  // none.
  const QByteArray bytes = text.trimmed().toLatin1();
  double value = 0;
  const char *end = bytes.constData() + bytes.size();
  const auto [ptr, ec] = std::from_chars(bytes.constData(), end, value);
  if (ec != std::errc() || ptr != end)
    return std::nullopt;
  return value;
}

namespace {

#ifdef Q_OS_WIN

// The timeout applies to the start and to the run separately. A run that is killed keeps finished
// false but still hands back what it had printed, for the test's message.
Run Execute(const QString &dir, const QStringList &args, int timeoutMs) {
  Run run;
  QProcess process;
  process.setWorkingDirectory(dir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(Program(), args);
  if (!process.waitForStarted(timeoutMs))
    return run;
  // With its input closed, a program that reads stdin meets end of file instead of waiting until
  // the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
  }
  run.finished = process.exitStatus() == QProcess::NormalExit;
  run.exitCode = process.exitCode();
  run.output = QString::fromLocal8Bit(process.readAll());
  return run;
}

#else

// A plain fork and exec rather than QProcess, so that the arm64 build runs
// the simulator under qemu-aarch64 too: QProcess asks for its child with a
// clone that returns a pidfd (CLONE_PIDFD), which qemu-user refuses, so
// there it starts nothing. A fork qemu-user does emulate, and the exec of
// the build machine's own ngspice goes to the kernel, which runs it natively.
class Fd {
public:
  // Owns one descriptor, with -1 standing for none. Copying is deleted because two owners would
  // close the same number twice, the second time perhaps after it had been given to another file.
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

// O_CLOEXEC keeps the pipe's own descriptors out of the program that is run. For the status pipe
// this is also the signal: a successful exec closes its write end. On failure both arguments are
// left as they were.
bool Pipe(Fd &read, Fd &write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

// The parent goes through fixed steps: prepare, fork, close its copies of the child's ends, learn
// from the status pipe whether exec worked, collect output until the deadline, and reap the child.
// An early return comes only before there is a child, so no fork is left without its waitpid.
Run Execute(const QString &dir, const QStringList &args, int timeoutMs) {
  Run run;
  // Everything the child needs is made before the fork: between fork and
  // exec a threaded program may only make async-signal-safe calls.
  const QByteArray program = QFile::encodeName(Program());
  const QByteArray workDir = QFile::encodeName(dir);
  std::vector<QByteArray> argBytes{program};
  for (const QString &arg : args)
    argBytes.push_back(QFile::encodeName(arg));
  // argv only points into argBytes, so argBytes must be complete and stay alive until the exec.
  // data() may allocate when it detaches a shared array, another reason to do this before the
  // fork.
  std::vector<char *> argv;
  for (QByteArray &arg : argBytes)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The output pipe carries stdout and stderr together; the status pipe
  // carries the child's errno when exec fails and closes unseen on success.
  Fd outRead, outWrite, statusRead, statusWrite;
  if (program.isEmpty() || !Pipe(outRead, outWrite) || !Pipe(statusRead, statusWrite))
    return run;
  // Opened before the fork so that the child only has to dup2 it; ngspice then finds its standard
  // input at end of file.
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0)
    return run;
  Fd input(devNull);

  const pid_t pid = ::fork();
  if (pid < 0)
    return run;
  if (pid == 0) {
    // The copies dup2 makes do not carry close-on-exec, so descriptors 0, 1 and 2 survive the exec
    // while the originals close. A failing chdir or dup2 skips the exec and reports its errno the
    // same way; _exit then leaves without running the parent's exit handlers in the child.
    if (::chdir(workDir.constData()) == 0 && ::dup2(input.get(), STDIN_FILENO) >= 0 &&
        ::dup2(outWrite.get(), STDOUT_FILENO) >= 0 && ::dup2(outWrite.get(), STDERR_FILENO) >= 0)
      ::execv(argv[0], argv.data());
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(statusWrite.get(), &error, sizeof error);
    ::_exit(127);
  }
  // The parent must drop its write ends before it reads: while it held one open, neither pipe
  // would ever come to end of file.
  input.Reset();
  outWrite.Reset();
  statusWrite.Reset();

  int error = 0;
  ssize_t got;
  // Blocks until the child either execs, which gives 0 bytes, or writes its errno, which gives
  // more than 0. Only the 0 counts as started.
  do
    got = ::read(statusRead.get(), &error, sizeof error);
  while (got < 0 && errno == EINTR);
  const bool started = got == 0;

  // Read until the program closes its output by exiting; past the timeout,
  // or should reading fail, it is stopped.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  QByteArray output;
  bool ended = false;
  while (started && !ended) {
    // Worked out anew on each turn, so that neither a signal nor a steady trickle of output
    // extends the time allowed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      break;
    pollfd p{outRead.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    char buffer[4096];
    const ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    // Zero bytes is end of file, when the append adds nothing. Only this way out sets ended; every
    // break leaves it false and leads to the kill below.
    ended = n == 0;
    output.append(buffer, n);
  }
  // Also reached when exec failed. The child has not been waited for yet, so its pid cannot have
  // passed to another process.
  if (!ended)
    ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.output = QString::fromLocal8Bit(output);
  // A program that closed its output but died of a signal is not finished, and its exitCode stays
  // -1.
  run.finished = ended && WIFEXITED(status);
  if (run.finished)
    run.exitCode = WEXITSTATUS(status);
  return run;
}

#endif

} // namespace

// Opened without the Text flag, so line ends go out as they stand in deck on every platform. A
// short write counts as a failure.
bool WriteDeck(const QString &dir, const QString &fileName, const std::string &deck) {
  QFile file(QDir(dir).filePath(fileName));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(deck.data(), static_cast<qint64>(deck.size())) ==
             static_cast<qint64>(deck.size());
}

Run RunDeck(const QString &dir, const QString &fileName, const std::string &deck, int timeoutMs) {
  if (!WriteDeck(dir, fileName, deck))
    return {};
  // No init file of the user's may change how the deck is read.
  return Execute(dir, {"-b", "-n", fileName}, timeoutMs);
}

std::string BeforeEnd(const std::string &deck, const std::string &lines) {
  const auto end = deck.rfind("\n.end");
  if (end == std::string::npos)
    return deck + lines;
  return deck.substr(0, end + 1) + lines + deck.substr(end + 1);
}

// Removes the first block only, and only when both markers stand alone on their lines. The newline
// before .control is kept and the 7 characters of "\n.endc\n" are skipped, so the neighbouring
// lines stay apart.
std::string WithoutControl(const std::string &deck) {
  const auto begin = deck.find("\n.control\n");
  const auto end = deck.find("\n.endc\n", begin);
  if (begin == std::string::npos || end == std::string::npos)
    return deck;
  return deck.substr(0, begin + 1) + deck.substr(end + 7);
}

Printed PrintedColumn(const QString &output, const QString &column) {
  Printed printed;
  const QRegularExpression head("^Index\\s+frequency\\s+(\\S+)\\s*$");
  const QRegularExpression row("^\\d+\\s+(\\S+)\\s+(\\S+)\\s*$");
  bool inColumn = false;
  for (const QString &line : output.split('\n')) {
    // Each heading decides whether the rows after it count, so a table that goes on over several
    // pages is joined and the rows of other columns are passed over.
    if (const auto h = head.match(line); h.hasMatch()) {
      inColumn = h.captured(1).compare(column, Qt::CaseInsensitive) == 0;
      continue;
    }
    const auto r = row.match(line);
    if (!inColumn || !r.hasMatch())
      continue;
    const auto hz = ReadNumber(r.captured(1)), value = ReadNumber(r.captured(2));
    // Both or neither are stored, which keeps hz and value the same length; At relies on that.
    if (hz && value) {
      printed.hz.push_back(*hz);
      printed.value.push_back(*value);
    }
  }
  return printed;
}

std::optional<double> Printed::At(double f) const {
  for (std::size_t k = 0; k < hz.size(); ++k)
    if (std::abs(hz[k] / f - 1) < 1e-6)
      return value[k];
  return std::nullopt;
}

std::optional<double> Measured(const QString &output, const QString &name) {
  const QRegularExpression line("^\\s*" + QRegularExpression::escape(name) + "\\s*=\\s*(\\S+)",
                                QRegularExpression::MultilineOption |
                                    QRegularExpression::CaseInsensitiveOption);
  std::optional<double> last;
  // Each match overwrites the one before, so if the last one is not a number the result is none,
  // even when an earlier one was.
  for (auto it = line.globalMatch(output); it.hasNext();)
    last = ReadNumber(it.next().captured(1));
  return last;
}

std::vector<std::complex<double>> Poles(const QString &output) {
  const QRegularExpression line("^\\s*pole\\(\\d+\\)\\s*=\\s*([^,\\s]+)\\s*,\\s*(\\S+)",
                                QRegularExpression::MultilineOption);
  std::vector<std::complex<double>> poles;
  for (auto it = line.globalMatch(output); it.hasNext();) {
    const auto m = it.next();
    const auto re = ReadNumber(m.captured(1)), im = ReadNumber(m.captured(2));
    // A line whose numbers do not parse is left out without a word, so a caller that pairs poles
    // with decks has to check the count.
    if (re && im)
      poles.emplace_back(*re, *im);
  }
  return poles;
}

std::string Value(double v) {
  return vimo::FormatGeneral(v, ".");
}

Rows ReadRows(const QString &path) {
  Rows rows;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return rows;
  for (const QByteArray &line : file.readAll().split('\n')) {
    std::vector<double> row;
    for (const QByteArray &token : line.simplified().split(' ')) {
      if (token.isEmpty())
        continue;
      double v = 0;
      const auto [end, ec] = std::from_chars(token.begin(), token.end(), v);
      // One token that is not a number, such as a word in a heading, discards the whole table and
      // not just its row. Blank lines are skipped, and rows may differ in length, which the
      // callers check.
      if (ec != std::errc() || end != token.end())
        return {};
      row.push_back(v);
    }
    if (!row.empty())
      rows.push_back(std::move(row));
  }
  return rows;
}

// The deck's own control block goes first, so that only this one runs. wr_singlescale has the
// frequency written once a line, which gives the rows of three that SweepOf expects.
std::string WithAcData(const std::string &deck, const std::string &out, const std::string &file) {
  return BeforeEnd(WithoutControl(deck), ".control\n"
                                         "set numdgt=15\n"
                                         "set wr_singlescale\n"
                                         "run\n"
                                         "wrdata " +
                                             file + " v(" + out +
                                             ")\n"
                                             "quit\n"
                                             ".endc\n");
}

std::string WithStepData(const std::string &deck, const std::string &out, const std::string &file,
                         double tStop, double tMax) {
  // 17 significant digits carry a double through text without loss.
  const auto number = [](double v) { return QString::number(v, 'g', 17).toStdString(); };
  const std::string rise = number(tStop * 1e-7);
  // The order matters: the gain is taken with vin at 1 V, then vin returns to 0 so that the
  // transient starts from rest. The pulse stays high for 10·tStop with a period of 20·tStop, so
  // the run never sees it fall. For tStop = 1e-3 s the rise takes 1e-10 s.
  return BeforeEnd(WithoutControl(deck),
                   ".options reltol=1e-7 abstol=1e-15 vntol=1e-12\n"
                   ".control\n"
                   "set numdgt=15\n"
                   "set wr_singlescale\n"
                   "alter vin dc = 1\n"
                   "op\n"
                   "let vimo_dc = v(" +
                       out +
                       ")\n"
                       "print vimo_dc\n"
                       "alter vin dc = 0\n"
                       "alter @vin[pulse] = [ 0 1 0 " +
                       rise + " " + rise + " " + number(10 * tStop) + " " + number(20 * tStop) +
                       " ]\n"
                       "tran " +
                       number(tMax) + " " + number(tStop) + " 0 " + number(tMax) +
                       "\n"
                       "wrdata " +
                       file + " v(" + out +
                       ")\n"
                       "quit\n"
                       ".endc\n");
}

// The texts are joined as they are, so cards, subcircuit and control must each be empty or end
// with a newline. title becomes the first line, which SPICE never reads as a card.
std::string StagesDeck(const std::string &title, const std::string &cards,
                       const std::vector<vimo::StageParts> &stages, const std::string &model,
                       const std::string &subcircuit, const std::string &control) {
  std::string deck = title + "\n" + cards + "Vin s1_in 0 DC 0 AC 1\n";
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const vimo::StageParts &p = stages[k];
    const std::string s = std::to_string(k + 1);
    // k counts from 0 and StageOutput from 1, so StageOutput(k) is the stage before: the second
    // stage, k = 1, is fed from s1_out.
    const std::string in = k == 0 ? "s1_in" : StageOutput(k);
    const std::string a = "s" + s + "_a", pos = "s" + s + "_p", neg = "s" + s + "_n",
                      out = StageOutput(k + 1);
    // Named as the program's deck names them, so that ngspice's report of
    // each device reads the same for both.
    const vimo::StageDesignators d = vimo::DesignatorsOf(k);
    // Parts are held in kΩ and nF and written in Ω and F. R1 and R2 lead from the input to the +
    // node, C1 feeds the output back to the node between them, and Rf with Rg sets the gain 1 +
    // Rf/Rg.
    deck += d.r1 + " " + in + " " + a + " " + Value(p.R1 * 1e3) + "\n";
    deck += d.r2 + " " + a + " " + pos + " " + Value(p.R2 * 1e3) + "\n";
    deck += d.c1 + " " + a + " " + out + " " + Value(p.C1 * 1e-9) + "\n";
    deck += d.c2 + " " + pos + " 0 " + Value(p.C2 * 1e-9) + "\n";
    deck += d.rf + " " + out + " " + neg + " " + Value(p.Rf * 1e3) + "\n";
    deck += d.rg + " " + neg + " 0 " + Value(p.Rg * 1e3) + "\n";
    // The leading X makes it a subcircuit call; the subcircuit must take its pins in the order +,
    // −, output.
    deck += "X" + d.opAmp + " " + pos + " " + neg + " " + out + " " + model + "\n";
  }
  deck += subcircuit;
  deck += ".control\n" + control + "quit\n.endc\n.end\n";
  return deck;
}

std::string StageOutput(std::size_t stage) {
  return "s" + std::to_string(stage) + "_out";
}

std::optional<std::size_t> Sweep::IndexOf(double f) const {
  // Needs hz ascending. The search starts a little below f so that a point rounded just under it
  // is still found: for 1000 Hz it starts at 999.999999. The negated test below also turns away a
  // NaN.
  const auto at = std::lower_bound(hz.begin(), hz.end(), f * (1 - 1e-9));
  if (at == hz.end() || !(std::abs(*at / f - 1) < 1e-9))
    return std::nullopt;
  return static_cast<std::size_t>(at - hz.begin());
}

std::optional<Sweep> SweepOf(const Rows &rows) {
  Sweep sweep;
  for (const auto &row : rows) {
    if (row.size() != 3)
      return std::nullopt;
    const std::complex<double> h(row[1], row[2]);
    double p = std::arg(h) * 180 / std::numbers::pi;
    // arg gives only −180° to 180°, so whole turns are added to land nearest the previous point:
    // after −170°, a raw 175° becomes −185°. This holds while neighbouring points are less than
    // 180° apart.
    if (!sweep.phaseDeg.empty())
      p += 360 * std::round((sweep.phaseDeg.back() - p) / 360);
    sweep.hz.push_back(row[0]);
    sweep.db.push_back(20 * std::log10(std::abs(h)));
    sweep.phaseDeg.push_back(p);
  }
  return sweep;
}

std::optional<double> Step::At(double t) const {
  // Finds the first point later than t, so the one before is at or before t and the division below
  // never has a zero width, even where times repeat. The very last time already counts as outside.
  const auto after = std::upper_bound(tUs.begin(), tUs.end(), t);
  if (after == tUs.begin() || after == tUs.end())
    return std::nullopt;
  const auto j = static_cast<std::size_t>(after - tUs.begin());
  const double share = (t - tUs[j - 1]) / (tUs[j] - tUs[j - 1]);
  return y[j - 1] + share * (y[j] - y[j - 1]);
}

std::optional<Step> StepOf(const Rows &rows, double dc) {
  Step step;
  double highest = 0;
  std::size_t last = 0;
  for (const auto &row : rows) {
    if (row.size() != 2)
      return std::nullopt;
    step.tUs.push_back(row[0] * 1e6);
    step.y.push_back(row[1] / dc);
    highest = std::max(highest, step.y.back());
    // Ends as the index of the last point outside the 1 % band. If that is the final point,
    // settlingUs stays empty.
    if (std::abs(step.y.back() - 1) > 0.01)
      last = step.y.size() - 1;
  }
  step.overshootPercent = std::max(0.0, 100 * (highest - 1));
  if (last + 1 < step.y.size()) {
    const auto &t = step.tUs, &y = step.y;
    const double e0 = std::abs(y[last] - 1), e1 = std::abs(y[last + 1] - 1);
    // Interpolates the distance from 1 down to 0.01: with 0.03 at 10 µs and 0.005 at 12 µs the
    // share is 0.02/0.025 = 0.8, which gives 11.6 µs.
    step.settlingUs = t[last] + (t[last + 1] - t[last]) * (e0 - 0.01) / (e0 - e1);
  }
  return step;
}

std::optional<Dip> DeepestOf(const Rows &rows) {
  for (const auto &row : rows)
    if (row.size() < 2)
      return std::nullopt;
  std::size_t low = 1;
  for (std::size_t i = 1; i + 1 < rows.size(); ++i)
    if (rows[i][1] < rows[low][1])
      low = i;
  // Also catches tables too short to index. With both neighbours among the points searched, the
  // left one is strictly higher and the right one no lower, so the parabola opens upwards and a is
  // above 0.
  if (!(low > 1 && low + 2 < rows.size()))
    return std::nullopt;
  const double x0 = std::log(rows[low - 1][0]), x1 = std::log(rows[low][0]);
  const double y0 = rows[low - 1][1], y1 = rows[low][1], y2 = rows[low + 1][1];
  const double h = x1 - x0; // an even step
  // Coefficients of y1 + b·u + a·u² with u measured from the lowest point. For h = 1 and −40, −50,
  // −44 dB, a = 8 and b = −2: the vertex lies at u = 0.125, at −50.125 dB.
  const double a = (y0 - 2 * y1 + y2) / (2 * h * h), b = (y2 - y0) / (2 * h);
  return Dip{std::exp(x1 - b / (2 * a)), y1 - b * b / (4 * a)};
}

QString Folder::Path(const QString &fileName) const {
  return QDir(dir_.path()).filePath(fileName);
}

// One counter serves every stem and suffix, so no name is given twice. A first RunWithData("ac",
// …) writes its data to ac-1.txt from the deck ac-2.cir.
QString Folder::NewName(const QString &stem, const char *suffix) {
  return QString("%1-%2%3").arg(stem).arg(++count_).arg(suffix);
}

Run Folder::RunDeck(const QString &stem, const std::string &deck, int timeoutMs) {
  return ngspice::RunDeck(dir_.path(), NewName(stem), deck, timeoutMs);
}

Folder::DataRun Folder::RunWithData(const QString &stem,
                                    const std::function<std::string(const std::string &)> &deck,
                                    int timeoutMs) {
  // The deck gets the bare name because ngspice runs inside the folder; reading back needs the
  // full path. If the run wrote nothing, rows is simply empty.
  const QString data = NewName(stem, ".txt");
  DataRun result;
  result.run = RunDeck(stem, deck(data.toStdString()), timeoutMs);
  result.rows = ReadRows(Path(data));
  return result;
}

Run Folder::RunPoleSearches(const QString &stem, const std::string &title, const std::string &setup,
                            const std::vector<std::string> &decks) {
  std::string driver = title + "\n.control\n" + setup;
  for (const std::string &deck : decks) {
    const QString name = NewName(stem);
    if (!WriteDeck(dir_.path(), name, deck))
      return {};
    // source makes the deck just loaded the current circuit, so the pz after it works on that one
    // and the poles print in the order of decks. setup comes before them all and must be empty or
    // end with a newline.
    driver += "source " + name.toStdString() + "\npz " + vimo::DeckInputNode() + " 0 " +
              vimo::DeckOutputNode(1) + " 0 vol pol\nprint all\n";
  }
  driver += "quit\n.endc\n.end\n";
  return RunDeck(stem + "-driver", driver);
}

// Qt Test calls this before the first test function, and a skip or failure here keeps the others
// from running.
void Fixture::initTestCase() {
  if (Program().isEmpty())
    QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  QVERIFY(folder_.isValid());
}
} // namespace ngspice
