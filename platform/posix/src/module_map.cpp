// Module lookups over the dynamic loader's list of mapped objects.
#include "module_map.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>

namespace zw::modules {
namespace {

// The start of the object's first loadable segment, page-aligned: the address the loader
// mapped the image at, the same value dladdr reports as dli_fbase.
HMODULE imageBase(const dl_phdr_info& info) {
  const auto pageMask = ~static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE) - 1);
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    if (info.dlpi_phdr[i].p_type == PT_LOAD) {
      return reinterpret_cast<HMODULE>((info.dlpi_addr + info.dlpi_phdr[i].p_vaddr) & pageMask);
    }
  }
  return nullptr;
}

int collect(dl_phdr_info* info, size_t, void* data) {
  auto& list = *static_cast<std::vector<MappedModule>*>(data);
  const HMODULE base = imageBase(*info);
  if (!base) return 0;
  // The program comes first with an empty name; the vDSO has a name but no file.
  std::filesystem::path file = list.empty() ? programFile() : std::filesystem::path(info->dlpi_name);
  list.push_back({base, std::move(file)});
  return 0;
}

}  // namespace

std::vector<MappedModule> mappedModules() {
  std::vector<MappedModule> list;
  dl_iterate_phdr(&collect, &list);
  return list;
}

std::optional<MappedModule> mappedModule(HMODULE base) {
  if (!base) return std::nullopt;
  for (auto& module : mappedModules()) {
    if (module.base == base) return module;
  }
  return std::nullopt;
}

HMODULE moduleContaining(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE moduleOfDlHandle(void* dlHandle) {
  link_map* map = nullptr;
  if (dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return moduleContaining(map->l_ld);
}

std::filesystem::path programFile() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace zw::modules
