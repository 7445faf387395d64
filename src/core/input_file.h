#pragma once
// Opening of input files for reading, shared by every reader (binary and
// text): only a regular file is opened. A FIFO would block the open for ever,
// a folder reads as an empty file and a device as endless data, so they are
// refused before anything is read; the check and the open are one step (the
// file is opened without blocking and examined through its descriptor), so
// nothing can be swapped in between.
#include <cstdio>
#include <string>

struct InputFile {
  std::FILE* fp = nullptr;  // open for reading on success; the caller closes it
  bool not_regular = false; // the path names something other than a regular file
  std::string why;          // on failure: the system's reason, or what the path is
};

// Opens `path` with the stdio `mode` ("rb" or "r").
InputFile open_input_file(const std::string& path, const char* mode = "rb");

// The message of a failed open_input_file: "can not open <path> (<why>)".
std::string input_open_error(const std::string& path, const InputFile& file);

// For readers that hand a file name to a library which opens it itself: ""
// when `path` names a regular file, else the same message as above.
std::string check_input_file(const std::string& path);
