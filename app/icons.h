// tunlet's icon and its web app manifest, answered by the program itself, so that they are
// behind whatever guards the program (the web server's password) and nothing is fetched from
// elsewhere. The pictures are PNG bytes drawn by scripts/make-icons at build time.
#pragma once

#include <cstddef>

struct IconImage {
    unsigned size;  // width and height, in pixels
    const unsigned char* png;
    std::size_t bytes;
};
// Every size the program answers, smallest first (the generated source).
extern const IconImage kIconImages[];
extern const unsigned kIconImageCount;

// The word "icon": the icon as image/png, 32 pixels, or the size its second word names
// ("180", "192", "512"); any other second word (or more words) answers "Status: 404 Not Found".
int SendIcon();
// The word "manifest": the web app manifest (application/manifest+json): the name, the
// icons of 192 and 512 pixels, display "standalone", starting at the remote screen.
int SendManifest();
