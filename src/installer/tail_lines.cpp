/*
 * Counts each line with its line feed and evicts from the front until a new one fits; a line
 * larger than the whole budget is only counted as dropped.
 */
#include "installer/tail_lines.h"

#include <utility>

namespace corvane {

void TailLines::add(std::string_view line) {
  const size_t cost = line.size() + 1;
  if (cost > keep_bytes_) {
    dropped_ += cost;
    return;
  }
  while (kept_ + cost > keep_bytes_) {
    kept_ -= lines_.front().size() + 1;
    dropped_ += lines_.front().size() + 1;
    lines_.pop_front();
  }
  lines_.emplace_back(line);
  kept_ += cost;
}

std::deque<std::string> TailLines::take() {
  std::deque<std::string> lines = std::move(lines_);
  lines_.clear();
  kept_ = 0;
  dropped_ = 0;
  return lines;
}

}  // namespace corvane
