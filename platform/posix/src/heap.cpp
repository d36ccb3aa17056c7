// Heaps: the process heap and private heaps. Each heap knows its blocks, so a foreign pointer is
// refused and HeapDestroy frees everything the heap still holds. LocalAlloc takes fixed blocks
// from the process heap.
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win32.h"
#include "fault_switches.h"
#include "zwsim/diagnostics.h"

namespace zw {
namespace {

std::atomic<std::size_t> privateHeapCount{0};
std::atomic<std::size_t> privateBlockCount{0};
std::atomic<std::size_t> processBlockCount{0};

class Heap {
 public:
  // maximumSize 0: the heap grows as needed; otherwise its blocks together stay within it.
  Heap(SIZE_T maximumSize, std::atomic<std::size_t>& blockCount)
      : maximumSize_(maximumSize), blockCount_(blockCount) {}

  void* allocate(DWORD flags, SIZE_T bytes) {
    std::lock_guard lock(mutex_);
    if (!fits(bytes, 0)) return nullptr;
    void* memory =
        (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, blockBytes(bytes)) : std::malloc(blockBytes(bytes));
    if (!memory) return nullptr;
    blocks_.emplace(memory, bytes);
    total_ += bytes;
    ++blockCount_;
    return memory;
  }

  void* reallocate(DWORD flags, void* memory, SIZE_T bytes) {
    std::lock_guard lock(mutex_);
    const auto block = blocks_.find(memory);
    if (block == blocks_.end()) return nullptr;
    const SIZE_T oldBytes = block->second;
    if (!fits(bytes, oldBytes)) return nullptr;
    void* moved = memory;
    if (bytes > oldBytes) {
      if (flags & HEAP_REALLOC_IN_PLACE_ONLY) return nullptr;
      moved = std::realloc(memory, blockBytes(bytes));
      if (!moved) return nullptr;
      if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<BYTE*>(moved) + oldBytes, 0, bytes - oldBytes);
      blocks_.erase(block);
      blocks_.emplace(moved, bytes);
    } else {
      block->second = bytes;  // shrinking keeps the block where it is
    }
    total_ = total_ - oldBytes + bytes;
    return moved;
  }

  bool release(void* memory) {
    std::lock_guard lock(mutex_);
    const auto block = blocks_.find(memory);
    if (block == blocks_.end()) return false;
    total_ -= block->second;
    blocks_.erase(block);
    --blockCount_;
    std::free(memory);
    return true;
  }

  // The size of a block of this heap, or -1 as HeapSize reports a foreign pointer.
  SIZE_T size(const void* memory) {
    std::lock_guard lock(mutex_);
    const auto block = blocks_.find(memory);
    return block == blocks_.end() ? static_cast<SIZE_T>(-1) : block->second;
  }

  void releaseAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [memory, bytes] : blocks_) std::free(const_cast<void*>(memory));
    blockCount_ -= blocks_.size();
    blocks_.clear();
    total_ = 0;
  }

 private:
  // Whether the heap can hold bytes more once a block of replacedBytes is given back.
  bool fits(SIZE_T bytes, SIZE_T replacedBytes) const {
    return maximumSize_ == 0 || (bytes <= maximumSize_ && total_ - replacedBytes <= maximumSize_ - bytes);
  }
  // A block of 0 bytes is still a distinct block.
  static SIZE_T blockBytes(SIZE_T bytes) { return bytes == 0 ? 1 : bytes; }

  const SIZE_T maximumSize_;
  std::atomic<std::size_t>& blockCount_;
  std::mutex mutex_;
  std::unordered_map<const void*, SIZE_T> blocks_;
  SIZE_T total_ = 0;
};

// Live heaps by handle; the handle is the heap's address.
struct HeapRegistry {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<Heap>> heaps;
  HANDLE processHeap = nullptr;
};

// Never destroyed: libraries free blocks while the process exits.
HeapRegistry& registry() {
  static auto* instance = [] {
    auto* created = new HeapRegistry;
    auto heap = std::make_shared<Heap>(0, processBlockCount);
    created->processHeap = heap.get();
    created->heaps.emplace(created->processHeap, std::move(heap));
    return created;
  }();
  return *instance;
}

// The heap behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<Heap> findHeap(HANDLE handle) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto heap = r.heaps.find(handle);
  if (heap == r.heaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap->second;
}

}  // namespace
}  // namespace zw

ZW_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  if (maximumSize != 0 && initialSize > maximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto heap = std::make_shared<zw::Heap>(maximumSize, zw::privateBlockCount);
  HANDLE handle = heap.get();
  auto& r = zw::registry();
  std::lock_guard lock(r.mutex);
  r.heaps.emplace(handle, std::move(heap));
  ++zw::privateHeapCount;
  return handle;
}

ZW_API BOOL WINAPI HeapDestroy(HANDLE heap) {
  std::shared_ptr<zw::Heap> destroyed;
  {
    auto& r = zw::registry();
    std::lock_guard lock(r.mutex);
    const auto entry = r.heaps.find(heap);
    // The process heap lives as long as the process.
    if (entry == r.heaps.end() || heap == r.processHeap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    destroyed = std::move(entry->second);
    r.heaps.erase(entry);
  }
  destroyed->releaseAll();
  --zw::privateHeapCount;
  return TRUE;
}

ZW_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  // Out of memory, HeapAlloc gives null and leaves the last error alone.
  if (zw::faults::refuseNow(zw::faults::Call::heapAlloc)) return nullptr;
  const auto found = zw::findHeap(heap);
  return found ? found->allocate(flags, bytes) : nullptr;
}

// A null block is refused, as Windows gives no block for it.
ZW_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes) {
  const auto found = zw::findHeap(heap);
  return found && memory ? found->reallocate(flags, memory, bytes) : nullptr;
}

ZW_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory) {
  const auto found = zw::findHeap(heap);
  if (!found) return FALSE;
  if (!memory) return TRUE;
  if (found->release(memory)) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

ZW_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID memory) {
  const auto found = zw::findHeap(heap);
  return found ? found->size(memory) : static_cast<SIZE_T>(-1);
}

ZW_API HANDLE WINAPI GetProcessHeap() {
  return zw::registry().processHeap;
}

ZW_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & LMEM_MOVEABLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  void* memory = HeapAlloc(GetProcessHeap(), (flags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, bytes);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

// Null on success; the block itself when it is not one of LocalAlloc's.
ZW_API HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (!memory || HeapFree(GetProcessHeap(), 0, memory)) return nullptr;
  SetLastError(ERROR_INVALID_HANDLE);
  return memory;
}

namespace zw::diag {
std::size_t liveHeapCount() {
  return privateHeapCount;
}
std::size_t liveHeapBlockCount() {
  return privateBlockCount;
}
std::size_t processHeapBlockCount() {
  return processBlockCount;
}
}  // namespace zw::diag
