/*
 * Gives a test a directory of its own and whole-file helpers around it. The constructor creates it
 * under a random name, write and file return full paths inside it, and the destructor removes the
 * tree.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/core/le_view.hpp"

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("talvex-test-" + cps::randomToken())) {
    // create_directory returns false, without an error, when the directory is already there.
    // Throwing keeps this object from sharing a directory and later deleting it.
    if (!std::filesystem::create_directory(path_)) throw std::runtime_error("temporary directory exists already");
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const cps::Bytes& bytes) const {
    std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline cps::Bytes readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return cps::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
