#pragma once

// A fresh folder under /tmp for one test, removed with everything in it.

#include <string>

namespace sharelock::test_support {

class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The file's bytes, empty when it cannot be read.
std::string FileBytes(const std::string& path);
void PutFileBytes(const std::string& path, const std::string& bytes);

}  // namespace sharelock::test_support
