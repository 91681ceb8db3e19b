// The control page.
#pragma once

// Writes the whole control page into the response body and flushes the response (its language
// and head are the entry's). When memory runs short while the page is built, the error page
// goes out alone and the process ends with exit code 1, as when the body cannot grow. Returns 0.
int ShowPage();
