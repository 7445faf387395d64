#pragma once
// The run of the console and dry-run tests: two unit hexahedra side by side
// (12 nodes), and with `with_tetrahedron` a tetrahedron on the face x = 2
// with an apex of its own; a node and an element scalar; steps 1 and 2 in
// s_00001.ucd and s_00002.ucd, the mesh in step 1; out_dir "out", prefix
// "case", n_layer 1; the log and error files beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace console_test {

inline qtest::UcdFile step_file(int step, bool with_tetrahedron) {
  qtest::UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  if (with_tetrahedron) {
    qtest::ucd_add_node(f, 13, 3.0f, 0.5f, 0.5f);
    qtest::ucd_add_element(f, 3, 4, {2, 5, 11, 13});
  }
  f.step_no = step;
  f.with_mesh = step == 1;
  f.node.components = {{"temp", "K", 1}};
  for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.push_back(100.0f * step + float(n));
  f.elem.components = {{"press", "Pa", 1}};
  for (size_t e = 0; e < f.elem_ids.size(); ++e) f.elem.values.push_back(10.0f * step + float(e));
  return f;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The number written with thousands separators ("12,345") right after
// `head` in `line`, or -1 when the line does not begin with `head`.
inline int64_t number_after(const std::string& line, const std::string& head) {
  if (line.rfind(head, 0) != 0) return -1;
  std::string digits;
  for (size_t i = head.size(); i < line.size() && line[i] != ' '; ++i) {
    if (line[i] != ',') digits += line[i];
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

// The files in `dir` and the bytes they hold.
inline std::pair<int64_t, int64_t> files_and_bytes(const std::string& dir) {
  int64_t files = 0, bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    bytes += static_cast<int64_t>(entry.file_size());
  }
  return {files, bytes};
}

inline bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

class RunScene : public ::testing::Test {
 protected:
  void write_steps(bool with_tetrahedron) {
    for (int step = 1; step <= 2; ++step) {
      char name[32];
      std::snprintf(name, sizeof name, "s_%05d.ucd", step);
      qtest::write_ucd(dir.file(name), step_file(step, with_tetrahedron));
    }
  }
  // The parameter file of the run, `extra` lines after the usual ones.
  std::string params(const std::string& extra = "") {
    std::filesystem::create_directories(out());
    qtest::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nin_prefix=s_\nin_suffix=.ucd\nout_dir=" +
                                                 out() + "\nout_prefix=case\nstart_step=1\nend_step=2\nn_layer=1\n" +
                                                 extra);
    return dir.file("run.param");
  }
  std::vector<std::string> env() const {
    return {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")};
  }
  qtest::ProcessResult run(const std::vector<std::string>& args) {
    return qtest::run_process(QUOR_FILTER_EXE, args, dir.path(), env());
  }
  qtest::ProcessResult run_on_terminal(const std::vector<std::string>& args) {
    return qtest::run_process_on_terminal(QUOR_FILTER_EXE, args, dir.path(), env());
  }
  std::string out() const { return dir.file("out"); }
  std::string log() const { return qtest::read_text(dir.file("log.0000")); }
  std::string error_file() const { return dir.file("err.0000"); }

  qtest::TempDir dir;
};

}  // namespace console_test
