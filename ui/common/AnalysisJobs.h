#pragma once

#include "core/numeric/ChunkRunner.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// The analyses a view shows that take longer than a frame (the curves, the
// band of builds, every yield, the noise), worked out off the window's
// thread so that it never waits for them.
//
// A job is a function of values only (a report, curves, the separator: never
// a widget) that returns a value; the value comes back to done() on the
// window's thread, by a queued call, while the job is still current. A new
// design makes every job started before it superseded (supersede()): their
// Monte Carlo stops at its next chunk, and what they would have delivered is
// dropped, so a view never shows figures of a design it no longer shows.
// A job's chunks (ChunkRunner) spread over the free threads of the pool,
// the job's own thread taking its share.
//
// The object waits for its jobs as it goes, so a window that owns it is
// never called back once it is gone, and no thread of it is left running.
class AnalysisJobs : public QObject {
  Q_OBJECT

public:
  explicit AnalysisJobs(QObject *parent = nullptr);
  ~AnalysisJobs() override;

  // Every job started so far is superseded.
  void supersede();
  // Whether a current job has not yet delivered.
  bool busy() const { return undelivered_ > 0; }
  // The current jobs of every such object that have not yet delivered: a
  // program at rest has none.
  static int undeliveredAnywhere() { return anywhere_; }
  // Runs work(chunks) on a worker thread, and then done(result) here unless
  // superseded in between. done runs inside Qt's event dispatch: it must
  // not throw (wrap it in RunGuarded). A job that throws delivers nothing.
  template <class Work, class Done> void run(Work work, Done done);
  // Waits until every current job, and every job their deliveries start,
  // has delivered: for a copy that must hold the final figures.
  void finish();

private:
  struct Generation {
    std::atomic<bool> stopped{false};
  };
  struct Working {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
  };
  class PoolChunks;
  class Handed;
  class Delivery;

  void launch(std::function<void(const vimo::ChunkRunner &)> task);
  // Runs deliver() on the window's thread, from an event posted to this
  // object (the event dropped with it if it goes first).
  void post(std::function<void()> deliver);
  void customEvent(QEvent *event) override;
  void waitUntilIdle();

  QThreadPool pool_;
  std::shared_ptr<Generation> current_;
  std::shared_ptr<Working> working_;
  int undelivered_ = 0;
  static inline int anywhere_ = 0; // read and written on the window's thread only
};

template <class Work, class Done> void AnalysisJobs::run(Work work, Done done) {
  using Result = std::invoke_result_t<Work &, const vimo::ChunkRunner &>;
  ++undelivered_;
  ++anywhere_;
  launch([this, generation = current_, work = std::move(work),
          done = std::move(done)](const vimo::ChunkRunner &chunks) mutable {
    std::optional<Result> result;
    if (!generation->stopped.load()) {
      try {
        result.emplace(work(chunks));
      } catch (...) {
        result.reset();
      }
    }
    post([this, generation, done = std::move(done), result = std::move(result)]() mutable {
      // A superseded job was already counted out.
      if (generation != current_)
        return;
      --undelivered_;
      --anywhere_;
      if (result && !generation->stopped.load())
        done(std::move(*result));
    });
  });
}
