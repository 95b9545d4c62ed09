// Row bands of one picture conversion run side by side: FFmpeg's decode of a picture is done when its
// translation starts, so the cores its threads used are free for the repack.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class H264ffBands {
 public:
  // workers beside the calling thread; 0 runs every band on the caller.
  explicit H264ffBands(int workers);
  ~H264ffBands();
  H264ffBands(const H264ffBands&) = delete;
  H264ffBands& operator=(const H264ffBands&) = delete;

  // Rows [0, rows) in bands that start on even rows (4:2:0 chroma rows stay whole); job(first, end) runs
  // once per band, and every band is done on return.
  void Run(int rows, const std::function<void(int first, int end)>& job);
  int threads() const { return static_cast<int>(workers_.size()) + 1; }

 private:
  void Work();
  bool Take(int* first, int* end);  // the next band, under mu_

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(int, int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int rows_ = 0, band_ = 0, next_ = 0, busy_ = 0;
  bool quit_ = false;
};
