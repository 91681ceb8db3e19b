// A folder of a unit test's own, with the test's files in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace test_support {

// The separator the platform's file functions print.
inline constexpr char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// A fresh folder under the system's temporary folder, removed again at the end; path() is
// empty when none could be made.
class TempFolder {
public:
    TempFolder() {
        std::string base = std::filesystem::temp_directory_path().string();
        if (!base.empty() && base.back() == kSeparator)
            base.pop_back();
        // Tests run as processes side by side: each draws its names from the system's random
        // source (an unseeded rand() gives every process the same ones), and a name another
        // process holds, or has just removed, is passed over rather than thrown about.
        std::random_device random;
        for (int i = 0; i < 1000 && m_path.empty(); ++i) {
            std::string candidate = base + kSeparator + "tunlet-unit-test-" +
                                    std::to_string(random()) + "-" + std::to_string(i);
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Makes a file of one byte at `path`.
inline void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

}  // namespace test_support
