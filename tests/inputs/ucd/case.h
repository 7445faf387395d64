#pragma once
// One reader run in a scratch folder: the parameters point at it, the log
// and error files are captured, and the step arrays are set up the way the
// driver sets them up before the step loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "inputs/reader.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"
#include "unstructured/node_search.h"
#include "inputs/ucd/bin_data.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_geom.h"

namespace qtest {

struct UcdCase {
  TempDir dir;
  LogCapture logs;
  FilterParam param;
  ConversionState st;

  UcdCase() {
    param.in_dir = dir.path();
    param.in_prefix = "case_";
    param.in_suffix = ".ucd";
    param.start_step = 1;
    param.end_step = 1;
  }

  std::string path(int step) const { return ucd_step_file_name(param, step); }
  void write(int step, const UcdFile& file) const { write_ucd(path(step), file); }
  int read_geom() { return read_ucdbin_geom(st, param, path(param.start_step)); }

  // The step arrays for start_step .. end_step and, with element
  // components, the node-to-element lists.
  void prepare_steps() {
    st.run.m_nsteps = param.end_step - param.start_step + 1;
    const size_t per_step = static_cast<size_t>(st.run.m_nsteps) * st.components.m_nkinds;
    st.step.m_values.assign(static_cast<size_t>(st.mesh.m_nnodes) * st.components.m_nkinds, 0.0f);
    st.ranges.m_value_min.assign(per_step, 0.0f);
    st.ranges.m_value_max.assign(per_step, 0.0f);
    st.ranges.mt_nulldata.assign(per_step, 0.0f);
    st.ranges.mt_nullflag.assign(per_step, 0);
    if (st.components.m_nelemcomponents > 0) {
      ASSERT_EQ(set_element_in_node(st), 0) << logs.errors();
    }
  }

  // Mesh of step start_step, then its values.
  int read_geom_and_first_step() {
    if (const int rc = read_geom(); rc != 0) return rc;
    prepare_steps();
    return read_ucdbin_data(st, param, path(param.start_step), param.start_step);
  }

  // Mesh and every step start_step .. end_step through a reader, with the
  // step arrays set up in between; the first non-zero result.
  int read_all(InputReader& reader) {
    if (const int rc = reader.read_geometry(st, param); rc != 0) return rc;
    prepare_steps();
    for (int s = param.start_step; s <= param.end_step; ++s) {
      if (const int rc = reader.read_step(st, param, s); rc != 0) return rc;
    }
    return 0;
  }

  int error_lines() const {
    const std::string e = logs.errors();
    return static_cast<int>(std::count(e.begin(), e.end(), '\n'));
  }
};

}  // namespace qtest
