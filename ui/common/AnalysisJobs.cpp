#include "ui/common/AnalysisJobs.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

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
    for (int h = 0; h < helpers; ++h)
      if (!pool_.tryStart([shared, take] { take(*shared); }))
        break;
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
  pool_.start([this, working = working_, generation = current_, task = std::move(task)] {
    const PoolChunks chunks(pool_, generation);
    task(chunks);
    const std::lock_guard lock(working->mutex);
    if (--working->count == 0)
      working->idle.notify_all();
  });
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
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}
