// The search page, tunlet.exe?find=&Q=WORDS: the files and folders under the searched folder
// (app/library_search.h) whose path holds every word, each to be played or its folder opened.
#pragma once

#include <cstddef>
#include <string>

// Whether the request is the search form's: a query whose first field is "find" (the form is
// a GET, which carries the word in a hidden field of its own, since a browser drops the query
// of a GET form's action).
bool IsSearchQuery(const char* query);

// Appends the control page's search row: a table row with a GET form of the hidden field
// "find" and the text field "Q", captioned and buttoned "検索" as the page's other fields are;
// with `named` (a page in a language of tunlet's own) the field carries its caption as its
// accessible name, as the page's other fields then do.
void AppendSearchRow(std::string& page, bool named);
// Appends the search form as the remote screen and the search page show it: a search field
// named by its button's text, holding `value` (code page 932, HTML-escaped here).
void AppendSearchForm(std::string& page, const std::string& value);

// Writes the whole search page and flushes the response: the field (holding what was
// searched), then either nothing more (no words), or the count, what bounds the walk met, the
// number of folders that could not be read, and the results, each with its folder and name, a
// "再生" button for a file (posting FOUND and the file's path under the searched folder to the
// play command) and a "フォルダ" button that opens its folder (the result itself for a folder)
// on the control page. A query longer than kMaxSearchQueryBytes is taken as no words. The
// response's language and head are the entry's. Returns 0.
int ShowFindPage();

// The longest query string a search reads.
constexpr std::size_t kMaxSearchQueryBytes = 65536;
