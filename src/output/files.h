#pragma once
// Pieces shared by the output writers: printf-style file names, and opening
// and closing output files with the messages every writer reports the same
// way ("can not open %s.\n" for the open, the writer's own line for a failed
// write or close).
#include <cstdint>
#include <string>
#include <vector>

#include "binio/binary_writer.h"

// The text of a printf format; only for the fixed name formats of the writers.
std::string output_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens `path`; on failure logs "can not open <path>.\n" and returns false.
bool open_output(BinaryWriter& file, const std::string& path,
                 BinaryWriter::Mode mode = BinaryWriter::Mode::Create);

// Logs the writer's failure (naming its file) when it has one; returns false then.
bool check_output(const BinaryWriter& file);

// Closes the file; a failed write or close is logged. 0 or 255.
int close_output(BinaryWriter& file);

// What the output files of the process hold, for the summary of a run:
// every file created through open_output, with the bytes close_output finds
// written into it (appended ones included); a file removed through
// remove_output no longer counts.
struct WrittenFiles {
  int64_t files = 0;
  int64_t bytes = 0;
};
WrittenFiles written_files();

// Removes a temporary output file; false when it was not there.
bool remove_output(const std::string& path);

// Logs "<context>: <why>.\n" (context names the file or the operation); 255.
int output_failure(const std::string& context, const std::string& why);

