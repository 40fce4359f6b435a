#include "tests/spice/NgSpice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <charconv>
#include <chrono>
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

#ifdef Q_OS_WIN

Run Execute(const QString &dir, const QStringList &args, int timeoutMs) {
  Run run;
  QProcess process;
  process.setWorkingDirectory(dir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(Program(), args);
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

#else

// A plain fork and exec rather than QProcess, so that the arm64 build runs
// the simulator under qemu-aarch64 too: QProcess asks for its child with a
// clone that returns a pidfd (CLONE_PIDFD), which qemu-user refuses, so
// there it starts nothing. A fork qemu-user does emulate, and the exec of
// the build machine's own ngspice goes to the kernel, which runs it natively.
class Fd {
public:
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

bool Pipe(Fd &read, Fd &write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

Run Execute(const QString &dir, const QStringList &args, int timeoutMs) {
  Run run;
  // Everything the child needs is made before the fork: between fork and
  // exec a threaded program may only make async-signal-safe calls.
  const QByteArray program = QFile::encodeName(Program());
  const QByteArray workDir = QFile::encodeName(dir);
  std::vector<QByteArray> argBytes{program};
  for (const QString &arg : args)
    argBytes.push_back(QFile::encodeName(arg));
  std::vector<char *> argv;
  for (QByteArray &arg : argBytes)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The output pipe carries stdout and stderr together; the status pipe
  // carries the child's errno when exec fails and closes unseen on success.
  Fd outRead, outWrite, statusRead, statusWrite;
  if (program.isEmpty() || !Pipe(outRead, outWrite) || !Pipe(statusRead, statusWrite))
    return run;
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0)
    return run;
  Fd input(devNull);

  const pid_t pid = ::fork();
  if (pid < 0)
    return run;
  if (pid == 0) {
    if (::chdir(workDir.constData()) == 0 && ::dup2(input.get(), STDIN_FILENO) >= 0 &&
        ::dup2(outWrite.get(), STDOUT_FILENO) >= 0 && ::dup2(outWrite.get(), STDERR_FILENO) >= 0)
      ::execv(argv[0], argv.data());
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(statusWrite.get(), &error, sizeof error);
    ::_exit(127);
  }
  input.Reset();
  outWrite.Reset();
  statusWrite.Reset();

  int error = 0;
  ssize_t got;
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
    ended = n == 0;
    output.append(buffer, n);
  }
  if (!ended)
    ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.output = QString::fromLocal8Bit(output);
  run.finished = ended && WIFEXITED(status);
  if (run.finished)
    run.exitCode = WEXITSTATUS(status);
  return run;
}

#endif

} // namespace

Run RunDeck(const QString &dir, const QString &fileName, const std::string &deck, int timeoutMs) {
  QFile file(QDir(dir).filePath(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return {};
  file.write(deck.data(), static_cast<qint64>(deck.size()));
  file.close();
  // No init file of the user's may change how the deck is read.
  return Execute(dir, {"-b", "-n", fileName}, timeoutMs);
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
