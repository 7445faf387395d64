#pragma once
// The driver knows nothing of exceptions. One that VTK (or an allocation)
// throws ends at the input's entry in one line of the error file and the
// operation's failure result, not in an abort with an empty error file.
#include <exception>
#include <new>

#include "log/message.h"
#include "core/fresh_array.h"

// call(), or `failure` after the line of an exception it threw.
template <typename R, typename Call>
R vtk_caught(R failure, Call&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    report_allocation_failure("VTK data set");
  } catch (const std::exception& e) {
    filter_log(kErrorFile, "the VTK input stopped: %s.\n", e.what());
  } catch (...) {
    filter_log(kErrorFile, "the VTK input stopped on an unknown exception.\n");
  }
  return failure;
}
