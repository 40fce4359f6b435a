#include "ui/common/AnalysisJobs.h"

#include <QCoreApplication>
#include <QEvent>

#include <QRunnable>

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Qt's pool and its event queue order everything one thread writes before
// it hands a task or a delivery over before everything the thread that
// takes it reads; but Qt is not built with ThreadSanitizer, which cannot
// see that order inside it. Each hand-over therefore tells it, under the
// sanitizer alone: given once the object is whole, taken before anything
// of it is read.
void Give(const void *what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void *>(what));
#else
  (void)what;
#endif
}
void Take(const void *what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void *>(what));
#else
  (void)what;
#endif
}

} // namespace

// A task for the pool, deleted by the pool once it has run.
class AnalysisJobs::Handed final : public QRunnable {
public:
  explicit Handed(std::function<void()> body) : body_(std::move(body)) { Give(this); }
  ~Handed() override { Take(this); }
  void run() override {
    Take(this);
    body_();
  }

private:
  std::function<void()> body_;
};

// A job's result on its way to the window's thread.
class AnalysisJobs::Delivery final : public QEvent {
public:
  explicit Delivery(std::function<void()> deliver) : QEvent(Kind()), deliver_(std::move(deliver)) {
    Give(this);
  }
  ~Delivery() override { Take(this); }
  static Type Kind() {
    static const auto kind = static_cast<Type>(registerEventType());
    return kind;
  }
  void deliver() { deliver_(); }

private:
  std::function<void()> deliver_;
};

// The chunks of one job's Monte Carlo: the job's thread and every pool
// thread that is free take the next chunk not yet taken until none is
// left. The job's thread alone can run them all, so nothing waits for a
// thread that never comes; a helper that starts late finds nothing left
// and touches nothing but the shared count.
class AnalysisJobs::PoolChunks final : public vimo::ChunkRunner {
public:
  PoolChunks(QThreadPool &pool, std::shared_ptr<const Generation> generation)
      : pool_(pool), generation_(std::move(generation)) {}

  bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const override {
    if (count == 0)
      return !generation_->stopped.load();
    struct Shared {
      std::atomic<std::size_t> next{0};
      std::size_t count = 0;
      const std::function<void(std::size_t)> *chunk = nullptr;
      std::shared_ptr<const Generation> generation;
      std::mutex mutex;
      std::condition_variable allDone;
      std::size_t done = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->chunk = &chunk;
    shared->generation = generation_;
    const auto take = [](Shared &s) {
      for (;;) {
        const std::size_t i = s.next.fetch_add(1);
        if (i >= s.count)
          return;
        // A superseded job skips what is left; the chunks are still
        // counted, so its thread knows when no helper is inside one.
        if (!s.generation->stopped.load())
          (*s.chunk)(i);
        const std::lock_guard lock(s.mutex);
        if (++s.done == s.count)
          s.allDone.notify_all();
      }
    };
    const int helpers = static_cast<int>(
        std::min<std::size_t>(count - 1, static_cast<std::size_t>(pool_.maxThreadCount())));
    for (int h = 0; h < helpers; ++h) {
      auto *helper = new Handed([shared, take] { take(*shared); });
      if (!pool_.tryStart(helper)) {
        delete helper;
        break;
      }
    }
    take(*shared);
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == shared->count; });
    return !generation_->stopped.load();
  }

private:
  QThreadPool &pool_;
  std::shared_ptr<const Generation> generation_;
};

AnalysisJobs::AnalysisJobs(QObject *parent)
    : QObject(parent), current_(std::make_shared<Generation>()),
      working_(std::make_shared<Working>()) {
  // Idle threads go soon: a window with nothing to work out keeps none.
  pool_.setExpiryTimeout(2000);
  // The name its threads take, for whoever looks at the program's threads.
  pool_.setObjectName(QStringLiteral("vimo analysis"));
}

AnalysisJobs::~AnalysisJobs() {
  current_->stopped = true;
  anywhere_ -= undelivered_;
  waitUntilIdle();
  pool_.waitForDone();
}

void AnalysisJobs::supersede() {
  current_->stopped = true;
  current_ = std::make_shared<Generation>();
  anywhere_ -= undelivered_;
  undelivered_ = 0;
}

void AnalysisJobs::launch(std::function<void(const vimo::ChunkRunner &)> task) {
  {
    const std::lock_guard lock(working_->mutex);
    ++working_->count;
  }
  pool_.start(new Handed([this, working = working_, generation = current_, task = std::move(task)] {
    const PoolChunks chunks(pool_, generation);
    task(chunks);
    const std::lock_guard lock(working->mutex);
    if (--working->count == 0)
      working->idle.notify_all();
  }));
}

void AnalysisJobs::post(std::function<void()> deliver) {
  QCoreApplication::postEvent(this, new Delivery(std::move(deliver)));
}

void AnalysisJobs::customEvent(QEvent *event) {
  Take(event);
  if (event->type() == Delivery::Kind())
    static_cast<Delivery *>(event)->deliver();
}

void AnalysisJobs::waitUntilIdle() {
  std::unique_lock lock(working_->mutex);
  working_->idle.wait(lock, [this] { return working_->count == 0; });
}

void AnalysisJobs::finish() {
  // Each round delivers every job that was running; a delivery may start
  // the next (the band once the curves are in), a few deep at most.
  for (int round = 0; round < 16 && undelivered_ > 0; ++round) {
    waitUntilIdle();
    // Every job has posted its delivery by now: take them here.
    QCoreApplication::sendPostedEvents(this, Delivery::Kind());
  }
}
