// How the platform layer (os/) and the player (player/) report what became of a call: one
// convention for both, so that a caller never has to look up which way a function counts.
//
// - An operation (a call that does something and can fail) returns int: 0 when it did what its
//   contract says, -1 when it did not (GetFullPath, ReadRegularFile, FolderScope::Open,
//   StartPlayer, SignalAndAwaitEnd, the transport calls). A failed operation leaves undone what
//   its contract says it leaves.
// - Where a caller decides something by the cause of a failure (what the page says, what the
//   web server's log says), the cause comes back beside the -1 in an out-parameter: the system's
//   own error number, errno on POSIX and the system error code on Windows (StartPlayer's
//   `error`), so that it can be named in the system's own words.
// - Where a caller tells several failures apart that are no system error, the result is an enum
//   whose value 0 is success (FileLock::Result: locked, timed out, unavailable).
// - A question returns bool and cannot fail, only answer: Is..., Contains, WildcardMatch, and
//   a step of an enumeration (DirEnum::Open and Next: whether an entry was yielded).
// - Exceptions never carry a failure: the one that can come out of these calls is
//   std::bad_alloc, a memory shortage that the entry answers with the error page.
//
// ClosePlayer keeps the shape of the player interface it stands in for (non-zero when the
// player handled the close request), and so do the interfaces above this layer (CIniFile's
// Save answers 1 for a failure), which keep theirs.
#pragma once
