// The same mesh and values in every UCD form the program reads give the
// very same output files, converted in one pass and one type per pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/ucd_fixture.h"
#include "support/ucd_text_fixture.h"

namespace {

using qtest::UcdFile;

// Two hexahedra side by side and a tetrahedron on the face x = 2 with an
// apex of its own; node ids 101, 103, ...; node vector and cell scalar.
UcdFile mesh_step(int step) {
  UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  // The map 99 + 2 id turns 1 into 101 and 5 into 109. It leaves gaps, so a reader that took an id
  // for an index would go wrong. The connections go through the same formula, or the cells would
  // name nodes that do not exist.
  for (auto& id : f.node_ids) id = 99 + 2 * id;
  for (auto& id : f.connections) id = 99 + 2 * id;
  // Added after the renumbering, so the id stays 7 (the loops would have made it 113) and lies
  // below the ids of the hexahedra.
  qtest::ucd_add_node(f, 7, 3.0f, 0.5f, 0.5f);
  f.title = "forms";
  f.step_no = step;
  qtest::ucd_add_element(f, 9, 4, {103, 109, 121, 7}, 3);
  f.node.components = {{"velocity", "m/s", 3}};
  // Values go by position n, not by id: position 3 of step 2 gets 3, 1, -6. The extra node has to
  // be in node_ids by now, or it would get no values.
  for (size_t n = 0; n < f.node_ids.size(); ++n) {
    f.node.values.insert(f.node.values.end(), {float(n), 0.5f * step, -1.0f * step * n});
  }
  f.elem.components = {{"press", "Pa", 1}};
  // One value for each of the three cells. Step 2 gives 2, 4 and 10, so mixing up cells or steps
  // changes the output.
  f.elem.values = {1.0f * step, 2.0f * step, 5.0f * step};
  return f;
}

std::string step_name(int step) {
  // Step 4 gives in_00004.dat. The in_ and .dat must agree with the in_prefix and in_suffix lines
  // that per_step_files returns.
  char name[32];
  std::snprintf(name, sizeof name, "in_%05d.dat", step);
  return name;
}

// One way to store the same data. The name goes into the failure messages; write fills a folder
// the test has just made.
struct Form {
  const char* name;
  // Writes the input of steps 1..steps into dir; returns the parameter lines naming it.
  std::function<std::string(const qtest::TempDir&, int steps)> write;
};

std::string per_step_files(const qtest::TempDir& dir, int steps,
                           const std::function<std::vector<unsigned char>(const UcdFile&, int)>& bytes) {
  // The callback gets the step number beside the mesh, so that a form can leave the mesh out after
  // step 1.
  for (int s = 1; s <= steps; ++s) {
    const auto b = bytes(mesh_step(s), s);
    // The iterator pair carries the length, so zero bytes of the binary forms survive; a string
    // built from a char pointer would end at the first one.
    qtest::write_text(dir.file(step_name(s)), std::string(b.begin(), b.end()));
  }
  return "in_dir=" + dir.path() + "\nin_prefix=in_\nin_suffix=.dat\n";
}

std::vector<unsigned char> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string control_file(const qtest::TempDir& dir, int steps, const std::string& keyword) {
  std::vector<UcdFile> blocks;
  std::vector<bool> mesh;
  for (int s = 1; s <= steps; ++s) {
    blocks.push_back(mesh_step(s));
    // The first block needs the mesh, as no earlier one could supply it; with data_geom the later
    // blocks repeat it. Two steps give {true, false} for data and {true, true} for data_geom.
    mesh.push_back(s == 1 || keyword == "data_geom");
  }
  qtest::write_text(dir.file("all.inp"), qtest::ucd_control_file(keyword, blocks, mesh));
  return "in_dir=" + dir.path() + "\nucd_inp=all.inp\n";
}

const Form kForms[] = {
    {"UCD binary, mesh in the first file",
     [](const qtest::TempDir& d, int n) {
       // Takes the UcdFile by value because it sets with_mesh on its own copy.
       return per_step_files(d, n, [](UcdFile f, int s) {
         f.with_mesh = s == 1;
         return qtest::ucd_bytes(f);
       });
     }},
    {"single-step text, mesh in every file",
     [](const qtest::TempDir& d, int n) {
       return per_step_files(d, n, [](const UcdFile& f, int) { return text_bytes(qtest::ucd_single_step_text(f)); });
     }},
    {"single-step text, mesh in the first file",
     [](const qtest::TempDir& d, int n) {
       return per_step_files(d, n, [](const UcdFile& f, int s) { return text_bytes(qtest::ucd_single_step_text(f, s == 1)); });
     }},
    {"AVS binary, little-endian",
     [](const qtest::TempDir& d, int n) {
       return per_step_files(d, n, [](const UcdFile& f, int) { return qtest::avs_binary_bytes(f, false); });
     }},
    {"AVS binary, big-endian, mesh in the first file",
     [](const qtest::TempDir& d, int n) {
       return per_step_files(d, n, [](const UcdFile& f, int s) { return qtest::avs_binary_bytes(f, true, s == 1); });
     }},
    {"control file, data", [](const qtest::TempDir& d, int n) { return control_file(d, n, "data"); }},
    {"control file, data_geom", [](const qtest::TempDir& d, int n) { return control_file(d, n, "data_geom"); }},
};

class UcdForms : public ::testing::Test {
 protected:
  int run(const std::string& input, const std::string& extra) {
    // The extra lines go last because they may repeat a name: InFileIsTheFileOfStartStep gives
    // start_step=4 after the start_step=1 written here and relies on the later line counting.
    qtest::write_text(out.file("run.param"), input + "out_dir=" + out.path() +
                                                 "\nout_prefix=case\nstart_step=1\nend_step=2\nn_layer=1\n" + extra);
    const auto r = qtest::run_process(QUOR_FILTER_EXE, {out.file("run.param")}, out.path(),
                                      {"FILTER_LOGFILE=" + out.file("log"), "FILTER_ERRFILE=" + out.file("err")});
    return r.exit_code;
  }
  std::string errors() const { return qtest::read_text(out.file("err.0000")); }

  // Output files, removed from the folder once read.
  std::map<std::string, std::vector<unsigned char>> take_outputs() {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
      const std::string name = entry.path().filename().string();
      // The folder also holds run.param, the log and the error file; the out_prefix "case" tells
      // the converted files from them.
      if (name.find("case") == std::string::npos) continue;
      files[name] = qtest::read_bytes(entry.path().string());
      // A file left behind by one form could stand in for one that the next form failed to write.
      std::filesystem::remove(entry.path());
    }
    return files;
  }

  qtest::TempDir out;
};

TEST_F(UcdForms, EveryFormGivesTheSameOutput) {
  for (const char* passes : {"multi_element_type=0\n", "multi_element_type=1\n"}) {
    // Starts empty for each multi_element_type, since the two settings are not compared with each
    // other. The first entry of kForms fills it and the later forms are held against it.
    std::map<std::string, std::vector<unsigned char>> reference;
    for (const Form& form : kForms) {
      // A new folder per form, so that a form can not pick up files written by the one before.
      qtest::TempDir in;
      ASSERT_EQ(run(form.write(in, 2), passes), 0) << form.name << ", " << passes << errors();
      auto files = take_outputs();
      if (reference.empty()) {
        reference = std::move(files);
        EXPECT_GE(reference.size(), std::string(passes).back() == '1' ? 2u * (1 + 8 * 4) : 1u + 8 * 4);
      } else {
        EXPECT_TRUE(files == reference) << form.name << ", " << passes;
      }
    }
  }
}

// A single file names no step: in_file reads it as the file of start_step,
// in every form a file of one step may have.
TEST_F(UcdForms, InFileIsTheFileOfStartStep) {
  const std::function<std::vector<unsigned char>(const UcdFile&)> single_files[] = {
      [](const UcdFile& f) { return qtest::ucd_bytes(f); },
      [](const UcdFile& f) { return text_bytes(qtest::ucd_single_step_text(f)); },
      [](const UcdFile& f) { return qtest::avs_binary_bytes(f, true); },
  };
  const std::string steps = "start_step=4\nend_step=4\n";
  for (const char* passes : {"multi_element_type=0\n", "multi_element_type=1\n"}) {
    for (const auto& bytes : single_files) {
      qtest::TempDir in;
      // The same bytes under two names: the first run finds in_00004.dat by prefix and step, the
      // second finds cellsnd.inp by in_file.
      qtest::write_bytes(in.file(step_name(4)), bytes(mesh_step(4)));
      qtest::write_bytes(in.file("cellsnd.inp"), bytes(mesh_step(4)));
      ASSERT_EQ(run("in_dir=" + in.path() + "\nin_prefix=in_\nin_suffix=.dat\n", steps + passes), 0) << errors();
      const auto reference = take_outputs();
      // Two empty maps are equal, so the comparison below needs this to mean anything.
      EXPECT_FALSE(reference.empty());
      ASSERT_EQ(run("in_dir=" + in.path() + "\nin_file=cellsnd.inp\n", steps + passes), 0) << errors();
      EXPECT_TRUE(take_outputs() == reference) << passes;
    }
  }
}

}  // namespace
