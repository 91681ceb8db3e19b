// The settings store: an in-memory table of (section, key, value) loaded from and saved to a
// small sectioned text file.
//
// File format: lines read in pieces of at most 255 bytes (line feed included), CR LF read as
// LF and written for every line end. ";" first is a comment, "[" first a section line (name up
// to the first "]"), any other line with "=" a key line (nothing trimmed). At most 256 key lines
// are read. Sections and keys match with CompareNoCase; values are never compared.
//
// The file's form: code page 932 text, its characters outside the code page as references
// (os/char_ref.h), as the table holds every text. A file that begins with the UTF-8 byte-order
// mark is read and written as UTF-8 instead (the table's texts are still code page 932 text);
// the mark counts in the first line's piece, so a first section line too long to share it is
// written after an empty line.
// A file with no LF at all has CR line ends. A file that begins with a UTF-16 byte-order mark
// (nothing of it read) or holds a NUL byte anywhere is unreadable: what it holds cannot be told,
// so Save never replaces it.
#pragma once

#include <string>
#include <vector>

class CIniFile {
public:
    static constexpr int kMaxEntries = 256;
    // Bytes of one read piece, the line feed included.
    static constexpr int kPieceBytes = 255;

    // Results of Set.
    static constexpr int kStored = 0;
    static constexpr int kTableFull = 1;
    static constexpr int kUnrepresentable = 2;

    // The form of the file read last.
    enum class Form { kShiftJis, kUtf8, kUnreadable };

    CIniFile() = default;
    virtual ~CIniFile() = default;
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Replaces the table with the entries of the file at `path`. Returns 0 when the file was
    // opened and read (also when it held nothing usable), 1 when it cannot be opened; the
    // table is then unchanged.
    int Load(const char* path);

    // The value of the first entry whose section and key match, or a shared empty text; never
    // null. The text is the table's own and stays valid until a Set of that same entry.
    const char* Get(const char* section, const char* key) const;

    // Replaces the value of the first matching entry, or appends a new entry while the table
    // holds at most 254 entries. Returns kStored, kTableFull (nothing stored), or
    // kUnrepresentable (nothing stored) for a text the file cannot carry back: CR or LF in any
    // text, a text that would not read back from a UTF-8 file as it is (bytes that are no
    // character, the second code page spelling of a character), "=" in the key, "]" in the
    // section, a key that would read back as a comment or a section line, or a section or key
    // line longer than one read piece (in the bytes of the file's own form).
    int Set(const char* section, const char* key, const char* value);

    // Writes the whole table, grouped by section in order of first occurrence, to a temporary
    // file beside `path` that then atomically replaces it. Returns 0 when written, 1 when not;
    // on failure the old file is left whole. An unreadable file is never replaced (1).
    int Save(const char* path) const;

    // The file's bytes as Save writes them.
    std::string Serialize() const;

    // 0 when `a` and `b` are equal but for the case of ASCII letters (os/ascii.h); non-zero
    // otherwise.
    static int CompareNoCase(const char* a, const char* b);

    // The number of entries in the table.
    int Count() const { return static_cast<int>(m_entries.size()); }

    // The form of the file Load read (kShiftJis when none was read).
    Form FileForm() const { return m_form; }
    // The first line, counting from 1, whose bytes are not text of the file's form (code page
    // 932, or UTF-8 for a UTF-8 file); 0 when every line read is.
    int BadLine() const { return m_badLine; }

private:
    // The file's bytes in code page 932 text, whatever its form.
    std::string SerializedText() const;
    int Find(const char* section, const char* key) const;

    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    // Room for kMaxEntries entries, taken at the first entry so that no later one moves the
    // texts Get has handed out; a table entry costs memory only once it is used.
    void Append(std::string section, std::string key, std::string value);

    std::vector<Entry> m_entries;
    Form m_form = Form::kShiftJis;
    int m_badLine = 0;
};
