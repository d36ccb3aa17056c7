// A second host process on the same machine: creates and initialises the driver, checks that its
// view of the status block shows what the first process's driver put there (the shared settings
// were not loaded again), and answers through the block. Exit code 0 when everything held, or the
// number of the check that failed.
//   driver_block_peer EXPECTED_BUFFER_SETTING
#include <cstdlib>
#include <optional>

#include "driver/core/shared_status_block.h"
#include "tools/host/asio_driver.h"

int main(int argc, char** argv) {
  if (argc != 2) return 10;
  const DWORD expectedBufferSetting = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return 11;
  std::optional<zelvo::host::AsioDriver> driver;
  if (zelvo::host::AsioDriver::createByName("Zelvo Audio", driver) != S_OK) return 1;
  if ((*driver)->init(nullptr) != ASIOTrue) return 2;

  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, sharedStatusBlockName);
  if (mapping == nullptr) return 3;
  auto* block = static_cast<SharedStatusBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  int status = 0;
  if (block == nullptr)
    status = 4;
  else if (block->magic != sharedStatusBlockMagic)
    status = 5;
  else if (block->bufferPeriodSetting != expectedBufferSetting)
    status = 6;
  if (block != nullptr) {
    block->showPanelRequest = 1;  // seen by the first process
    UnmapViewOfFile(block);
  }
  CloseHandle(mapping);
  return status;
}
