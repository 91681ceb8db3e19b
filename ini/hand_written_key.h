// The keys of the settings file that only a person sets (rootFolder, fixedPlayer), read the
// way a person writes them. The store's own reading (ini/ini_file.h) takes every byte as it
// stands; a line such as "fixedPlayer = 1" is then another key, and a protection it names is
// silently off. These keys are read apart, so that what is written by hand reads as meant, and
// a line that names one of them but cannot be read says so instead of counting for nothing.
#pragma once

#include <cstddef>
#include <string>

struct HandWrittenKey {
    enum class State {
        kAbsent,      // no line of the section names the key
        kValue,       // `value` holds the value that every line naming it gives
        kUnreadable,  // a line names the key but gives no value that can be read, or two
                      // lines give different values
    };
    State state = State::kAbsent;
    std::string value;
};

// Reads the keys `names[0]` to `names[count - 1]` of `section` from the settings file at `path`
// in one pass, into `keys[0]` to `keys[count - 1]`. Lines end in LF or CR LF; a UTF-8 byte-order
// mark at the start of the file is skipped. Blanks and tabs around a section name inside its
// brackets, and around the key, the "=" and the value, are not part of them; a section line
// without "]" names what follows its "["; sections and keys match without regard to the case of
// ASCII letters. A line names a key when, after its leading blanks, it begins with the key and
// the next byte is none of a letter, a digit, "_", "-" or "." (so "fixedPlayerOld=1" names
// another key, and "#fixedPlayer=1" or ";fixedPlayer=1" none). Such a line is unreadable when no
// "=" follows the key after blanks, when its value holds a NUL byte, or when it is longer than
// kMaxHandWrittenLine bytes. One unreadable line makes the key unreadable, whatever other lines
// say, and so do two lines with different values: which one was meant cannot be told. The file
// is opened as a reader of a file being replaced opens it (os/file_replace.h). No file leaves
// every key absent; a file that is there but cannot be opened makes every key unreadable.
// Memory stays bounded by the longest line kept, whatever the file holds.
void ReadHandWrittenKeys(const char* path, const char* section, const char* const names[],
                         HandWrittenKey keys[], std::size_t count);

// The longest line, its line end left out, that is read as one.
constexpr std::size_t kMaxHandWrittenLine = 8192;
