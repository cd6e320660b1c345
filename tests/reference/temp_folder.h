// A fresh, empty folder for one test or one fuzz run, removed with everything in
// it afterwards. Used by the tests, the fuzz targets and the benchmarks alike, so
// it reports a failure by throwing, not through a test framework.
#ifndef PCA_TESTS_TEMP_FOLDER_H
#define PCA_TESTS_TEMP_FOLDER_H

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

class TempFolder {
  public:
    // Throws when no folder can be made, so that no test goes on without one.
    TempFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "pca_test.XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + name + ": " + std::strerror(errno));
        }
        path_ = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes bytes (NULs included) to the file `name` in the folder, replacing
    // any; returns its path. Throws when the file cannot be written whole.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = (path_ / name).string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + file);
        }
        return file;
    }

  private:
    std::filesystem::path path_;
};

#endif  // PCA_TESTS_TEMP_FOLDER_H
