// CKsEnumFilters: the system's kernel-streaming audio render filters, found through SetupAPI as the
// present interfaces of a first category that have an enabled alias in every further category.
#pragma once

#include "driver/ks/ks_filter.h"
#include "driver/ks/ks_list.h"

class CKsEnumFilters {
 public:
  CKsEnumFilters() = default;

  // Lists a CKsAudRenFilter, opened and with its pins enumerated, for every present interface of
  // categories[0] with an enabled alias in each of categories[1..count-1], in SetupAPI's order.
  // Interfaces whose filter cannot be made, opened or listed are left out. E_FAIL when the list
  // stays empty.
  HRESULT EnumFilters(const GUID* categories, unsigned count);

  const KsList<CKsAudRenFilter>& Filters() const { return filters_; }

 private:
  KsList<CKsAudRenFilter> filters_;
};
