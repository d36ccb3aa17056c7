// An owning list of objects made with new, growing without exceptions: append reports a failed
// allocation instead of throwing, and the list deletes its objects.
#pragma once

#include <cstring>
#include <new>

template <typename T>
class KsList {
 public:
  KsList() = default;
  KsList(const KsList&) = delete;
  KsList& operator=(const KsList&) = delete;
  ~KsList() { clear(); }

  // Takes item; false (and item deleted) when the list cannot grow.
  bool append(T* item) {
    if (count_ == capacity_) {
      const unsigned capacity = capacity_ == 0 ? 8 : capacity_ * 2;
      T** items = new (std::nothrow) T*[capacity];
      if (items == nullptr) {
        delete item;
        return false;
      }
      if (count_ != 0) std::memcpy(items, items_, count_ * sizeof(T*));
      delete[] items_;
      items_ = items;
      capacity_ = capacity;
    }
    items_[count_++] = item;
    return true;
  }

  void clear() {
    for (unsigned i = 0; i < count_; ++i) delete items_[i];
    delete[] items_;
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

  unsigned size() const { return count_; }
  T* operator[](unsigned index) const { return items_[index]; }

 private:
  T** items_ = nullptr;
  unsigned count_ = 0;
  unsigned capacity_ = 0;
};
