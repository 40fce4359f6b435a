#pragma once

#include <cstddef>
#include <functional>

namespace vimo {

// How the chunks of a Monte Carlo are run. A Monte Carlo cuts its builds
// into chunks that each start at a fixed place of the random stream and
// write only their own share of the results, so they may run in any order
// and on any number of threads and still give the same figures bit for bit.
// The program's windows run them spread over the cores, and stop early once
// the design has changed; the core itself runs them one after another.
class ChunkRunner {
public:
  virtual ~ChunkRunner() = default;
  // Calls chunk(i) once for every i in [0, count) and returns true; or,
  // once the results are no longer wanted, skips the chunks not yet begun
  // and returns false (the results are then incomplete and must be
  // dropped). Returns only when no chunk is running any more.
  virtual bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const = 0;
};

// Every chunk in order on the calling thread, never stopping.
class ChunksInOrder final : public ChunkRunner {
public:
  bool Run(std::size_t count, const std::function<void(std::size_t)> &chunk) const override {
    for (std::size_t i = 0; i < count; ++i)
      chunk(i);
    return true;
  }
};

inline const ChunkRunner &InOrder() {
  static const ChunksInOrder runner;
  return runner;
}

} // namespace vimo
