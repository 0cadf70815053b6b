/*
 * Shows a batch's progress as a bar redrawn in place or as occasional log lines, both built from
 * the same text of figures. Start must come first, since it sets the start time, the total and the
 * next tenth that the later calls measure against. Update remembers the latest count even when it
 * draws nothing, so that Finish and Note can redraw with the current figure. The flag fDrawn tells
 * whether a bar stands on the current line and has to be cleared or closed.
 */
#include "geocode/batch/Progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace geocode::batch {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// One decimal below 10 and none from there on: 2.04 gives "2.0" and 12.4 gives "12". The decimal
// sign of snprintf follows the C locale, hence the replacement of commas.
std::string Rate(double perSecond) {
  char buf[32];
  std::snprintf(buf, sizeof buf, perSecond >= 10 ? "%.0f" : "%.1f", perSecond);
  std::string s(buf);
  std::replace(s.begin(), s.end(), ',', '.');  // text for the eye, but one form everywhere
  return s;
}

}  // namespace

Progress::Progress(std::ostream& err, Mode mode, int width, std::function<Clock::time_point()> now)
    : fErr(err), fMode(mode), fWidth(std::max(width, 40)), fNow(std::move(now)) {}

// Fractions of a second are cut off and a negative duration counts as zero. 3723 s gives h 1, m 62
// % 60 = 2 and s 3, so "1:02:03".
std::string Progress::FormatDuration(Clock::duration d) {
  const long long total =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  const long long h = total / 3600;
  const long long m = (total / 60) % 60;
  const long long s = total % 60;
  char buf[32];
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
  }
  return buf;
}

void Progress::Start(std::size_t total, std::size_t already) {
  fStart = fNow();
  fTotal = total;
  fAlready = std::min(already, total);
  fLastDone = fAlready;
  // Tenths already covered by kept rows are skipped: with 35 of 100 kept the loop stops at 4, so
  // the first line is due at row 40.
  fNextTenth = 1;
  while (fNextTenth <= 10 && fAlready * 10 >= fNextTenth * fTotal && fTotal > 0) ++fNextTenth;
  if (fMode == Mode::kBar) DrawBar(fAlready);
}

Progress::Clock::duration Progress::Elapsed() const { return fNow() - fStart; }

std::string Progress::Figures(std::size_t done) const {
  const double secs = std::chrono::duration<double>(fNow() - fStart).count();
  // Kept rows cost no time and must not count towards the rate. With 200 kept, 260 of 500 done and
  // 30 s gone, the rate is 60 / 30 = 2.0 and the time left 240 / 2 = 120 s.
  const std::size_t worked = done - std::min(done, fAlready);
  const double rate = secs > 0 ? static_cast<double>(worked) / secs : 0;
  std::string s = std::to_string(done) + "/" + std::to_string(fTotal);
  s += "  " + Rate(rate) + " rows/s";
  s += "  elapsed " + FormatDuration(fNow() - fStart);
  s += "  left ";
  if (rate > 0) {
    const double left = static_cast<double>(fTotal - std::min(done, fTotal)) / rate;
    s += FormatDuration(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left)));
  } else {
    s += "?";
  }
  return s;
}

void Progress::DrawBar(std::size_t done) {
  const std::string figures = Figures(done);
  const std::size_t pct = fTotal == 0 ? 100 : done * 100 / fTotal;
  const std::string percent = std::to_string(pct) + "%";
  // "[####----] 42% " + figures, fitted to the terminal's width.
  const int room = fWidth - static_cast<int>(figures.size() + percent.size()) - 5;
  // The 5 taken off above covers two brackets, two spaces and one spare column. At width 80, with
  // 44 characters of figures and "52%", 28 cells remain.
  const std::size_t barWidth = static_cast<std::size_t>(std::clamp(room, 10, 50));
  const std::size_t filled = fTotal == 0 ? barWidth : barWidth * done / fTotal;
  std::string line = "\r[";
  line.append(filled, '#');
  line.append(barWidth - filled, '-');
  line += "] " + percent + " " + figures;
  line += "\x1b[K";  // clears what a longer line left behind
  fErr << line << std::flush;
  fDrawn = true;
  fLastDraw = fNow();
}

void Progress::Update(std::size_t done) {
  if (fMode == Mode::kNone) return;
  fLastDone = done;
  if (fMode == Mode::kBar) {
    // Redraws are held to one per 100 ms, except that the last row always draws.
    if (done >= fTotal || fNow() - fLastDraw >= kRedrawEvery) DrawBar(done);
    return;
  }
  bool due = false;
  // One call may pass several tenths yet prints a single line: 1 row of 3 passes tenths 1 to 3 and
  // prints "1/3 (33%)" once.
  while (fNextTenth <= 10 && done * 10 >= fNextTenth * fTotal) {
    ++fNextTenth;
    due = true;
  }
  if (due) {
    fErr << "geocode: "
         << Figures(done).insert(
                std::to_string(done).size() + 1 + std::to_string(fTotal).size(),
                " (" + std::to_string(fTotal == 0 ? 100 : done * 100 / fTotal) + "%)")
         << "\n"
         << std::flush;
  }
}

void Progress::Finish() {
  if (fMode == Mode::kBar && fDrawn) {
    DrawBar(fLastDone);
    fErr << "\n" << std::flush;
    // A second Finish then does nothing, and a later Note does not bring the bar back.
    fDrawn = false;
  }
}

void Progress::Note(const std::string& line) {
  const bool redraw = fMode == Mode::kBar && fDrawn;
  // The bar's line is wiped first, or the tail of a long bar would show behind a shorter note.
  if (redraw) fErr << "\r\x1b[K";
  fErr << line << "\n" << std::flush;
  if (redraw) DrawBar(fLastDone);
}

}  // namespace geocode::batch
