// Trusting the package's signing certificate through the certificate tool.
#pragma once

#include "installer/windows_version.h"

namespace installer {

// The package certificate, carried in the program (generated at build time from NewCert.cer).
extern const unsigned char kPackageCertificate[];
extern const DWORD kPackageCertificateSize;

// Writes "NewCert.cer" and "CertMgr.EXE" into the package folder and adds the certificate to the
// machine's root and trusted publisher stores. The certificate tool is not ours to carry: the
// build for the running system is taken from beside the installer ("CertMgr\x86\CertMgr.exe" or
// "CertMgr\x64\CertMgr.exe" in the installer's folder). E_FAIL, with nothing written, when the
// tool is not there, a path or either command line would not fit, or no tool may be started on
// this version; E_FAIL, with the written files deleted again, when a file cannot be written or a
// start fails.
HRESULT installCertificate(const WindowsVersionInfo& version, const char* packageFolder);

}  // namespace installer
