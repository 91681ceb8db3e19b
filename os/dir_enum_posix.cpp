#include "os/dir_enum.h"

// Placeholder until the enumeration is built.
struct DirEnum::Impl {};
DirEnum::DirEnum() = default;
DirEnum::~DirEnum() = default;
bool DirEnum::Open(const std::string&, DirEntry&) {
    return false;
}
bool DirEnum::Next(DirEntry&) {
    return false;
}
void DirEnum::Close() {}
