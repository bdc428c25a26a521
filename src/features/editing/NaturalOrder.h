#pragma once
// File names in the order a person expects: runs of digits compare as numbers
// ("第2份" before "第10份"), Chinese by the Chinese collation, letters without regard
// to case. ICU's collation for zh with numeric ordering; names that collate equal
// fall back to their bytes, so the order is total and stable between runs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class NaturalOrder {
 public:
  NaturalOrder();
  ~NaturalOrder();
  NaturalOrder(const NaturalOrder&) = delete;
  NaturalOrder& operator=(const NaturalOrder&) = delete;

  bool less(const std::string& a, const std::string& b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sorts paths by their last component in natural order.
void sortByNameNaturally(std::vector<std::filesystem::path>& paths);

}  // namespace quorvel
