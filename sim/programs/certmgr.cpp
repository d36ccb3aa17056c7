// The certificate tool, as far as the package uses it: CertMgr -add FILE -s -r localmachine STORE
// adds the certificate in FILE (DER) to the machine's system store STORE ("root",
// "trustedpublisher", ...). Windows keeps such a store in the registry under
// HKLM "SOFTWARE\Microsoft\SystemCertificates\<STORE>\Certificates\<SHA-1 thumbprint>"; the
// stand-in stores the certificate's bytes there as the value "Blob". Exit code 0 when added, 1 for
// bad arguments, 2 for a file that is no certificate, 3 when the store cannot be written.
#include <cctype>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "sha1.h"
#include "system_program.h"

namespace {

struct StoreName {
  const char* argument;
  const char* key;
};

constexpr StoreName kStores[] = {
    {"root", "ROOT"}, {"trustedpublisher", "TrustedPublisher"}, {"ca", "CA"}, {"my", "My"}};

bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::uint8_t block[4096];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof(block), &read, nullptr) && read > 0)
    bytes.insert(bytes.end(), block, block + read);
  (void)CloseHandle(file);  // read-only
  return true;
}

// A DER SEQUENCE whose encoded length is exactly the file's.
bool isCertificate(const std::vector<std::uint8_t>& der) {
  if (der.size() < 4 || der[0] != 0x30) return false;
  std::size_t length = der[1], header = 2;
  if (der[1] & 0x80) {
    const std::size_t count = der[1] & 0x7F;
    if (count == 0 || count > 3 || der.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | der[2 + i];
    header = 2 + count;
  }
  return header + length == der.size();
}

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() != 6 || !equalsNoCase(arguments[0], "-add") || !equalsNoCase(arguments[2], "-s") ||
      !equalsNoCase(arguments[3], "-r") || !equalsNoCase(arguments[4], "localmachine"))
    return 1;
  const StoreName* store = nullptr;
  for (const auto& known : kStores)
    if (equalsNoCase(arguments[5], known.argument)) store = &known;
  if (!store) return 1;
  std::vector<std::uint8_t> der;
  if (!readFile(arguments[1], der) || !isCertificate(der)) return 2;

  const std::string keyName = std::string("SOFTWARE\\Microsoft\\SystemCertificates\\") + store->key +
                              "\\Certificates\\" + sim::hexUpper(sim::sha1(der));
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 3;
  const LONG written = RegSetValueExA(key, "Blob", 0, REG_BINARY, der.data(), static_cast<DWORD>(der.size()));
  (void)RegCloseKey(key);  // the value is written or not by now
  return written == ERROR_SUCCESS ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  return sim::finish("certmgr", run(argc, argv));
}
