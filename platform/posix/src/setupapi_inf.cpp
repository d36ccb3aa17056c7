// SetupAPI's INF files, file queues and the system's INF store on the simulated machine.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "device_registry.h"
#include "device_tree.h"
#include "inf_file.h"
#include "platform/win32.h"
#include "text.h"
#include "zwsim/machine.h"

namespace {

namespace fs = std::filesystem;

struct OpenInf {
  std::string path;  // Windows path of the file
  zw::inf::InfFile file;
};

struct QueuedCopy {
  std::string source;  // Windows paths
  std::string target;
  UINT flags;
};

struct FileQueue {
  std::vector<QueuedCopy> copies;
};

struct DefaultCallbackContext {
  HWND owner;
};

// Handles of one kind: keys into a table, so a closed or made-up one is refused.
template <typename T>
class HandleTable {
 public:
  PVOID insert(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    next_ += 8;
    const auto handle = reinterpret_cast<PVOID>(next_);
    objects_.emplace(handle, std::move(object));
    return handle;
  }
  std::shared_ptr<T> find(PVOID handle) {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found != objects_.end()) return found->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  bool erase(PVOID handle) {
    std::lock_guard lock(mutex_);
    if (objects_.erase(handle)) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }

 private:
  std::mutex mutex_;
  std::map<PVOID, std::shared_ptr<T>> objects_;
  std::uintptr_t next_;

 public:
  explicit HandleTable(std::uintptr_t base) : next_(base) {}
};

HandleTable<OpenInf>& infs() {
  static HandleTable<OpenInf> table(0x1f000000);
  return table;
}

HandleTable<FileQueue>& queues() {
  static HandleTable<FileQueue> table(0x0f000000);
  return table;
}

bool hasFolder(std::string_view path) {
  return path.find_first_of("\\/:") != std::string_view::npos;
}

std::string folderOf(const std::string& windowsPath) {
  const std::size_t separator = windowsPath.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : windowsPath.substr(0, separator);
}

std::string systemDirectory() {
  char directory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(directory, sizeof(directory));
  return std::string(directory, length < sizeof(directory) ? length : 0);
}

std::string windowsDirectory() {
  char directory[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(directory, sizeof(directory));
  return std::string(directory, length < sizeof(directory) ? length : 0);
}

// The folder of a [DestinationDirs] entry: a DIRID and an optional subfolder; empty when unknown.
std::string destinationFolder(const std::vector<std::string>& entry) {
  if (entry.empty()) return {};
  std::string folder;
  switch (std::strtoul(entry[0].c_str(), nullptr, 10)) {
    case 10:
      folder = windowsDirectory();
      break;
    case 11:
      folder = systemDirectory();
      break;
    case 12:
      folder = systemDirectory() + "\\drivers";
      break;
    case 17:
      folder = zw::device_tree::infFolder();
      break;
    default:
      return {};
  }
  if (entry.size() > 1 && !entry[1].empty()) folder += "\\" + entry[1];
  return folder;
}

// Where the INF's source media keeps a file: the root, the disk's path and the file's subfolder.
std::string sourceOf(const zw::inf::InfFile& inf, const std::string& root, const std::string& name) {
  std::string path = root;
  const auto disk = inf.value("SourceDisksFiles", name);
  if (!disk.empty()) {
    const auto media = inf.value("SourceDisksNames", disk[0]);
    if (media.size() > 3 && !media[3].empty()) path += "\\" + media[3];
    if (disk.size() > 1 && !disk[1].empty()) path += "\\" + disk[1];
  }
  return path + "\\" + name;
}

// Copies a file as CopyFile does: content and last write time; the target's folders are created.
DWORD copyFile(const std::string& source, const std::string& target, UINT flags) {
  const fs::path from = zw::machine::hostPath(source);
  const fs::path to = zw::machine::hostPath(target);
  std::error_code error;
  if (from.empty() || !fs::is_regular_file(from, error)) return ERROR_FILE_NOT_FOUND;
  if (to.empty()) return ERROR_PATH_NOT_FOUND;
  if (fs::exists(to, error)) {
    if (flags & SP_COPY_NOOVERWRITE) return ERROR_FILE_EXISTS;
    // Files without version resources count as newer by their time stamp.
    if ((flags & SP_COPY_FORCE_NEWER) && fs::last_write_time(from, error) <= fs::last_write_time(to, error))
      return ERROR_SUCCESS;
  }
  fs::create_directories(to.parent_path(), error);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) return ERROR_ACCESS_DENIED;
  fs::last_write_time(to, fs::last_write_time(from, error), error);
  return ERROR_SUCCESS;
}

bool sameContent(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  std::ostringstream x, y;
  x << first.rdbuf();
  y << second.rdbuf();
  return first && second && x.str() == y.str();
}

}  // namespace

ZW_API HINF WINAPI SetupOpenInfFileA(PCSTR fileName, PCSTR infClass, DWORD infStyle, PUINT errorLine) {
  if (errorLine) *errorLine = 0;
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = fileName;
  if (!hasFolder(path)) path = zw::device_tree::infFolder() + "\\" + path;
  auto parsed = zw::inf::InfFile::load(zw::machine::hostPath(path));
  if (!parsed) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if ((infStyle & INF_STYLE_WIN4) && !parsed->isWin4Style()) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return INVALID_HANDLE_VALUE;
  }
  if (infClass && *infClass) {
    const auto declared = parsed->value("Version", "Class");
    if (declared.empty() || !zw::text::iequals(declared.front(), infClass)) {
      SetLastError(ERROR_INVALID_CLASS);
      return INVALID_HANDLE_VALUE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return infs().insert(std::make_shared<OpenInf>(OpenInf{path, std::move(*parsed)}));
}

ZW_API void WINAPI SetupCloseInfFile(HINF inf) {
  (void)infs().erase(inf);
}

ZW_API HSPFILEQ WINAPI SetupOpenFileQueue() {
  return queues().insert(std::make_shared<FileQueue>());
}

ZW_API BOOL WINAPI SetupCloseFileQueue(HSPFILEQ queue) {
  return queues().erase(queue) ? TRUE : FALSE;
}

ZW_API BOOL WINAPI SetupInstallFilesFromInfSectionA(HINF infHandle, HINF layoutInf, HSPFILEQ queueHandle,
                                                    PCSTR sectionName, PCSTR sourceRootPath, UINT copyFlags) {
  const auto inf = infs().find(infHandle);
  const auto queue = queues().find(queueHandle);
  if (!inf || !queue) return FALSE;
  if (!sectionName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A section the INF lacks, like a file list it lacks, names no files.
  const zw::inf::Section* section = inf->file.section(sectionName);
  if (!section) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  const std::string root = sourceRootPath && *sourceRootPath ? sourceRootPath : folderOf(inf->path);
  const std::string defaultFolder = destinationFolder(inf->file.value("DestinationDirs", "DefaultDestDir"));
  std::vector<QueuedCopy> copies;
  for (const zw::inf::Line& line : section->lines) {
    if (!zw::text::iequals(line.key, "CopyFiles")) continue;
    for (const std::string& entry : line.fields) {
      if (entry.empty()) continue;
      if (entry.front() == '@') {
        const std::string name = entry.substr(1);
        if (defaultFolder.empty()) continue;
        copies.push_back({sourceOf(inf->file, root, name), defaultFolder + "\\" + name, copyFlags});
        continue;
      }
      const zw::inf::Section* list = inf->file.section(entry);
      if (!list) continue;
      const auto own = inf->file.value("DestinationDirs", entry);
      const std::string folder = own.empty() ? defaultFolder : destinationFolder(own);
      if (folder.empty()) {
        SetLastError(ERROR_LINE_NOT_FOUND);
        return FALSE;
      }
      for (const zw::inf::Line& file : list->lines) {
        const std::string target = file.key.empty() ? file.fields[0] : file.key;
        const std::string source =
            file.fields.size() > 1 && !file.fields[1].empty() ? file.fields[1] : target;
        copies.push_back({sourceOf(inf->file, root, source), folder + "\\" + target, copyFlags});
      }
    }
  }
  queue->copies.insert(queue->copies.end(), copies.begin(), copies.end());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI SetupCommitFileQueueA(HWND owner, HSPFILEQ queueHandle, PSP_FILE_CALLBACK_A callback,
                                         PVOID context) {
  const auto queue = queues().find(queueHandle);
  if (!queue) return FALSE;
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto notify = [&](UINT notification, UINT_PTR param1, UINT_PTR param2) {
    return callback(context, notification, param1, param2);
  };
  bool aborted = !notify(SPFILENOTIFY_STARTQUEUE, reinterpret_cast<UINT_PTR>(owner), 0);
  if (!aborted) aborted = !notify(SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, queue->copies.size());
  for (const QueuedCopy& copy : queue->copies) {
    if (aborted) break;
    FILEPATHS_A paths = {copy.target.c_str(), copy.source.c_str(), ERROR_SUCCESS, 0};
    const UINT start = notify(SPFILENOTIFY_STARTCOPY, reinterpret_cast<UINT_PTR>(&paths), FILEOP_COPY);
    if (start == FILEOP_ABORT) {
      aborted = true;
      break;
    }
    if (start == FILEOP_SKIP) continue;
    for (;;) {
      paths.Win32Error = copyFile(copy.source, copy.target, copy.flags);
      if (paths.Win32Error == ERROR_SUCCESS) {
        zw::device_tree::logSetup("copy-file\t" + copy.source + "\t" + copy.target);
        break;
      }
      char newPath[MAX_PATH] = {};
      const UINT answer = notify(SPFILENOTIFY_COPYERROR, reinterpret_cast<UINT_PTR>(&paths),
                                 reinterpret_cast<UINT_PTR>(newPath));
      if (answer == FILEOP_RETRY) continue;
      aborted = answer == FILEOP_ABORT;
      break;
    }
    (void)notify(SPFILENOTIFY_ENDCOPY, reinterpret_cast<UINT_PTR>(&paths), 0);  // its answer carries nothing
  }
  if (!aborted) (void)notify(SPFILENOTIFY_ENDSUBQUEUE, FILEOP_COPY, 0);  // as above
  (void)notify(SPFILENOTIFY_ENDQUEUE, aborted ? FALSE : TRUE, 0);
  queue->copies.clear();
  if (aborted) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API PVOID WINAPI SetupInitDefaultQueueCallback(HWND owner) {
  return new DefaultCallbackContext{owner};
}

ZW_API void WINAPI SetupTermDefaultQueueCallback(PVOID context) {
  delete static_cast<DefaultCallbackContext*>(context);
}

ZW_API UINT WINAPI SetupDefaultQueueCallbackA(PVOID context, UINT notification, UINT_PTR param1,
                                              UINT_PTR param2) {
  switch (notification) {
    case SPFILENOTIFY_STARTQUEUE:
    case SPFILENOTIFY_STARTSUBQUEUE:
    case SPFILENOTIFY_ENDSUBQUEUE:
      return TRUE;
    case SPFILENOTIFY_STARTCOPY:
      return FILEOP_DOIT;
    case SPFILENOTIFY_COPYERROR:
      return FILEOP_SKIP;  // there is no one to ask for another source
    default:
      return 0;
  }
}

ZW_API BOOL WINAPI SetupCopyOEMInfA(PCSTR sourceInfFileName, PCSTR oemSourceMediaLocation,
                                    DWORD oemSourceMediaType, DWORD copyStyle, PSTR destinationInfFileName,
                                    DWORD destinationInfFileNameSize, PDWORD requiredSize,
                                    PSTR* destinationInfFileNameComponent) {
  if (!sourceInfFileName || oemSourceMediaType > SPOST_URL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const fs::path source = zw::machine::hostPath(sourceInfFileName);
  std::error_code error;
  if (source.empty() || !fs::is_regular_file(source, error)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const auto parsed = zw::inf::InfFile::load(source);
  if (!parsed || !parsed->section("Version")) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return FALSE;
  }
  const fs::path store = zw::machine::hostPath(zw::device_tree::infFolder());
  fs::create_directories(store, error);
  std::vector<std::string> taken;
  std::string stored;
  for (const auto& entry : fs::directory_iterator(store, error)) {
    const std::string name = zw::text::upperCase(entry.path().filename().string());
    taken.push_back(name);
    if (stored.empty() && name.rfind("OEM", 0) == 0 && sameContent(entry.path(), source))
      stored = entry.path().filename().string();
  }
  if (!stored.empty() && (copyStyle & SP_COPY_NOOVERWRITE)) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  if (stored.empty()) {
    unsigned number = 0;
    while (std::find(taken.begin(), taken.end(), "OEM" + std::to_string(number) + ".INF") != taken.end())
      ++number;
    stored = "oem" + std::to_string(number) + ".inf";
    if (!fs::copy_file(source, store / stored, error)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    zw::device_tree::logSetup(std::string("copy-oem-inf\t") + sourceInfFileName + "\t" + stored);
  }
  const std::string full = zw::device_tree::infFolder() + "\\" + stored;
  if (requiredSize) *requiredSize = static_cast<DWORD>(full.size() + 1);
  if (destinationInfFileName) {
    if (destinationInfFileNameSize < full.size() + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(destinationInfFileName, full.c_str(), full.size() + 1);
    if (destinationInfFileNameComponent)
      *destinationInfFileNameComponent = destinationInfFileName + (full.size() - stored.size());
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

ZW_API BOOL WINAPI SetupUninstallOEMInfA(PCSTR infFileName, DWORD flags, PVOID reserved) {
  if (!infFileName || hasFolder(infFileName) || (flags & ~SUOI_FORCEDELETE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string upper = zw::text::upperCase(infFileName);
  if (upper.rfind("OEM", 0) != 0) {
    SetLastError(ERROR_NOT_AN_INSTALLED_OEM_INF);
    return FALSE;
  }
  const fs::path file = zw::machine::hostPath(zw::device_tree::infFolder() + "\\" + infFileName);
  std::error_code error;
  if (file.empty() || !fs::is_regular_file(file, error)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!(flags & SUOI_FORCEDELETE)) {
    for (const auto& node : zw::device_tree::nodes()) {
      if (node.driver.empty()) continue;
      zw::DeviceRegistryKey driver;
      if (driver.open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Class\\" + node.driver) &&
          zw::text::iequals(driver.string("InfPath").value_or(""), infFileName)) {
        SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
        return FALSE;
      }
    }
  }
  fs::remove(file, error);
  fs::path pnf = file;
  fs::remove(pnf.replace_extension(".pnf"), error);
  zw::device_tree::logSetup(std::string("uninstall-oem-inf\t") + infFileName);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
