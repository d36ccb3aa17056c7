#include "installer/certificate.h"

#include <cstring>

#include "installer/launch.h"
#include "installer/path_buffer.h"
#include "installer/text.h"

namespace installer {
namespace {

constexpr DWORD kFileSettleMs = 2000;
constexpr DWORD kBlockSize = 256;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  bool close() {
    const bool closed = !valid() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

bool writeCertificateFile(const char* path) {
  FileHandle file(
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool written = true;
  for (DWORD offset = 0; written && offset < kPackageCertificateSize; offset += kBlockSize) {
    const DWORD block =
        kPackageCertificateSize - offset < kBlockSize ? kPackageCertificateSize - offset : kBlockSize;
    DWORD done = 0;
    written = WriteFile(file.get(), kPackageCertificate + offset, block, &done, nullptr) && done == block;
  }
  return file.close() && written;
}

// The certificate tool build for the running system, from the installer's own folder.
bool shippedToolPath(const WindowsVersionInfo& version, PathBuffer& path) {
  char program[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
  if (length == 0 || length >= sizeof(program)) return false;
  char* lastSeparator = std::strrchr(program, '\\');
  if (!lastSeparator) return false;
  lastSeparator[1] = '\0';
  return path.compose(
      {program, version.is32BitSystem ? "CertMgr\\x86\\CertMgr.exe" : "CertMgr\\x64\\CertMgr.exe"});
}

bool isFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool composeAddCommand(PathBuffer& parameters, const PathBuffer& certificate, const char* store) {
  return parameters.compose({"-add \"", certificate.c_str(), "\" -s -r localmachine ", store});
}

// Everything the step needs, composed and checked before anything is written, so that the step
// either runs whole or leaves nothing behind.
struct CertificatePlan {
  PathBuffer certificate;  // <package folder>NewCert.cer
  PathBuffer tool;         // <package folder>CertMgr.EXE
  PathBuffer shipped;      // the tool beside the installer
  PathBuffer addToRoot;    // the tool's two command lines
  PathBuffer addToPublisher;

  bool compose(const WindowsVersionInfo& version, const char* packageFolder) {
    return launchAllowed(version) && quotableArgument(packageFolder) &&
           certificate.compose({packageFolder, "NewCert.cer"}) &&
           tool.compose({packageFolder, "CertMgr.EXE"}) && shippedToolPath(version, shipped) &&
           isFile(shipped.c_str()) && composeAddCommand(addToRoot, certificate, "root") &&
           composeAddCommand(addToPublisher, certificate, "trustedpublisher");
  }
};

HRESULT addToStore(const WindowsVersionInfo& version, const CertificatePlan& plan,
                   const PathBuffer& parameters) {
  const HRESULT started = launchHidden(version, plan.tool.c_str(), parameters.c_str());
  Sleep(kFileSettleMs);
  return started;
}

HRESULT runPlan(const WindowsVersionInfo& version, const CertificatePlan& plan) {
  if (!writeCertificateFile(plan.certificate.c_str())) return E_FAIL;
  Sleep(kFileSettleMs);
  if (!CopyFileA(plan.shipped.c_str(), plan.tool.c_str(), FALSE)) return E_FAIL;
  Sleep(kFileSettleMs);
  if (FAILED(addToStore(version, plan, plan.addToRoot))) return E_FAIL;
  return addToStore(version, plan, plan.addToPublisher);
}

}  // namespace

HRESULT installCertificate(const WindowsVersionInfo& version, const char* packageFolder) {
  CertificatePlan plan;
  if (!plan.compose(version, packageFolder)) return E_FAIL;
  const HRESULT result = runPlan(version, plan);
  if (FAILED(result)) {
    // The pass ends here: take back the files it wrote (a tool still running keeps its own).
    (void)DeleteFileA(plan.tool.c_str());
    (void)DeleteFileA(plan.certificate.c_str());
  }
  return result;
}

}  // namespace installer
