// Linked into each start-up probe next to an unchanged main(): it reports
// how long after launch the first top-level window had its pixels on the X
// server, and the peak memory at that moment, then ends the program.
//
// It hooks in through Q_COREAPP_STARTUP_FUNCTION, which Qt runs from inside
// the application object's constructor, so the probed main() needs no line
// of its own and the VIMO probe runs the very main() the program ships.
//
// What "pixels on the screen" means here, step by step:
//  1. QWidget paints nothing before its window is exposed: the repaint
//     manager drops every sync until the top level has WA_Mapped, which the
//     first Expose from the X server sets. So the first QEvent::Paint that a
//     top-level widget receives is the first paint of a mapped window.
//  2. That paint runs inside QWidgetRepaintManager::paintAndFlush(), which
//     paints the whole tree into the backing store and then flushes it to
//     the window (a PutImage or MIT-SHM ShmPutImage request) in the same
//     call, without returning to the event loop. A call queued from the
//     first Paint therefore runs only after the flush has been issued. It
//     may run a little later than that, after events already queued (a
//     second Expose from the server gives a second, redundant flush of the
//     same pixels); paint_begin_ms and flushed_ms bound that slack.
//  3. Issued is not yet drawn: the request may still sit in the xcb output
//     buffer or the server's queue. The X server executes one client's
//     requests in order, so a reply to a request sent after the flush
//     (GetInputFocus, the usual round trip) proves that the image has been
//     copied into the screen. Xvfb has no compositor and no vertical sync:
//     what it has executed is what the screen shows.
// The time is taken after that reply.
//
// The launch time comes from the environment: the bench script puts its
// wall clock (bash's EPOCHREALTIME, microseconds) into VIMO_STARTUP_T0 just
// before it execs the probe, so the figure includes the exec, the dynamic
// loader and every static constructor. The kernel's own record of the start
// (/proc/self/stat, field 22) is printed beside it as a cross-check, but it
// counts in clock ticks (10 ms here), too coarse to be the figure itself.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double NowRealtimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double NowBoottimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds since the launch, by the script's clock; negative when the script
// gave none.
double SinceLaunch(double realtimeNow) {
  const char *t0 = std::getenv("VIMO_STARTUP_T0");
  if (!t0 || !*t0)
    return -1.0;
  errno = 0;
  char *end = nullptr;
  const double launch = std::strtod(t0, &end);
  if (errno != 0 || end == t0 || *end != '\0')
    return -1.0;
  return realtimeNow - launch;
}

// Seconds since the kernel started the process (the fork, not the exec),
// in clock-tick resolution; negative when it cannot be read.
double SinceKernelStart(double boottimeNow) {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line))
    return -1.0;
  // The command name in field 2 may hold spaces and parentheses: count the
  // fields from the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos)
    return -1.0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  unsigned long long startTicks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22)
      startTicks = std::stoull(field);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (startTicks == 0 || ticksPerSecond <= 0)
    return -1.0;
  return boottimeNow - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
}

// VmHWM of this process image alone. ru_maxrss can also carry the peak of
// the image the exec replaced (the forking shell), so both are printed. Read
// with plain system calls, so that the reading itself touches no new pages.
long HighWaterKiB() {
  char buffer[4096];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0)
    return -1;
  buffer[n] = '\0';
  const char *line = std::strstr(buffer, "\nVmHWM:");
  return line ? std::strtol(line + 7, nullptr, 10) : -1;
}

class FirstPaintWatch : public QObject {
public:
  explicit FirstPaintWatch(QObject *parent) : QObject(parent) {
    // Startup functions run at the end of QCoreApplication's own set-up,
    // after the GUI application has loaded the platform plugin and
    // connected to the X server: this splits the launch into "Qt is up"
    // and "the window is built and painted".
    qtUpAt_ = NowRealtimeSeconds();
    // A probe that never sees a paint must not hang the bench.
    QTimer::singleShot(30000, this, [] {
      std::fprintf(stderr, "startup probe: no window was painted within 30 s\n");
      std::_Exit(2);
    });
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (seen_ || event->type() != QEvent::Paint || !watched->isWidgetType())
      return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
      return false;
    seen_ = true;
    paintStartedAt_ = NowRealtimeSeconds();
    const QWindow *handle = widget->windowHandle();
    exposedAtPaint_ = handle && handle->isExposed();
    QMetaObject::invokeMethod(this, &FirstPaintWatch::Report, Qt::QueuedConnection);
    return false;
  }

private:
  void Report() {
    const double flushedAt = NowRealtimeSeconds();
    bool roundTrip = false;
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      if (xcb_connection_t *connection = x11->connection()) {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        roundTrip = reply != nullptr;
        std::free(reply);
      }
    }
    const double onScreenAt = NowRealtimeSeconds();
    const double boottimeNow = NowBoottimeSeconds();

    const long highWater = HighWaterKiB();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double launchToScreen = SinceLaunch(onScreenAt);
    const double launch = launchToScreen >= 0 ? onScreenAt - launchToScreen : -1.0;
    auto fromLaunchMs = [launch](double at) { return launch >= 0 ? (at - launch) * 1e3 : -1.0; };

    // One line of key=value pairs for the bench script; milliseconds from
    // the launch, memory in KiB. exposed and round_trip say that the paint
    // was of an exposed window and that the server answered after it.
    std::printf("first_paint_ms=%.3f qt_up_ms=%.3f paint_begin_ms=%.3f flushed_ms=%.3f "
                "kernel_start_ms=%.0f maxrss_kib=%ld hwm_kib=%ld exposed=%d round_trip=%d\n",
                fromLaunchMs(onScreenAt), fromLaunchMs(qtUpAt_), fromLaunchMs(paintStartedAt_),
                fromLaunchMs(flushedAt), SinceKernelStart(boottimeNow) * 1e3, usage.ru_maxrss,
                highWater, exposedAtPaint_ ? 1 : 0, roundTrip ? 1 : 0);
    std::fflush(stdout);
    QCoreApplication::exit(launchToScreen >= 0 && exposedAtPaint_ && roundTrip ? 0 : 1);
  }

  double qtUpAt_ = 0;
  double paintStartedAt_ = 0;
  bool seen_ = false;
  bool exposedAtPaint_ = false;
};

void InstallFirstPaintWatch() {
  QCoreApplication *app = QCoreApplication::instance();
  app->installEventFilter(new FirstPaintWatch(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstPaintWatch)
