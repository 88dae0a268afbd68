// A private simulated root for one test: a fresh directory that TQ_SYSROOT points at while
// the object lives.
#ifndef TQ_TEST_ROOT_HPP
#define TQ_TEST_ROOT_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TestRoot {
  public:
    TestRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tqroot.XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        // Every device has /tmp; the device's UCI library makes its save directory there but
        // not /tmp itself.
        std::filesystem::create_directories(dir_ / "tmp");
        setenv("TQ_SYSROOT", dir_.c_str(), 1);
    }
    TestRoot(const TestRoot &) = delete;
    TestRoot &operator=(const TestRoot &) = delete;
    ~TestRoot() {
        unsetenv("TQ_SYSROOT");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path &dir() const { return dir_; }
    // Host path of a device path ("/etc/config/wireless" -> <root>/etc/config/wireless).
    std::filesystem::path at(const std::string &device_path) const {
        return dir_ / device_path.substr(device_path.find_first_not_of('/'));
    }
    void write(const std::string &device_path, const std::string &text) const {
        auto path = at(device_path);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void copy_in(const std::filesystem::path &from, const std::string &device_path) const {
        auto path = at(device_path);
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
    }

  private:
    std::filesystem::path dir_;
};

inline std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
