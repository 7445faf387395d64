/*
 * Reads the sub-volume meshes of one step back from the output files beside an index and hands
 * them one by one to a visitor. open() must succeed first: it reads the index, derives the folder
 * and name prefix, and checks the counts the readers rely on. read_step then picks one of three
 * readers by the index's file type. Each compares file sizes with the index before it reads the
 * arrays, and fills the shared mesh_ anew for each sub-volume. A failure leaves its reason in
 * error_ and ends the step.
 */
#include "preview/result_mesh.h"

#include <vtkSmartPointer.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLUtilities.h>

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "binio/binary_reader.h"
#include "output/data_files.h"
#include "output/kvsml.h"
#include "state/element_types.h"

namespace {

std::string str(int64_t n) { return std::to_string(n); }

// Opens an output array whose size the index fixes: `bytes`, which `what`
// (the content) takes.
bool open_sized(BinaryReader& in, const std::string& path, int64_t bytes, const std::string& what,
                std::string& error) {
  // The size must match exactly, so a caller can go on to size its buffers from the index and read
  // them without further tests.
  if (!in.open(path)) {
    error = in.error();
    return false;
  }
  if (in.size() == bytes) return true;
  error = path + ": " + str(in.size()) + " bytes where " + what + " take " + str(bytes);
  return false;
}

// Mentions mixed element types because a file of those has another size than the one computed from
// a single node count per element, and so ends in this message.
std::string connections_what(int64_t nelem, int32_t type, int32_t per_element) {
  return "the connections of " + str(nelem) + " elements of type " + str(type) + " (" + str(per_element) +
         " nodes each; a set that mixes element types can not be read back)";
}

bool read_floats(BinaryReader& in, std::vector<float>& out, int64_t count, std::string& error) {
  // Resizes the vector to the count wanted, so a buffer used for the sub-volume before keeps none
  // of its extra values.
  out.resize(static_cast<size_t>(count));
  if (in.read_f32s(out.data(), out.size())) return true;
  error = in.error();
  return false;
}

// The connection entries of sub-volume j, each checked to name one of its nodes.
bool read_connections(BinaryReader& in, SubVolumeMesh& mesh, int64_t count, int64_t nnodes,
                      std::string& error) {
  mesh.connections.resize(static_cast<size_t>(count));
  if (!in.read_i32s(mesh.connections.data(), mesh.connections.size())) {
    error = in.error();
    return false;
  }
  for (size_t k = 0; k < mesh.connections.size(); ++k) {
    // Read as unsigned, a negative entry becomes a large number: -1 is 4294967295, above any
    // int32_t node count. One comparison thus catches both ends of the range. mesh.subvolume must
    // be set before the call, as the message names it.
    const int64_t entry = static_cast<uint32_t>(mesh.connections[k]);
    if (entry >= nnodes) {
      error = in.path() + ": connection entry " + str(static_cast<int64_t>(k)) + " of sub-volume " +
              str(mesh.subvolume) + " is " + str(entry) + ", outside its " + str(nnodes) + " nodes";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- descriptors

struct Descriptor {
  std::string cell_type;
  int64_t nnodes = 0, ncells = 0, veclen = 0;
  std::string value_file, coord_file, connect_file;  // beside the descriptor
};

// The element at the end of `names` below `root`, or nullptr.
vtkXMLDataElement* nested(vtkXMLDataElement* root, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A missing element ends the walk, and a null root is allowed. Lookups can therefore be
    // chained without a test after each one.
    if (!root) return nullptr;
    root = root->FindNestedElementWithName(name);
  }
  return root;
}

// Accepts a whole non-negative decimal number and nothing else: a missing attribute, "12 " and
// "-1" all give false.
bool parse_count(const char* text, int64_t& value) {
  if (!text) return false;
  const std::string_view s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value >= 0;
}

bool read_descriptor(const std::string& path, Descriptor& d, std::string& error) {
  constexpr int64_t kMaxDescriptorBytes = 1 << 16;  // 20 short lines and the array names
  BinaryReader in;
  if (!in.open(path)) {
    error = in.error();
    return false;
  }
  // The limit comes before the allocation, so a large data file under a descriptor's name is not
  // read into memory.
  if (in.size() > kMaxDescriptorBytes) {
    error = path + ": " + str(in.size()) + " bytes are no descriptor";
    return false;
  }
  std::string text(static_cast<size_t>(in.size()), '\0');
  if (!in.read_bytes(text.data(), text.size())) {
    error = in.error();
    return false;
  }
  // Take hands the parsed tree to the smart pointer, which frees it on every return. Text that is
  // no XML gives a null root, which nested() passes on.
  const auto root = vtkSmartPointer<vtkXMLDataElement>::Take(vtkXMLUtilities::ReadElementFromString(text.c_str()));
  vtkXMLDataElement* object = nested(root, {"Object", "UnstructuredVolumeObject"});
  vtkXMLDataElement* node = nested(object, {"Node"});
  vtkXMLDataElement* value = nested(node, {"Value"});
  vtkXMLDataElement* value_array = nested(value, {"DataArray"});
  vtkXMLDataElement* coord_array = nested(node, {"Coord", "DataArray"});
  vtkXMLDataElement* cell = nested(object, {"Cell"});
  vtkXMLDataElement* connect_array = nested(cell, {"Connection", "DataArray"});
  const char* cell_type = object ? object->GetAttribute("cell_type") : nullptr;
  const char* files[3] = {value_array ? value_array->GetAttribute("file") : nullptr,
                          coord_array ? coord_array->GetAttribute("file") : nullptr,
                          connect_array ? connect_array->GetAttribute("file") : nullptr};
  // The order matters. A file name in files[0] proves that value and node exist, and one in
  // files[2] proves that cell does, so the three counts further on can be read without null tests.
  if (!root || std::string_view(root->GetName() ? root->GetName() : "") != "KVSML" || !cell_type || !files[0] ||
      !files[1] || !files[2] || !parse_count(node->GetAttribute("nnodes"), d.nnodes) ||
      !parse_count(cell->GetAttribute("ncells"), d.ncells) || !parse_count(value->GetAttribute("veclen"), d.veclen)) {
    error = path + ": no descriptor of an unstructured volume (its counts or array names are missing)";
    return false;
  }
  // Keeps the slash: "out/a.kvsml" gives "out/". Without a slash, npos + 1 wraps to 0 and dir is
  // empty, which leaves the names relative to the working directory.
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  d.cell_type = cell_type;
  d.value_file = dir + files[0];
  d.coord_file = dir + files[1];
  d.connect_file = dir + files[2];
  return true;
}

// The prefix of the outputs named after the index, "" when its name is no index name.
std::string prefix_of(const std::string& name) {
  for (const std::string_view ending : {".pfi", ".pfi.part"}) {
    // Something must stand before the ending: "run.pfi" and "run.pfi.part" both give "run", while
    // ".pfi" alone gives "".
    if (name.size() > ending.size() && name.ends_with(ending)) return name.substr(0, name.size() - ending.size());
  }
  return "";
}

}  // namespace

bool ResultReader::fail(const std::string& why) {
  error_ = why;
  return false;
}

bool ResultReader::open(const std::string& index_path) {
  error_.clear();
  // From here on index_ is the new index, even if a check below fails; the reader can be used for
  // steps only after open() has returned true.
  if (!read_result_index(index_path, index_, error_)) return false;
  const size_t slash = index_path.find_last_of('/');
  // A bare file name gives ".", and "/run.pfi" gives "", to which a slash and the prefix are added
  // to make "/run".
  dir_ = slash == std::string::npos ? "." : index_path.substr(0, slash);
  prefix_ = prefix_of(slash == std::string::npos ? index_path : index_path.substr(slash + 1));
  if (prefix_.empty()) {
    return fail(index_path + ": an index is named PREFIX.pfi, after the outputs it describes");
  }
  return check_counts();
}

// Checks what the readers take for granted, so that they need no tests of their own for divisors,
// table indexes and vector sizes.
bool ResultReader::check_counts() {
  const ResultIndex& x = index_;
  if (x.file_type < 0 || x.file_type > 2) {
    return fail(x.path + ": the file type " + str(x.file_type) + " is none of 0, 1 and 2");
  }
  if (x.element_type < 0 || x.element_type >= kUcdTypeCount) {
    return fail(x.path + ": the element type " + str(x.element_type) + " is no element type");
  }
  // read_merged divides by out_num to find the run of each file; the other file types do not need
  // it.
  if (x.file_type == 1 && x.out_num <= 0) {
    return fail(x.path + ": file type 1 with " + str(x.out_num) + " merged files");
  }
  nodes_per_element_ = kUcdNodeCount[static_cast<size_t>(x.element_type)];
  for (size_t j = 0; j < x.nodes_per_subvolume.size(); ++j) {
    const int32_t nodes = x.nodes_per_subvolume[j], elems = x.elems_per_subvolume[j];
    // Elements without nodes are refused because the merged and whole-domain readers pass over the
    // arrays of a sub-volume that has no nodes.
    if (nodes < 0 || elems < 0 || (elems > 0 && nodes == 0)) {
      return fail(x.path + ": sub-volume " + str(static_cast<int64_t>(j)) + " has " + str(nodes) + " nodes and " +
                  str(elems) + " elements");
    }
  }
  return true;
}

// The names the writers gave the files.
OutputNames ResultReader::output_names() const { return {dir_, prefix_, index_.out_num}; }

bool ResultReader::read_step(int32_t step, const Visit& visit) {
  error_.clear();
  // Besides giving a clear message, this makes sure that the index has at least one step, and that
  // step - first_step is a valid offset into a merged file.
  if (step < index_.first_step || step > index_.last_step) {
    return fail(index_.path + ": step " + str(step) + " is outside its steps " + str(index_.first_step) + " to " +
                str(index_.last_step));
  }
  // The same for every sub-volume, so set once. The visitor gets a reference to mesh_, which the
  // next sub-volume overwrites, and must copy what it wants to keep. If it returns false, the read
  // ends with false and error_ stays empty.
  mesh_.element_type = index_.element_type;
  mesh_.nodes_per_element = nodes_per_element_;
  switch (index_.file_type) {
    case 0: return read_per_subvolume(step, visit);
    case 1: return read_merged(step, visit);
    // Only type 2 is left here, since check_counts refuses anything but 0, 1 and 2.
    default: return read_whole_domain(step, visit);
  }
}

// file_type 0: the step's descriptor of every sub-volume names its arrays.
bool ResultReader::read_per_subvolume(int32_t step, const Visit& visit) {
  const OutputNames names = output_names();
  const int32_t kinds = index_.kinds;
  for (int32_t j = 0; j < index_.nvolumes; ++j) {
    // File names count sub-volumes from 1, the index from 0.
    const std::string path = kvsml_file_name(names, step, j + 1, index_.nvolumes);
    Descriptor d;
    if (!read_descriptor(path, d, error_)) return false;
    const int64_t nnodes = index_.nodes_per_subvolume[j], nelem = index_.elems_per_subvolume[j];
    const char* word = kvsml_cell_type_word(index_.element_type);
    // Compared before any array is opened, so a descriptor of another conversion is named itself,
    // not the arrays it points to.
    if (d.nnodes != nnodes || d.ncells != nelem || d.cell_type != word) {
      return fail(path + ": " + str(d.nnodes) + " nodes and " + str(d.ncells) + " cells of type \"" + d.cell_type +
                  "\", where the index " + index_.path + " gives " + str(nnodes) + " nodes and " + str(nelem) +
                  " cells of type \"" + word + "\"");
    }
    // Every kind is written as a plane of its own (veclen K); a single
    // selected component as its values node after node (veclen 1).
    if (d.veclen != kinds && d.veclen != 1) {
      return fail(path + ": veclen " + str(d.veclen) + " where the index " + index_.path + " gives " + str(kinds) +
                  " value kinds");
    }
    // Set before read_connections, whose message names the sub-volume.
    mesh_.subvolume = j;
    BinaryReader coords, connect, values;
    if (!open_sized(coords, d.coord_file, 12 * nnodes, "the coordinates of " + str(nnodes) + " nodes", error_) ||
        !read_floats(coords, mesh_.coords, 3 * nnodes, error_) ||
        !open_sized(connect, d.connect_file, 4 * nelem * nodes_per_element_,
                    connections_what(nelem, index_.element_type, nodes_per_element_), error_) ||
        !read_connections(connect, mesh_, nelem * nodes_per_element_, nnodes, error_) || !values.open(d.value_file)) {
      // The other calls in the chain fill error_ themselves; it is empty only when opening the
      // value file failed.
      if (error_.empty()) error_ = values.error();
      return false;
    }
    mesh_.layout = {kinds, 1};
    if (d.veclen != kinds && nnodes > 0) {
      // A descriptor with veclen 1 does not say how many numbers the component has per node, so
      // the file size tells: 480 bytes for 40 nodes are 480 / 160 = 3. Without nodes there is
      // nothing to divide by, and the layout stays one plane per kind.
      const int64_t per_node = values.size() / (4 * nnodes);
      if (per_node < 1 || values.size() != 4 * per_node * nnodes) {
        return fail(d.value_file + ": " + str(values.size()) + " bytes where a component of " + str(nnodes) +
                    " nodes takes a multiple of " + str(4 * nnodes));
      }
      mesh_.layout = {1, static_cast<int32_t>(per_node)};
    }
    // With one plane per kind, 2 kinds of 40 nodes make 80 floats and 320 bytes. Without nodes the
    // count is 0, so the value file must be empty.
    const int64_t count = int64_t{mesh_.layout.arrays} * mesh_.layout.components * nnodes;
    if (values.size() != 4 * count) {
      return fail(d.value_file + ": " + str(values.size()) + " bytes where the values of " + str(kinds) +
                  " kinds of " + str(nnodes) + " nodes take " + str(4 * count));
    }
    if (!read_floats(values, mesh_.values, count, error_) || !visit(mesh_)) return false;
  }
  return true;
}

// file_type 1: merged file f holds a run of sub-volumes: their first and
// last index, the connections and coordinates of each one with nodes, then
// step after step the values of each one with nodes.
bool ResultReader::read_merged(int32_t step, const Visit& visit) {
  const OutputNames names = output_names();
  const int32_t files = index_.out_num, nvolumes = index_.nvolumes;
  int32_t first = 0;
  for (int32_t f = 0; f < files; ++f) {
    // The sub-volumes are dealt round-robin, then each file takes a run of
    // as many as it was dealt.
    const int32_t count = nvolumes / files + (f < nvolumes % files ? 1 : 0);
    // With 7 sub-volumes in 3 files the counts are 3, 2 and 2, and the runs 0 to 2, 3 to 4 and 5
    // to 6. With more files than sub-volumes a count can be 0; last is then first - 1, and the
    // file must say the same.
    const int32_t last = first + count - 1;
    // The 8 bytes are the two integers at the head of the file, the first and last sub-volume.
    int64_t geometry_bytes = 8, file_nodes = 0, file_elems = 0;
    for (int32_t j = first; j <= last; ++j) {
      const int64_t nnodes = index_.nodes_per_subvolume[j];
      if (nnodes == 0) continue;
      geometry_bytes += 12 * nnodes + 4 * int64_t{index_.elems_per_subvolume[j]} * nodes_per_element_;
      file_nodes += nnodes;
      file_elems += index_.elems_per_subvolume[j];
    }
    const std::string path = merged_file_name(names, f + 1);
    BinaryReader in;
    if (!in.open(path)) return fail(in.error());
    int32_t range[2];
    if (!in.read_i32s(range, 2)) return fail(in.error());
    if (range[0] != first || range[1] != last) {
      return fail(path + ": holds sub-volumes " + str(range[0]) + " to " + str(range[1]) + " where the index " +
                  index_.path + " deals it " + str(first) + " to " + str(last));
    }
    const int64_t step_unit = 4 * file_nodes * index_.steps();  // one value per node and step
    const int64_t tail = in.size() - geometry_bytes;
    // The values per node follow from what is left after the geometry. With 10 nodes and 2 steps
    // the unit is 80 bytes, so a tail of 240 means 3 values per node. The step count is at least 1
    // here, so the unit is 0 only for a file without nodes.
    const int64_t per_node = step_unit > 0 && tail > 0 ? tail / step_unit : 0;
    // A file with nodes but no values yet is refused as well, since its per_node is 0. A file
    // without nodes must end right after the geometry.
    if (tail < 0 || (step_unit == 0 && tail != 0) || (step_unit > 0 && (per_node < 1 || tail != per_node * step_unit))) {
      return fail(path + ": " + str(in.size()) + " bytes where the geometry of its " + str(file_nodes) + " nodes and " +
                  connections_what(file_elems, index_.element_type, nodes_per_element_) + " take " +
                  str(geometry_bytes) + ", and their values of " + str(index_.steps()) + " steps a multiple of " +
                  str(step_unit));
    }
    // K values per node are the planes of every kind; fewer or more, one
    // selected component node after node.
    mesh_.layout = per_node == index_.kinds || step_unit == 0 ? ValueLayout{index_.kinds, 1}
                                                              : ValueLayout{1, static_cast<int32_t>(per_node)};
    int64_t geometry_at = 8;
    // Each step holds the values of all nodes of the file. With 10 nodes and 3 values per node,
    // the third step starts 2 * 120 = 240 bytes after the geometry.
    int64_t values_at = geometry_bytes + 4 * per_node * file_nodes * (step - index_.first_step);
    for (int32_t j = first; j <= last; ++j) {
      const int64_t nnodes = index_.nodes_per_subvolume[j];
      const int64_t entries = nnodes > 0 ? int64_t{index_.elems_per_subvolume[j]} * nodes_per_element_ : 0;
      mesh_.subvolume = j;
      // Geometry and values lie in different parts of the file, so two positions are kept and
      // sought in turn. Within the geometry the connections come before the coordinates.
      if (!in.seek(geometry_at) || !read_connections(in, mesh_, entries, nnodes, error_) ||
          !read_floats(in, mesh_.coords, 3 * nnodes, error_) || !in.seek(values_at) ||
          !read_floats(in, mesh_.values, per_node * nnodes, error_)) {
        // A failed seek leaves error_ empty, so the reason is taken from the reader here.
        if (error_.empty()) error_ = in.error();
        return false;
      }
      // Sub-volumes without nodes are visited too, with empty arrays, so the visitor sees every
      // index once and in order.
      if (!visit(mesh_)) return false;
      geometry_at += 4 * entries + 12 * nnodes;
      values_at += 4 * per_node * nnodes;
    }
    // After an empty run, last is first - 1, so first stays where it was.
    first = last + 1;
  }
  return true;
}

// file_type 2: one coordinate and one connection file for the domain, and a
// value file per step, each holding the sub-volumes with nodes in order.
bool ResultReader::read_whole_domain(int32_t step, const Visit& visit) {
  int64_t total_nodes = 0, total_elems = 0;
  for (int32_t j = 0; j < index_.nvolumes; ++j) {
    if (index_.nodes_per_subvolume[j] == 0) continue;
    total_nodes += index_.nodes_per_subvolume[j];
    total_elems += index_.elems_per_subvolume[j];
  }
  char step_name[32];
  // Step 12 gives "_00012_value.dat". The width is a minimum, so longer step numbers keep all
  // their digits, and the buffer holds any int32_t.
  std::snprintf(step_name, sizeof step_name, "_%05d_value.dat", step);
  const std::string base = dir_ + "/" + prefix_;
  BinaryReader coords, connect, values;
  // All three sizes are checked against the totals before the first sub-volume is visited, so a
  // missing or wrongly sized file is found before the visitor has seen anything.
  if (!open_sized(coords, base + "_coord.dat", 12 * total_nodes, "the coordinates of " + str(total_nodes) + " nodes",
                  error_) ||
      !open_sized(connect, base + "_connect.dat", 4 * total_elems * nodes_per_element_,
                  connections_what(total_elems, index_.element_type, nodes_per_element_), error_) ||
      !open_sized(values, base + step_name, 4 * total_nodes * index_.kinds,
                  "the values of " + str(index_.kinds) + " kinds of " + str(total_nodes) + " nodes", error_)) {
    return false;
  }
  // This file type gives no choice of layout: the value file must hold one plane for every kind.
  mesh_.layout = {index_.kinds, 1};
  for (int32_t j = 0; j < index_.nvolumes; ++j) {
    const int64_t nnodes = index_.nodes_per_subvolume[j];
    const int64_t entries = nnodes > 0 ? int64_t{index_.elems_per_subvolume[j]} * nodes_per_element_ : 0;
    mesh_.subvolume = j;
    // Each file is read straight through, without seeks. It works because the sub-volumes lie in
    // index order and one without nodes takes nothing from any of the three; leaving out a read
    // would shift all the sub-volumes after it.
    if (!read_floats(coords, mesh_.coords, 3 * nnodes, error_) ||
        !read_connections(connect, mesh_, entries, nnodes, error_) ||
        !read_floats(values, mesh_.values, int64_t{index_.kinds} * nnodes, error_) || !visit(mesh_)) {
      return false;
    }
  }
  return true;
}
