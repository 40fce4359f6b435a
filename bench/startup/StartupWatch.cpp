// Times a program's start-up from outside: launches it, and watches the X
// server for the program's window being mapped and for the pixels drawn on
// the screen, through the DAMAGE extension on the root window. The damage
// the server reports is drawing it has already done, so it tells when
// pixels changed on the screen without any help from the program: this is
// how the real `vimo` is timed, and how the probes' own reports are checked.
//
//   startup_watch [--settle-ms N] -- program [arguments…]
//
// The launch stamp is the wall clock just before the fork; it is handed to
// the program in VIMO_STARTUP_T0 as well, so that a probe run under the
// watcher reports its own figure from the same instant. The program's
// output passes through; the watcher adds one line of its own on stdout:
//   watch: create_ms=… map_ms=… first_damage_ms=… full_damage_ms=…
//          last_damage_ms=… damage_events=… maxrss_kib=… exit=…
// (ms from the launch; -1 for what did not happen). full_damage_ms is when
// every pixel of the mapped window had been drawn at least once; maxrss_kib
// is the program's peak RSS over its whole life, from wait4(). The
// watcher ends the program (SIGTERM) once the window is fully drawn and
// nothing more was drawn for the settling time, unless it has exited.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double NowRealtime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "startup_watch: %s\n", what);
  std::exit(2);
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Which pixels of the window have been drawn, to tell when all have.
class Coverage {
public:
  void Reset(const Rect &window) {
    window_ = window;
    drawn_.assign(static_cast<size_t>(window.w) * static_cast<size_t>(window.h), false);
    remaining_ = drawn_.size();
  }
  // `r` in root coordinates.
  void Add(const Rect &r) {
    const int x0 = std::max(r.x, window_.x), x1 = std::min(r.x + r.w, window_.x + window_.w);
    const int y0 = std::max(r.y, window_.y), y1 = std::min(r.y + r.h, window_.y + window_.h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::vector<bool>::reference bit =
            drawn_[static_cast<size_t>(y - window_.y) * static_cast<size_t>(window_.w) +
                   static_cast<size_t>(x - window_.x)];
        if (!bit) {
          bit = true;
          --remaining_;
        }
      }
  }
  bool Overlaps(const Rect &r) const {
    return r.x < window_.x + window_.w && window_.x < r.x + r.w && r.y < window_.y + window_.h &&
           window_.y < r.y + r.h;
  }
  bool Complete() const { return !drawn_.empty() && remaining_ == 0; }

private:
  Rect window_;
  std::vector<bool> drawn_;
  size_t remaining_ = 0;
};

} // namespace

int main(int argc, char *argv[]) {
  int settleMs = 300;
  int arg = 1;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--") == 0) {
      ++arg;
      break;
    }
    if (std::strcmp(argv[arg], "--settle-ms") == 0 && arg + 1 < argc)
      settleMs = std::atoi(argv[++arg]);
    else
      Fail("usage: startup_watch [--settle-ms N] -- program [arguments...]");
  }
  if (arg >= argc)
    Fail("usage: startup_watch [--settle-ms N] -- program [arguments...]");

  int screenNumber = 0;
  xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c))
    Fail("cannot connect to the X server");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i)
    xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;

  const xcb_query_extension_reply_t *damageExt = xcb_get_extension_data(c, &xcb_damage_id);
  if (!damageExt || !damageExt->present)
    Fail("the X server has no DAMAGE extension");
  std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));

  // Window creation and mapping among the root's children, and every
  // rectangle drawn anywhere on the screen.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_damage_damage_t damage = xcb_generate_id(c);
  xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  while (xcb_generic_event_t *stale = xcb_poll_for_event(c))
    std::free(stale);

  const double launch = NowRealtime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.6f", launch);
  setenv("VIMO_STARTUP_T0", stamp, 1);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0)
    Fail("fork failed");
  if (child == 0) {
    execvp(argv[arg], argv + arg);
    std::perror("startup_watch: exec");
    _exit(127);
  }

  auto ms = [launch](double at) { return at > 0 ? (at - launch) * 1e3 : -1.0; };
  double createdAt = 0, mappedAt = 0, firstDamageAt = 0, fullAt = 0, lastDamageAt = 0;
  long damageEvents = 0;
  // Top-level windows as created, so the mapped one's geometry is known.
  std::vector<std::pair<xcb_window_t, Rect>> created;
  xcb_window_t mapped = XCB_NONE;
  Coverage coverage;
  int status = 0;
  rusage usage{};
  bool exited = false;
  const int xfd = xcb_get_file_descriptor(c);
  const double deadline = launch + 30.0;

  auto drain = [&] {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      const double at = NowRealtime();
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event);
        if (!e->override_redirect) {
          if (createdAt == 0)
            createdAt = at;
          // A border would be drawn too; the window's own area starts
          // inside it.
          created.push_back({e->window, Rect{e->x + e->border_width, e->y + e->border_width,
                                             e->width, e->height}});
        }
      } else if (type == XCB_CONFIGURE_NOTIFY) {
        auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(event);
        for (auto &[window, rect] : created)
          if (window == e->window)
            rect = Rect{e->x + e->border_width, e->y + e->border_width, e->width, e->height};
        if (e->window == mapped)
          for (auto &[window, rect] : created)
            if (window == mapped)
              coverage.Reset(rect);
      } else if (type == XCB_MAP_NOTIFY) {
        auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
        if (!e->override_redirect && mapped == XCB_NONE) {
          for (auto &[window, rect] : created)
            if (window == e->window) {
              mapped = window;
              mappedAt = at;
              coverage.Reset(rect);
            }
        }
      } else if (type == damageExt->first_event + XCB_DAMAGE_NOTIFY) {
        auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
        const Rect r{e->area.x, e->area.y, e->area.width, e->area.height};
        ++damageEvents;
        if (mapped != XCB_NONE && coverage.Overlaps(r)) {
          if (firstDamageAt == 0)
            firstDamageAt = at;
          lastDamageAt = at;
          coverage.Add(r);
          if (fullAt == 0 && coverage.Complete())
            fullAt = at;
        }
      }
      std::free(event);
    }
  };

  while (true) {
    drain();
    if (xcb_connection_has_error(c))
      Fail("lost the X server");

    if (!exited && wait4(child, &status, WNOHANG, &usage) == child)
      exited = true;
    const double now = NowRealtime();
    const bool settled = fullAt > 0 && now - lastDamageAt >= settleMs * 1e-3;
    if (exited || settled || now > deadline)
      break;
    pollfd p{xfd, POLLIN, 0};
    poll(&p, 1, 1);
  }

  // What the server drew before the program ended may not have been read
  // yet: a round trip brings it in.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  drain();
  if (!exited) {
    kill(child, SIGTERM);
    wait4(child, &status, 0, &usage);
  }
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("watch: create_ms=%.3f map_ms=%.3f first_damage_ms=%.3f full_damage_ms=%.3f "
              "last_damage_ms=%.3f damage_events=%ld maxrss_kib=%ld exit=%d\n",
              ms(createdAt), ms(mappedAt), ms(firstDamageAt), ms(fullAt), ms(lastDamageAt),
              damageEvents, usage.ru_maxrss, exitCode);
  xcb_disconnect(c);
  return fullAt > 0 ? 0 : 1;
}
