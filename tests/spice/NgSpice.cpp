#include "tests/spice/NgSpice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <charconv>

namespace ngspice {
namespace {

// ngspice prints numbers the C way whatever the locale; read them the same
// way, not through QString's or the process's number parsing.
std::optional<double> Number(const QString &text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  double value = 0;
  const char *end = bytes.constData() + bytes.size();
  const auto [ptr, ec] = std::from_chars(bytes.constData(), end, value);
  if (ec != std::errc() || ptr != end)
    return std::nullopt;
  return value;
}

} // namespace

QString Program() {
  return QStandardPaths::findExecutable("ngspice");
}

Run RunDeck(const QString &dir, const QString &fileName, const std::string &deck, int timeoutMs) {
  Run run;
  QFile file(QDir(dir).filePath(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return run;
  file.write(deck.data(), static_cast<qint64>(deck.size()));
  file.close();

  QProcess process;
  process.setWorkingDirectory(dir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  // No init file of the user's may change how the deck is read.
  process.start(Program(), {"-b", "-n", fileName});
  if (!process.waitForStarted(timeoutMs))
    return run;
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

std::string BeforeEnd(const std::string &deck, const std::string &lines) {
  const auto end = deck.rfind("\n.end");
  if (end == std::string::npos)
    return deck + lines;
  return deck.substr(0, end + 1) + lines + deck.substr(end + 1);
}

std::optional<double> Measured(const QString &output, const QString &name) {
  const QRegularExpression line("^\\s*" + QRegularExpression::escape(name) + "\\s*=\\s*(\\S+)",
                                QRegularExpression::MultilineOption |
                                    QRegularExpression::CaseInsensitiveOption);
  std::optional<double> last;
  for (auto it = line.globalMatch(output); it.hasNext();)
    last = Number(it.next().captured(1));
  return last;
}

std::vector<std::complex<double>> Poles(const QString &output) {
  const QRegularExpression line("^\\s*pole\\(\\d+\\)\\s*=\\s*([^,\\s]+)\\s*,\\s*(\\S+)",
                                QRegularExpression::MultilineOption);
  std::vector<std::complex<double>> poles;
  for (auto it = line.globalMatch(output); it.hasNext();) {
    const auto m = it.next();
    const auto re = Number(m.captured(1)), im = Number(m.captured(2));
    if (re && im)
      poles.emplace_back(*re, *im);
  }
  return poles;
}

} // namespace ngspice
