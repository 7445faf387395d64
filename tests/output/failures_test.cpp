// Files that can not be created or written: every writer reports the file
// and fails with 255.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/pfi.h"
#include "output_fixture.h"
#include "support/test_support.h"

namespace {

// The two-hexahedron case, ready for every writer: values of one kind,
// a tree with a box for each of its three sub-volumes, the step tables of
// one step.
struct Ready {
  ConversionState st = outtest::two_hex_case();
  FilterParam param;
  outtest::Slice s;
  explicit Ready(const std::string& dir) : param(outtest::params_in(dir)) {
    st.components.m_nkinds = 1;
    st.step.m_values.assign(static_cast<size_t>(st.mesh.m_nnodes), 1.0f);
    st.run.m_nsteps = 1;
    st.partition.m_ntree_nodes = 4;
    st.partition.m_tree.nodes = 4;
    st.partition.m_tree.replaced_leaf_boxes.assign(static_cast<size_t>(st.partition.m_nvolumes), Box{});
    st.ranges.m_value_min = st.ranges.m_value_max = {0.0f};
    st.ranges.mt_nulldata = {0.0f};
    st.ranges.mt_nullflag = {0};
    param.out_num = 1;
    outtest::name_outputs(st, param);
    s = outtest::slice_of(st, 0);
    outtest::prepare_subvolume(st, s);
  }
};

struct Writer {
  const char* name;
  int (*run)(Ready&);
  const char* file;  // the file that can not be written, in out_dir
};

const Writer kWriters[] = {
    {"write_geom",
     [](Ready& r) {
       return write_geom(r.st, r.param, 1, 3, 1, r.s.nelem, r.s.nnode, r.s.node_offset,
                         r.s.elem_offset);
     },
     "case_0000001_0000003_coord.dat"},
    {"write_kvsml_xmls", [](Ready& r) { return write_kvsml_xmls(r.st, r.param, 2, 1, 3, 1, 8); },
     "case_00002_0000001_0000003.kvsml"},
    {"write_kvsml_value",
     [](Ready& r) { return write_kvsml_value(r.st, r.param, 2, 1, 3, r.s.nnode, r.s.node_offset); },
     "case_00002_0000001_0000003_value.dat"},
    {"write_value_per_vol",
     [](Ready& r) { return write_value_per_vol(r.st, r.param, 0, r.s.nnode, r.s.node_offset); },
     "case_0000001_0000001.dat"},
    {"write_pfi", [](Ready& r) { return write_pfi(r.st, r.param, r.st.mesh.m_min, r.st.mesh.m_max); },
     "case.pfi.part"},
    {"write_pfi_value", [](Ready& r) { return write_pfi_value(r.st, r.param); }, "case.pfi.part"},
};

TEST(OutputFailures, FileInAMissingDirectoryCanNotBeOpened) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    const std::string missing = dir.file("missing");
    Ready r(missing);
    EXPECT_EQ(w.run(r), 255);
    EXPECT_EQ(log.errors(), " can not open " + missing + "/" + w.file + ".\n");
  }
}

// A file that is a link to /dev/full accepts the open and fails the write.
TEST(OutputFailures, WriteToAFullDeviceFails) {
  if (!qtest::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    const std::string path = dir.file(w.file);
    std::filesystem::create_symlink("/dev/full", path);
    Ready r(dir.path());
    EXPECT_EQ(w.run(r), 255);
    EXPECT_NE(log.errors().find(" write failed on " + path), std::string::npos) << log.errors();
  }
}

}  // namespace
