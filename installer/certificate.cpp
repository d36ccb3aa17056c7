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

HRESULT addToStore(const WindowsVersionInfo& version, const char* tool, const char* certificate,
                   const char* store) {
  PathBuffer parameters;
  const HRESULT started = parameters.compose({"-add \"", certificate, "\" -s -r localmachine ", store})
                              ? launchHidden(version, tool, parameters.c_str())
                              : E_FAIL;
  Sleep(kFileSettleMs);
  return started;
}

}  // namespace

HRESULT installCertificate(const WindowsVersionInfo& version, const char* packageFolder) {
  PathBuffer certificate;
  if (!quotableArgument(packageFolder) || !certificate.compose({packageFolder, "NewCert.cer"}) ||
      !writeCertificateFile(certificate.c_str()))
    return E_FAIL;
  Sleep(kFileSettleMs);

  PathBuffer tool;
  PathBuffer shipped;
  if (!tool.compose({packageFolder, "CertMgr.EXE"}) || !shippedToolPath(version, shipped) ||
      !CopyFileA(shipped.c_str(), tool.c_str(), FALSE))
    return E_FAIL;
  Sleep(kFileSettleMs);

  if (FAILED(addToStore(version, tool.c_str(), certificate.c_str(), "root"))) return E_FAIL;
  return addToStore(version, tool.c_str(), certificate.c_str(), "trustedpublisher");
}

}  // namespace installer
