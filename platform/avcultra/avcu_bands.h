// The decoder library's band workers: a picture's pixel packing split into bands of rows, run on a few
// threads of its own while the slice threads of the decoder are idle (the packing follows each decode).
// The calling thread runs bands too; Run returns when every band has run.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace avcu {

class BandWorkers {
 public:
  using BandFn = void (*)(void* context, int band, int bands);

  explicit BandWorkers(int helpers) {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  int Threads() const { return int(threads_.size()) + 1; }

  void Run(BandFn fn, void* context, int bands) {
    std::unique_lock<std::mutex> lock(mutex_);
    fn_ = fn, context_ = context, bands_ = bands, next_ = 0, done_ = 0;
    lock.unlock();
    if (bands > 1) wake_.notify_all();
    lock.lock();
    RunBands(lock);
    finished_.wait(lock, [this] { return done_ == bands_; });
    fn_ = nullptr;
  }

 private:
  // Takes and runs bands until none is left (called with the lock held; runs each band without it).
  void RunBands(std::unique_lock<std::mutex>& lock) {
    while (fn_ && next_ < bands_) {
      const int band = next_++;
      BandFn fn = fn_;
      void* context = context_;
      const int bands = bands_;
      lock.unlock();
      fn(context, band, bands);
      lock.lock();
      if (++done_ == bands_) finished_.notify_all();
    }
  }
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || (fn_ && next_ < bands_); });
      if (quit_) return;
      RunBands(lock);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  BandFn fn_ = nullptr;
  void* context_ = nullptr;
  int bands_ = 0, next_ = 0, done_ = 0;
  bool quit_ = false;
};

}  // namespace avcu
