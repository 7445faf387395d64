#include "inputs/vtk/child_read.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDataObjectTypes.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkCellData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
// vtkSMPTools.h of VTK 9.1 does not compile as C++20; its backend switch
// is this one.
#include <SMP/Common/vtkSMPToolsAPI.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "core/parallel_policy.h"

namespace {

// ---------------------------------------------------------------- what the child hands back

// The child describes its data set in a memory file: a Header, then an
// ArrayEntry and the name of every array; the values stay in the child,
// which waits until the program has copied them out of its memory.

// Where an array of the data set belongs. Cell arrays carry `which`: 0 for
// the cells of an unstructured grid; 0 to 3 for the vertices, lines,
// polygons and strips of polygonal data.
enum Role : int32_t {
  kPointData,
  kCellData,
  kPoints,
  kCoordinates,  // which: the axis of a rectilinear grid
  kCellTypes,
  kOffsets,
  kConnectivity,
};

struct ArrayEntry {
  int32_t role = 0;
  int32_t which = 0;
  int32_t data_type = -1;  // -1: an array of no numbers: only its name comes back
  int32_t components = 1;
  int64_t values = 0;
  uint64_t address = 0;  // of its values in the child
  int64_t bytes = 0;
  int32_t named = 0;
  uint32_t name_bytes = 0;  // the name follows the entry
};

constexpr uint64_t kMagic = 0x51564b5452454144ull;

struct Header {
  uint64_t magic = kMagic;
  int32_t object_type = -1;
  int32_t extent[6] = {0, -1, 0, -1, 0, -1};
  double origin[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint32_t arrays = 0;
  uint32_t why_bytes = 0;  // a failed read's reason follows the header
};

// Exit statuses of a child that read no data set; its reason is in the
// memory file.
constexpr int kChildRefused = 1;
constexpr int kChildFailed = 2;

bool write_all(int fd, const void* data, size_t bytes, int64_t at) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd, p, bytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------- the child's side

// Describes the arrays of a data set in the memory file: where each lies in
// the child, for the program to copy it from there.
class HandBack {
 public:
  explicit HandBack(int fd) : fd_(fd) {}

  bool write(vtkDataSet* data) {
    header_.object_type = data->GetDataObjectType();
    describe(data);
    header_.arrays = static_cast<uint32_t>(entries_.size());
    std::string table(reinterpret_cast<const char*>(&header_), sizeof header_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      table.append(reinterpret_cast<const char*>(&entries_[i]), sizeof(ArrayEntry));
      table.append(names_[i]);
    }
    return write_all(fd_, table.data(), table.size(), 0);
  }

 private:
  void add(Role role, int which, vtkAbstractArray* array) {
    if (!array) return;
    ArrayEntry entry;
    entry.role = role;
    entry.which = which;
    entry.components = array->GetNumberOfComponents();
    const char* name = array->GetName();
    entry.named = name != nullptr;
    names_.emplace_back(name ? name : "");
    entry.name_bytes = static_cast<uint32_t>(names_.back().size());
    if (vtkDataArray::SafeDownCast(array)) {
      entry.data_type = array->GetDataType();
      entry.values = array->GetNumberOfValues();
      entry.bytes = entry.data_type == VTK_BIT ? (entry.values + 7) / 8
                                               : entry.values * array->GetDataTypeSize();
      entry.address = reinterpret_cast<uint64_t>(array->GetVoidPointer(0));
    }
    entries_.push_back(entry);
  }

  void add_cells(int which, vtkCellArray* cells) {
    if (!cells) return;
    add(kOffsets, which, cells->GetOffsetsArray());
    add(kConnectivity, which, cells->GetConnectivityArray());
  }

  void describe(vtkDataSet* data) {
    for (int i = 0; i < data->GetPointData()->GetNumberOfArrays(); ++i) {
      add(kPointData, i, data->GetPointData()->GetAbstractArray(i));
    }
    for (int i = 0; i < data->GetCellData()->GetNumberOfArrays(); ++i) {
      add(kCellData, i, data->GetCellData()->GetAbstractArray(i));
    }
    if (auto* image = vtkImageData::SafeDownCast(data)) {
      image->GetExtent(header_.extent);
      image->GetOrigin(header_.origin);
      image->GetSpacing(header_.spacing);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) header_.direction[3 * r + c] = image->GetDirectionMatrix()->GetElement(r, c);
    } else if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) {
      rect->GetExtent(header_.extent);
      add(kCoordinates, 0, rect->GetXCoordinates());
      add(kCoordinates, 1, rect->GetYCoordinates());
      add(kCoordinates, 2, rect->GetZCoordinates());
    } else if (auto* points = vtkPointSet::SafeDownCast(data)) {
      if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) grid->GetExtent(header_.extent);
      if (points->GetPoints()) add(kPoints, 0, points->GetPoints()->GetData());
      if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) {
        add(kCellTypes, 0, grid->GetCellTypesArray());
        add_cells(0, grid->GetCells());
      } else if (auto* poly = vtkPolyData::SafeDownCast(data)) {
        add_cells(0, poly->GetVerts());
        add_cells(1, poly->GetLines());
        add_cells(2, poly->GetPolys());
        add_cells(3, poly->GetStrips());
      }
    }
  }

  int fd_;
  Header header_;
  std::vector<ArrayEntry> entries_;
  std::vector<std::string> names_;
};

// The child's end: with a data set, its description, then a wait until the
// program has copied the arrays (it closes its end of `copied`); without,
// the reason.
[[noreturn]] void end_child(int fd, int ready, int copied, VtkRead result) {
  if (result.outcome == VtkRead::Outcome::Read && result.data) {
    if (HandBack(fd).write(result.data)) {
      char byte = 1;
      if (::write(ready, &byte, 1) == 1) {
        while (::read(copied, &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
      }
    }
    result = {VtkRead::Outcome::Failed, nullptr, std::string("can not hand back its data set (") + std::strerror(errno) + ")"};
  }
  Header header;
  header.why_bytes = static_cast<uint32_t>(result.why.size());
  const bool told = ::ftruncate(fd, 0) == 0 && write_all(fd, &header, sizeof header, 0) &&
                    write_all(fd, result.why.data(), result.why.size(), sizeof header);
  _exit(!told ? kChildFailed + 1 : result.outcome == VtkRead::Outcome::Refused ? kChildRefused : kChildFailed);
}

// The read with every exception it throws caught: a failed read.
VtkRead caught_read(const std::function<VtkRead()>& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    return {VtkRead::Outcome::Failed, nullptr, e.what()};
  } catch (...) {
    return {VtkRead::Outcome::Failed, nullptr, "an unknown exception"};
  }
}

// ---------------------------------------------------------------- the program's side

// The bytes of `values` values of the type of `array`, or -1 when they are
// negative or more than 64 bits count.
int64_t value_bytes(vtkAbstractArray* array, int64_t values) {
  if (values < 0) return -1;
  if (array->GetDataType() == VTK_BIT) return values / 8 + (values % 8 != 0);
  const int64_t size = array->GetDataTypeSize();
  return size > 0 && values <= std::numeric_limits<int64_t>::max() / size ? values * size : -1;
}

// An array of an entry, allocated for its values (copied in afterwards);
// nullptr when the entry does not hold together. The bytes copied are the
// array's own, not a length the child gave: a child whose reader went
// astray can not make the copy write past the array.
vtkSmartPointer<vtkAbstractArray> new_array(const ArrayEntry& entry, const std::string& name) {
  vtkSmartPointer<vtkAbstractArray> array;
  if (entry.data_type < 0) {
    array = vtkSmartPointer<vtkStringArray>::New();
  } else if (entry.role == kOffsets || entry.role == kConnectivity) {
    // The storage classes of vtkCellArray, not the generic ones of the type.
    if (entry.data_type == VTK_TYPE_INT64) {
      array = vtkSmartPointer<vtkTypeInt64Array>::New();
    } else {
      array = vtkSmartPointer<vtkTypeInt32Array>::New();
    }
  } else {
    array = vtkSmartPointer<vtkAbstractArray>::Take(vtkAbstractArray::CreateArray(entry.data_type));
  }
  if (!array || (entry.data_type >= 0 && array->GetDataType() != entry.data_type) || entry.components < 1) {
    return nullptr;
  }
  if (entry.data_type >= 0 && value_bytes(array, entry.values) != entry.bytes) return nullptr;
  if (entry.named) array->SetName(name.c_str());
  array->SetNumberOfComponents(entry.components);
  if (entry.data_type >= 0 && !array->SetNumberOfValues(entry.values)) return nullptr;
  return array;
}

// Copies `bytes` from `address` in process `child` to `to`: 0, or the
// error of the copy.
int copy_range(pid_t child, uint64_t address, char* to, int64_t bytes) {
  while (bytes > 0) {
    iovec local{to, static_cast<size_t>(bytes)};
    iovec remote{reinterpret_cast<void*>(address), static_cast<size_t>(bytes)};
    const ssize_t n = ::process_vm_readv(child, &local, 1, &remote, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    to += n;
    address += static_cast<uint64_t>(n);
    bytes -= n;
  }
  return 0;
}

// One array's values: where they lie in the child and where they go here.
struct Transfer {
  uint64_t from;
  char* to;
  int64_t bytes;
};

// Faults in the whole pages of [data, data + bytes) for writing, in one
// call; a kernel that can not leaves them to the copy.
void fault_in(char* data, int64_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(bytes)) / page * page;
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Copies the values of every array out of `child`: 0, or the error of a
// copy. Most of its cost is faulting in this process's fresh pages, which
// one thread does at a fraction of the memory's speed; so the pieces of all
// arrays go to the whole team in one loop (an array at a time left the
// small ones to a few threads), and every piece is faulted in by one call
// before the copy (fewer faults than the copy's own). The arrays keep small
// pages, as VTK's own do: huge pages taken here made the conversion after
// the read slower by more than they saved (bench/README.md).
int copy_out(pid_t child, const std::vector<Transfer>& transfers) {
  constexpr int64_t kPiece = int64_t{2} << 20;
  std::vector<Transfer> pieces;
  for (const Transfer& t : transfers) {
    for (int64_t at = 0; at < t.bytes; at += kPiece) {
      pieces.push_back({t.from + static_cast<uint64_t>(at), t.to + at, std::min(kPiece, t.bytes - at)});
    }
  }
  std::atomic<int> error{0};
  parallel_for(static_cast<int64_t>(pieces.size()), [&](int64_t i) {
    const Transfer& piece = pieces[static_cast<size_t>(i)];
    fault_in(piece.to, piece.bytes);
    if (const int e = copy_range(child, piece.from, piece.to, piece.bytes); e != 0) error = e;
  }, 1);
  return error;
}

vtkSmartPointer<vtkCellArray> cell_array(vtkAbstractArray* offsets, vtkAbstractArray* connectivity) {
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (auto* o = vtkTypeInt64Array::SafeDownCast(offsets)) {
    if (auto* c = vtkTypeInt64Array::SafeDownCast(connectivity)) cells->SetData(o, c);
  } else if (auto* o32 = vtkTypeInt32Array::SafeDownCast(offsets)) {
    if (auto* c32 = vtkTypeInt32Array::SafeDownCast(connectivity)) cells->SetData(o32, c32);
  }
  return cells;
}

// An array the child described, made here.
struct TakenArray {
  ArrayEntry entry;
  vtkSmartPointer<vtkAbstractArray> array;
};

// The data set of the header, still without arrays; nullptr when the
// header is none.
vtkSmartPointer<vtkDataSet> empty_data_set(const std::string& table, Header& header) {
  if (table.size() < sizeof(Header)) return nullptr;
  std::memcpy(&header, table.data(), sizeof header);
  if (header.magic != kMagic) return nullptr;
  auto data = vtkSmartPointer<vtkDataSet>::Take(
      vtkDataSet::SafeDownCast(vtkDataObjectTypes::NewDataObject(header.object_type)));
  if (auto* image = vtkImageData::SafeDownCast(data)) {
    image->SetExtent(header.extent);
    image->SetOrigin(header.origin);
    image->SetSpacing(header.spacing);
    image->SetDirectionMatrix(header.direction);
  } else if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) {
    rect->SetExtent(header.extent);
  } else if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) {
    grid->SetExtent(header.extent);
  }
  return data;
}

// The arrays the table lists after its header, allocated for their values;
// false when an entry does not hold together.
bool table_arrays(const std::string& table, const Header& header, std::vector<TakenArray>& arrays) {
  size_t at = sizeof(Header);
  for (uint32_t i = 0; i < header.arrays; ++i) {
    TakenArray taken;
    if (at + sizeof taken.entry > table.size()) return false;
    std::memcpy(&taken.entry, table.data() + at, sizeof taken.entry);
    at += sizeof taken.entry;
    if (at + taken.entry.name_bytes > table.size()) return false;
    const std::string name = table.substr(at, taken.entry.name_bytes);
    at += taken.entry.name_bytes;
    taken.array = new_array(taken.entry, name);
    if (!taken.array) return false;
    arrays.push_back(std::move(taken));
  }
  return true;
}

// The arrays, their values in, put where the child had them; false when one
// belongs nowhere.
bool attach(vtkDataSet* data, const std::vector<TakenArray>& arrays) {
  vtkSmartPointer<vtkAbstractArray> cells[4][2];  // offsets, connectivity by `which`
  vtkSmartPointer<vtkAbstractArray> types;
  for (const auto& [entry, array] : arrays) {
    auto* values = vtkDataArray::SafeDownCast(array);
    switch (entry.role) {
      case kPointData: data->GetPointData()->AddArray(array); break;
      case kCellData: data->GetCellData()->AddArray(array); break;
      case kPoints:
        if (auto* set = vtkPointSet::SafeDownCast(data); set && values) {
          vtkNew<vtkPoints> points;
          points->SetData(values);
          set->SetPoints(points);
        }
        break;
      case kCoordinates:
        if (auto* rect = vtkRectilinearGrid::SafeDownCast(data); rect && values) {
          if (entry.which == 0) rect->SetXCoordinates(values);
          if (entry.which == 1) rect->SetYCoordinates(values);
          if (entry.which == 2) rect->SetZCoordinates(values);
        }
        break;
      case kCellTypes: types = array; break;
      case kOffsets:
      case kConnectivity:
        if (entry.which < 0 || entry.which > 3) return false;
        cells[entry.which][entry.role == kOffsets ? 0 : 1] = array;
        break;
      default: return false;
    }
  }
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data); grid && cells[0][0]) {
    // Without the polyhedron faces: the cells are as the child held them,
    // not a face stream to be decoded again.
    vtkSmartPointer<vtkUnsignedCharArray> cell_types = vtkUnsignedCharArray::SafeDownCast(types);
    if (!cell_types) cell_types = vtkSmartPointer<vtkUnsignedCharArray>::New();
    grid->SetCells(cell_types, cell_array(cells[0][0], cells[0][1]), nullptr, nullptr);
  } else if (auto* poly = vtkPolyData::SafeDownCast(data)) {
    if (cells[0][0]) poly->SetVerts(cell_array(cells[0][0], cells[0][1]));
    if (cells[1][0]) poly->SetLines(cell_array(cells[1][0], cells[1][1]));
    if (cells[2][0]) poly->SetPolys(cell_array(cells[2][0], cells[2][1]));
    if (cells[3][0]) poly->SetStrips(cell_array(cells[3][0], cells[3][1]));
  }
  return true;
}

// The data set the child described, its arrays copied from the child; why
// not in `why`.
vtkSmartPointer<vtkDataSet> rebuild(const std::string& table, pid_t child, std::string& why, int& copy_error) {
  why = "its reader handed back a data set that does not hold together";
  Header header;
  vtkSmartPointer<vtkDataSet> data = empty_data_set(table, header);
  std::vector<TakenArray> arrays;
  if (!data || !table_arrays(table, header, arrays)) return nullptr;
  std::vector<Transfer> transfers;
  for (const auto& [entry, array] : arrays) {
    if (entry.bytes > 0) transfers.push_back({entry.address, static_cast<char*>(array->GetVoidPointer(0)), entry.bytes});
  }
  if ((copy_error = copy_out(child, transfers)) != 0) {
    why = std::string("can not copy its data set (") + std::strerror(copy_error) + ")";
    return nullptr;
  }
  if (!attach(data, arrays)) return nullptr;
  why.clear();
  return data;
}

// The contents of the memory file.
std::string file_contents(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

// The reason a child that read nothing left.
std::string reason(const std::string& contents) {
  if (contents.size() < sizeof(Header)) return "its reader gave no reason";
  Header header;
  std::memcpy(&header, contents.data(), sizeof header);
  return contents.substr(sizeof header, header.why_bytes);
}

// The child of a read that handed back its data set, still to be waited for
// (at the next read, or when the program ends).
pid_t g_unreaped = 0;

void wait_for(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      return;
    }
  }
}

void reap_child() {
  if (g_unreaped <= 0) return;
  int status = 0;
  wait_for(g_unreaped, status);
  g_unreaped = 0;
}

std::string ending_of(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "its reader stopped on signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  }
  return "its reader ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

// The descriptors between the program and one child.
struct Channel {
  int file = -1;              // the memory file
  int ready[2] = {-1, -1};    // a byte from the child: its description is in the file
  int copied[2] = {-1, -1};   // closed by the program once it has copied the arrays

  bool open() {
    file = ::memfd_create("quor-vtk-read", MFD_CLOEXEC);
    return file >= 0 && ::pipe2(ready, O_CLOEXEC) == 0 && ::pipe2(copied, O_CLOEXEC) == 0;
  }
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Channel() {
    for (int* fd : {&file, &ready[0], &ready[1], &copied[0], &copied[1]}) close_end(*fd);
  }
};

// The data set a child described, copied out of it; the child then ends by
// itself and is waited for at the next read.
VtkRead take_over(Channel& channel, pid_t child, const std::function<VtkRead()>& read) {
  VtkRead result;
  int copy_error = 0;
  try {
    result.data = rebuild(file_contents(channel.file), child, result.why, copy_error);
  } catch (const std::exception& e) {
    result.why = std::string("can not take over its data set (") + e.what() + ")";
  }
  result.outcome = result.data ? VtkRead::Outcome::Read : VtkRead::Outcome::Failed;
  Channel::close_end(channel.copied[1]);
  g_unreaped = child;
  static const bool reaped_at_exit = std::atexit(reap_child) == 0;
  (void)reaped_at_exit;
  // A system that lets no process read another's memory: the child has read
  // the file without harm, so this process reads it too.
  if (copy_error == EPERM || copy_error == ENOSYS) return caught_read(read);
  return result;
}

// What a child that handed back no data set left: its reason, or how it ended.
VtkRead failed_child(Channel& channel, pid_t child) {
  Channel::close_end(channel.copied[1]);
  int status = 0;
  wait_for(child, status);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == kChildRefused || WEXITSTATUS(status) == kChildFailed)) {
    return {WEXITSTATUS(status) == kChildRefused ? VtkRead::Outcome::Refused : VtkRead::Outcome::Failed, nullptr,
            reason(file_contents(channel.file))};
  }
  return {VtkRead::Outcome::Failed, nullptr, ending_of(status)};
}

// A fault in the child's reader ends the child by its signal, which the
// program reports: no handler of the program's (or of a sanitizer's) may
// turn it into an exit status or a report of its own.
void die_of_faults() {
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(fault, &plain, nullptr);
  }
}

}  // namespace

VtkRead vtk_read_in_child(const std::function<VtkRead()>& read) {
#ifdef QUOR_VTK_READS_IN_PROCESS
  // The fuzz targets' build: what VTK does with a file is seen where it
  // happens.
  return caught_read(read);
#endif
  reap_child();
  Channel channel;
  if (!channel.open()) return caught_read(read);
  const pid_t child = ::fork();
  if (child == 0) {
    // Else the wait for the program's close would never end.
    Channel::close_end(channel.ready[0]);
    Channel::close_end(channel.copied[1]);
    // The program's thread pools did not come along: VTK's own must not wait
    // for them.
    vtk::detail::smp::vtkSMPToolsAPI::GetInstance().SetBackend("Sequential");
    die_of_faults();
    end_child(channel.file, channel.ready[1], channel.copied[0], caught_read(read));
  }
  Channel::close_end(channel.ready[1]);
  Channel::close_end(channel.copied[0]);
  if (child < 0) return caught_read(read);
  char byte = 0;
  ssize_t got = 0;
  while ((got = ::read(channel.ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1 ? take_over(channel, child, read) : failed_child(channel, child);
}
