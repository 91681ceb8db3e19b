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
            const std::string name =
                "tunlet-unit-test-" + std::to_string(random()) + "-" + std::to_string(i);
            std::string candidate = base + kSeparator + name;
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate;
                m_native = std::filesystem::temp_directory_path() / name;
            }
        }
    }
    // A folder a test left without its owner's permissions (to see a refusal) would stop the
    // removal: each is given them back first.
    ~TempFolder() {
        if (m_path.empty())
            return;
        namespace fs = std::filesystem;
        std::error_code walking;
        for (fs::recursive_directory_iterator it(m_path, walking), end; !walking && it != end;
             it.increment(walking)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    // The same folder as the platform's file functions take it: on Windows a wide path, built
    // from the temporary folder's wide name rather than read back from the narrow text.
    const std::filesystem::path& native_path() const { return m_native; }

private:
    std::string m_path;
    std::filesystem::path m_native;
};

// While it lives, the process's current folder is the one it was given (or, made without one,
// stays the one it found); the folder current before is current again when it ends, whatever
// the test changed it to meanwhile. ok() is false when the change was refused, and nothing
// is put back then.
class CurrentFolder {
public:
    CurrentFolder() : m_saved(std::filesystem::current_path(m_error)) {}
    explicit CurrentFolder(const std::filesystem::path& path) : CurrentFolder() {
        if (!m_error)
            std::filesystem::current_path(path, m_error);
    }
    ~CurrentFolder() {
        std::error_code ignored;
        if (!m_error)
            std::filesystem::current_path(m_saved, ignored);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool ok() const { return !m_error; }

private:
    std::error_code m_error;
    std::filesystem::path m_saved;
};

// Makes a file of one byte at `path`.
inline void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

}  // namespace test_support
