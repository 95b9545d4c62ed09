/*
 * Splits a picture's rows into bands that a fixed set of threads and the calling thread pull from
 * one shared cursor under mu_. Run posts a job by raising generation_ and waking the workers; Work
 * and Run then both loop over Take, dropping the lock while the job runs.
 */
#include "codecs/h264/h264codecff/h264ff_bands.h"

#include <algorithm>

H264ffBands::H264ffBands(int workers) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

H264ffBands::~H264ffBands() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool H264ffBands::Take(int* first, int* end) {
  if (!job_ || next_ >= rows_) return false;
  *first = next_;
  *end = std::min(rows_, next_ + band_);
  next_ = *end;
  return true;
}

void H264ffBands::Run(int rows, const std::function<void(int, int)>& job) {
  if (rows <= 0) return;
  if (workers_.empty() || rows < 32) {
    job(0, rows);
    return;
  }
  // A few bands a thread, so that a thread the machine holds back does not hold up the picture.
  const int bands = threads() * 3;
  std::unique_lock<std::mutex> lock(mu_);
  job_ = &job;
  rows_ = rows;
  // Rounded up to an even row count: on 4 threads, 1080 rows give 90 a band, and 100 rows give 9,
  // raised to 10.
  band_ = std::max(2, ((rows + bands - 1) / bands + 1) & ~1);
  next_ = 0;
  busy_ = 0;
  ++generation_;
  start_.notify_all();
  int first = 0, end = 0;
  while (Take(&first, &end)) {
    ++busy_;
    lock.unlock();
    job(first, end);
    lock.lock();
    --busy_;
  }
  // The job belongs to the caller, so Run may not return while a worker still runs it.
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

void H264ffBands::Work() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    start_.wait(lock, [&] { return quit_ || (generation_ != seen && job_); });
    if (quit_) return;
    seen = generation_;
    int first = 0, end = 0;
    while (Take(&first, &end)) {
      ++busy_;
      const std::function<void(int, int)>& job = *job_;
      lock.unlock();
      job(first, end);
      lock.lock();
      if (--busy_ == 0 && next_ >= rows_) done_.notify_all();
    }
  }
}
