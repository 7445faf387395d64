/*
 * Turns the events of a run into text on one stream. Overrides that have facts to gather or a
 * phase to time call their FactsReport version first, then hand a phrase to progress(), which puts
 * the current block or pass in front and sends it to the status line or a log line. StatusLine
 * holds back texts that come too soon, so its pending text can be newer than the one on screen.
 * run_done() comes last: it closes the running phase, ends the status line and prints the summary
 * from the gathered facts.
 */
#include "report/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "state/conversion_state.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // ten drawings a second at the most
constexpr int kBarWidth = 20;

size_t terminal_width(std::FILE* out) {
  winsize size{};
  // A width of 0 or 1 counts as unknown, because draw() keeps one column less than the width. A
  // stream that is no terminal fails the call and gets 80 as well.
  if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

std::string plural(int64_t n, const char* one, const char* many) { return grouped(n) + " " + (n == 1 ? one : many); }

std::string mesh_size(const ConversionState& st) {
  return plural(st.mesh.m_nnodes, "node", "nodes") + ", " + plural(st.mesh.m_nelements, "element", "elements");
}

std::string rate_text(double per_second) {
  char text[32];
  if (per_second >= 1.0) {
    std::snprintf(text, sizeof text, "%.1f steps/s", per_second);
  } else {
    // Slow runs read better inverted: 0.25 steps a second shows as "4.0 s/step". A rate of zero
    // shows 0.0 instead of dividing by it.
    std::snprintf(text, sizeof text, "%.1f s/step", per_second > 0 ? 1.0 / per_second : 0.0);
  }
  return text;
}

std::string kinds_text(const RunFacts& facts) {
  if (facts.nkinds == 0) return "none";
  std::string names;
  bool named = false;
  for (const std::string& kind : facts.kinds) {
    names += (names.empty() ? "" : ", ") + kind;
    // An entry that starts with a bracket is only the length of an unnamed vector, as kind_names()
    // in facts.cpp writes it. The list is shown when at least one entry has a real name:
    // "pressure" and "velocity (3)" give "2 kinds: pressure, velocity (3)", while a blank and
    // "(3)" give just "2 kinds".
    named = named || (!kind.empty() && kind[0] != '(');
  }
  return plural(facts.nkinds, "kind", "kinds") + (named ? ": " + names : "");
}

}  // namespace

// The width is read once, here, and holds for the life of the line.
StatusLine::StatusLine(std::FILE* out) : out_(out), width_(terminal_width(out)) {}

void StatusLine::draw(const std::string& text) {
  // The last column stays free, so the cursor does not reach the edge and wrap. The erase sequence
  // after the text removes what a longer earlier text left behind.
  const std::string fitted = text.substr(0, width_ - 1);
  std::fprintf(out_, "\r%s\033[K", fitted.c_str());
  std::fflush(out_);
  // The uncut text is kept, so that end() can compare it with the pending one.
  shown_ = text;
  drawn_at_ = Clock::now();
  drawn_ = true;
}

void StatusLine::show(const std::string& text) {
  // Stored even when it is not drawn now. No timer draws it later: that takes another show() after
  // the interval, a redraw() or end().
  pending_ = text;
  if (!drawn_ || Clock::now() - drawn_at_ >= kRedrawInterval) draw(pending_);
}

void StatusLine::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
}

void StatusLine::redraw() {
  // Draws the pending text, not the one cleared, so the line may move on here; the redraw interval
  // starts again.
  if (drawn_) draw(pending_);
}

void StatusLine::end() {
  if (!drawn_) return;
  // Brings out a text held back by the interval, so that the final state, such as the last step,
  // stays on screen.
  if (pending_ != shown_) draw(pending_);
  std::fputs("\n", out_);
  std::fflush(out_);
  // A second end() then does nothing, and a later show() draws at once on a new line.
  drawn_ = false;
  shown_.clear();
  pending_.clear();
}

ConsoleReport::ConsoleReport(ConsoleMode mode, bool terminal, std::FILE* out)
    : mode_(mode), terminal_(terminal), out_(out), line_(out) {}

void ConsoleReport::progress(const std::string& text) {
  if (mode_ == ConsoleMode::Quiet) return;
  if (terminal_) {
    line_.show(prefix_ + text);
  } else if (mode_ == ConsoleMode::Progress) {
    std::fprintf(out_, "quor_filter: %s%s\n", prefix_.c_str(), text.c_str());
    std::fflush(out_);
  }
}

void ConsoleReport::show_warning(const std::string& text) {
  if (mode_ == ConsoleMode::Quiet) return;
  // Without this the warning would be written over the status line and mix with its remains. If
  // nothing has been drawn, clear() and redraw() write nothing, so a log gets no escape sequences.
  line_.clear();
  std::fprintf(out_, "quor_filter: warning: %s\n", text.c_str());
  std::fflush(out_);
  line_.redraw();
}

void ConsoleReport::block_started(int32_t block, int32_t count) {
  // `block` counts from 0. The prefix stays in front of every progress text until the next block
  // or pass replaces it.
  prefix_ = "block " + grouped(block + 1) + " of " + grouped(count) + ": ";
}

void ConsoleReport::type_split_started() {
  FactsReport::type_split_started();
  progress("reading the mesh and its steps to split them by element type");
}

void ConsoleReport::type_pass_started(int type, int index, int count) {
  FactsReport::type_pass_started(type, index, count);
  prefix_ = "pass " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" + element_type_name(type) +
            "): ";
}

void ConsoleReport::geometry_reading(const char* form, const std::string& source) {
  FactsReport::geometry_reading(form, source);
  progress("reading the geometry of " + source);
}

void ConsoleReport::geometry_read(const ConversionState& st) {
  FactsReport::geometry_read(st);
  progress("read the geometry: " + mesh_size(st));
}

void ConsoleReport::division_started(const ConversionState& st) {
  FactsReport::division_started(st);
  progress("dividing " + mesh_size(st) + " into " + plural(st.partition.m_nvolumes, "sub-volume", "sub-volumes"));
}

void ConsoleReport::geometry_writing(const ConversionState& st) {
  FactsReport::geometry_writing(st);
  progress("writing the geometry of " + plural(st.partition.m_nvolumes, "sub-volume", "sub-volumes"));
}

void ConsoleReport::steps_started(int64_t count) {
  FactsReport::steps_started(count);
  // The rate and the time left need the start of this pass's steps, which the base class keeps
  // only as its private phase clock.
  steps_start_ = Clock::now();
}

// For step 5 of 20 after 10 seconds the bar has 5 * 20 / 20 = 5 marks, the rate of 0.5 shows as
// "2.0 s/step", and the 15 steps left take 15 / 0.5 = "30.0 s left".
std::string ConsoleReport::step_text(int64_t done, int64_t count) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - steps_start_).count();
  std::string text = "step " + grouped(done) + " of " + grouped(count);
  if (terminal_) {
    // Expects `done` to be between 0 and `count`, so that both parts of the bar have a length of 0
    // or more. A count of 0 gives a full bar instead of a division by zero.
    const auto filled = static_cast<int>(count > 0 ? done * kBarWidth / count : kBarWidth);
    text += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "]";
  }
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  text += ", " + rate_text(rate);
  if (done >= count) return text + ", done in " + duration(seconds);
  return text + ", " + duration(rate > 0 ? static_cast<double>(count - done) / rate : 0.0) + " left";
}

void ConsoleReport::step_done(const ConversionState& st, int64_t done, int64_t count) {
  FactsReport::step_done(st, done, count);
  progress(step_text(done, count));
}

void ConsoleReport::run_done(bool succeeded, const WrittenFiles& written) {
  // Adds the time of the phase still running to its total; the summary below would otherwise lack
  // it.
  pass_done();
  line_.end();
  if (!succeeded || mode_ == ConsoleMode::Quiet) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - run_start_).count();
  std::fputs(run_summary(facts_, written, seconds).c_str(), out_);
  std::fflush(out_);
}

std::string run_summary(const RunFacts& facts, const WrittenFiles& written, double seconds) {
  const int64_t elements = total_elements(facts.elements);
  std::string text = "quor_filter: converted in " + duration(seconds) + "\n";
  const auto row = [&](const char* name, const std::string& value) { add_row(text, name, value); };
  row("input", std::string(facts.form) + (facts.files.empty() ? "" : ": " + input_files_line(facts.files)));
  // A node that elements of several types share is a node of each of their passes.
  row("nodes", grouped(facts.nodes) + (facts.type_passes > 1 ? " in the " + std::to_string(facts.type_passes) +
                                                                    " passes of one element type each"
                                                              : ""));
  row("elements", grouped(elements) + (elements > 0 ? ": " + type_list(facts.elements) : ""));
  for (const SubvolumeSet& set : facts.sets) row("index", set.index + ": " + subvolume_line(set));
  std::string steps = grouped(facts.steps);
  if (facts.steps > 1) {
    steps += " (steps " + std::to_string(facts.first_step) + " to " + std::to_string(facts.last_step) + ")";
  } else if (facts.steps == 1) {
    steps += " (step " + std::to_string(facts.first_step) + ")";
  }
  row("steps", steps);
  row("values", kinds_text(facts));
  // Below 10,000 bytes the exact figure is short enough by itself; from there on the rounded size
  // follows in brackets.
  row("written", plural(written.files, "file", "files") + ", " + grouped(written.bytes) + " bytes" +
                     (written.bytes >= 10000 ? " (" + byte_size(written.bytes) + ")" : ""));
  const PhaseTimes& t = facts.times;
  row("time", "geometry " + duration(t.geometry) + ", division " + duration(t.division) + ", geometry output " +
                  duration(t.geometry_output) + ", steps " + duration(t.steps));
  return text;
}
