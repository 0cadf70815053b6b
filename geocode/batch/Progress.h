#pragma once
// How far a batch has come, on standard error: on a terminal a bar redrawn in place (count,
// rate, elapsed, time left), elsewhere one line at every tenth of the rows so that logs stay
// short. The clock is injected.
#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace geocode::batch {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Mode { kBar, kLines, kNone };

  Progress(std::ostream& err, Mode mode, int width = 80,
           std::function<Clock::time_point()> now = &Clock::now);

  // `total` rows, of which `already` need no work (kept from an earlier run).
  void Start(std::size_t total, std::size_t already);
  // `done` rows have their outcome now (already included).
  void Update(std::size_t done);
  // Leaves the terminal on a fresh line.
  void Finish();
  // A line of its own (a warning) in whatever mode, the bar redrawn below it.
  void Note(const std::string& line);

  Clock::duration Elapsed() const;

  static std::string FormatDuration(Clock::duration d);  // "0:07", "12:03", "1:02:03"

 private:
  std::string Figures(std::size_t done) const;
  void DrawBar(std::size_t done);

  std::ostream& fErr;
  Mode fMode;
  int fWidth;
  std::function<Clock::time_point()> fNow;
  Clock::time_point fStart{};
  Clock::time_point fLastDraw{};
  std::size_t fTotal = 0;
  std::size_t fAlready = 0;
  std::size_t fNextTenth = 1;  // the next tenth (1..10) a line is due at
  std::size_t fLastDone = 0;
  bool fDrawn = false;
};

}  // namespace geocode::batch
