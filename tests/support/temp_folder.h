// The one temporary folder of the tests: a new, empty folder under the system's
// temporary folder, removed with everything in it (read-only entries included) when
// the object goes. Portable C++, so the core's tests (natively and under Wine) and the
// window program's tests share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

struct TempFolder {
  std::string path;  // a narrow name, as the programs under test take names

  TempFolder() {
    static std::uint64_t counter = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // A name that is taken is drawn again; any other failure, or a thousand taken
    // names in a row, ends the test with the reason instead of trying for ever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      counter = counter * 6364136223846793005ull + 1442695040888963407ull;
      const std::filesystem::path candidate =
          base / ("veltrax-test-" + std::to_string((counter >> 33) % 1000000000));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path = candidate.string();
        return;
      }
      if (error) {
        throw std::filesystem::filesystem_error("cannot make a temporary folder", candidate,
                                                error);
      }
    }
    throw std::runtime_error("no free name for a temporary folder in " + base.string());
  }

  ~TempFolder() {
    // Read-only files and folders cannot be removed on Windows, nor entered on POSIX:
    // give the owner write (and search) rights first.
    std::error_code error;
    const auto rights = std::filesystem::perms::owner_all;
    std::filesystem::permissions(path, rights, std::filesystem::perm_options::add, error);
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
      std::filesystem::permissions(it->path(), rights, std::filesystem::perm_options::add, error);
      error.clear();
    }
    std::filesystem::remove_all(path, error);
  }

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path Path() const { return std::filesystem::path(path); }

  // The path of a name in the folder, joined as text: names with bytes above 127 reach
  // the code under test exactly as written.
  std::string operator/(const std::string& name) const {
    return path + static_cast<char>(std::filesystem::path::preferred_separator) + name;
  }
};

}  // namespace test_support
