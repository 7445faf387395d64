#pragma once
// A read-only view of a whole input file, for text readers that parse it in
// place: the file's pages are mapped from the page cache, so nothing is
// copied and no fresh memory is cleared for it. Where the file can not be
// mapped, its bytes are read into memory instead.
//
// A mapped file that another program cuts short while it is read can not be
// read further: the run then stops with a message naming the file in the
// error file and exit status 1 (it would otherwise die of a bus error).
#include <cstddef>
#include <string>

#include "binio/binary_reader.h"
#include "core/fresh_array.h"

class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // The whole of the open file `in`; false with the message in in.error()
  // (or "can not allocate memory(<name>)" in the error file) when its bytes
  // can be had neither way.
  bool open(BinaryReader& in, const char* name);

  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

 private:
  void release();

  const char* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;
  ScratchArray<char> copy_;
};
