/*
 * Writes separate geometry, descriptor and value files for the sub-volumes of the rank's share,
 * several at a time. The geometry pass and each step hand write_files_side_by_side a lambda that
 * gets an index from 0, so the start of the share is added back to reach the sub-volume. Nodes and
 * elements are located through the offsets held in the pass, and each writing thread builds in its
 * own scratch arrays.
 */
#include "output/layouts/per_subvolume.h"

#include <algorithm>

#include "log/buffer.h"
#include "log/message.h"
#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/layouts/writers.h"

bool PerSubvolumeLayout::write_geometry_files() {
  ConversionState& st = pass_.st;
  const SubvolumeRange mine = geometry_share();
  filter_log(kLogFile, "|||| output (file_type=0) start.\n");
  const FirstFailure failed = write_files_side_by_side(st, mine.end - mine.first, [&](int32_t i) -> const char* {
    const int32_t j = mine.first + i;
    // j counts from 0 and indexes the tables, the writer gets j + 1, and first_leaf() + j is the
    // id the step log prints as subvolume_id.
    return write_geom(st, pass_.param, j + 1, st.partition.m_nvolumes, first_leaf() + j,
                      st.partition.m_elems_per_subvolume[j], st.partition.m_nodes_per_subvolume[j],
                      pass_.node_offsets[j], pass_.elem_offsets[j], &own_scratch()) != 0
               ? "write_geom error.\n"
               : nullptr;
  });
  if (failed.message) return fail(failed.message);
  filter_log(kLogFile, "|||| output (file_type=0) end.\n");
  return true;
}

int PerSubvolumeLayout::write_descriptor(int step, int32_t j) {
  const Partition& part = pass_.st.partition;
  return write_kvsml_xmls(pass_.st, pass_.param, step, j + 1, part.m_nvolumes, part.m_elems_per_subvolume[j],
                          part.m_nodes_per_subvolume[j]);
}

int PerSubvolumeLayout::write_values(int step, int32_t j) {
  const Partition& part = pass_.st.partition;
  return write_kvsml_value(pass_.st, pass_.param, step, j + 1, part.m_nvolumes, part.m_nodes_per_subvolume[j],
                           pass_.node_offsets[j], &own_scratch());
}

// The per-sub-volume log lines of a step, for sub-volumes first .. last.
void PerSubvolumeLayout::log_step_subvolumes(int32_t first, int32_t last) const {
  const Partition& part = pass_.st.partition;
  LogBuffer log(kLogFile);
  for (int32_t j = first; j <= last; ++j) {
    log.entry().text(" ||| volm_loop    : ").integer(j).text("\n").end();
    log.entry().text(" ||| subvolume_id : ").integer(first_leaf() + j).text("\n").end();
    log.entry().text(" |||  subvolume_elems : ").integer(part.m_elems_per_subvolume[j]).text("\n").end();
    log.entry().text(" |||  subvolume_nodes : ").integer(part.m_nodes_per_subvolume[j]).text("\n").end();
    log.entry().text(" |||  subvolume_conns : ").integer(part.m_conns_per_subvolume[j]).text("\n").end();
  }
}

bool PerSubvolumeLayout::write_step(int step) {
  const SubvolumeRange mine = values_share();
  const int32_t count = mine.end - mine.first;
  const FirstFailure failed = write_files_side_by_side(pass_.st, count, [&](int32_t i) -> const char* {
    // The descriptor goes first; when it fails, the value file of that sub-volume is not
    // attempted.
    if (write_descriptor(step, mine.first + i) != 0) return "write_kvsml_xmls error.\n";
    if (write_values(step, mine.first + i) != 0) return "write_kvsml_value error.\n";
    return nullptr;
  });
  // The log runs up to and including the sub-volume that failed. On success failed.index equals
  // count, hence the min: for sub-volumes 4 to 9 count is 6 and the last one logged is 4 + 5 = 9,
  // while a failure at index 2 ends the log at 6. An empty share gives a last below the first and
  // logs nothing.
  log_step_subvolumes(mine.first, mine.first + std::min(failed.index, count - 1));
  return !failed.message || fail(failed.message);
}
