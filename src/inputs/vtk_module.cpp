#include "inputs/vtk_module.h"

#include <dlfcn.h>

#include "log/message.h"

namespace {

// The module, loaded once; nullptr after a failed load, which is reported
// once.
const VtkModule* loaded_module() {
  static const VtkModule* module = [] () -> const VtkModule* {
    // RTLD_NOW: a module that does not match the program fails here, with
    // the name of what is missing, not in the middle of a conversion.
    void* handle = ::dlopen(kVtkModuleFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      filter_log(kErrorFile, "can not load the VTK input module %s (%s).\n", kVtkModuleFile, ::dlerror());
      return nullptr;
    }
    using Entry = const VtkModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kVtkModuleEntry));
    if (!entry) {
      filter_log(kErrorFile, "the VTK input module %s has no entry %s.\n", kVtkModuleFile, kVtkModuleEntry);
      return nullptr;
    }
    return entry();
  }();
  return module;
}

}  // namespace

std::unique_ptr<InputReader> vtk_input_open_read(const FilterParam& param) {
  const VtkModule* module = loaded_module();
  return module ? module->open_read(param) : nullptr;
}
