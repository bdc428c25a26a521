/*
 * Compares file names with an ICU collator for "zh" with numeric ordering, falling back to a byte
 * comparison; sortByNameNaturally stable-sorts paths by their last component with one such order.
 */
#include "features/editing/NaturalOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>

namespace quorvel {

struct NaturalOrder::Impl {
  std::unique_ptr<icu::Collator> collator;
};

NaturalOrder::NaturalOrder() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("zh"), status));
  // If creating the collator or setting numeric ordering fails, the collator stays null and less
  // compares bytes only.
  if (U_SUCCESS(status) && c) {
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_SUCCESS(status)) impl_->collator = std::move(c);
  }
}

NaturalOrder::~NaturalOrder() = default;

bool NaturalOrder::less(const std::string& a, const std::string& b) const {
  if (impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = impl_->collator->compareUTF8(icu::StringPiece(a), icu::StringPiece(b), status);
    // A failed or equal collation falls through to the bytes, so names that collate equal still
    // get a fixed order.
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS;
  }
  return a < b;
}

void sortByNameNaturally(std::vector<std::filesystem::path>& paths) {
  NaturalOrder order;
  std::stable_sort(paths.begin(), paths.end(), [&](const std::filesystem::path& x, const std::filesystem::path& y) {
    return order.less(x.filename().string(), y.filename().string());
  });
}

}  // namespace quorvel
