// Which language of the message table (html/messages.h) a request gets.
#pragma once

#include <string_view>

#include "html/messages.h"

// The language of the response to one request. `setting` is the `language` key of [tunlet]
// ("" when absent): when it is the tag of a language of the table ("ja", "en"; ASCII case
// ignored, nothing trimmed) that language holds. Otherwise the request's Accept-Language
// header decides (`acceptLanguage`, null when the request has none), as PreferredLanguage
// says. Pure: reads nothing but its arguments and allocates nothing.
Language ChooseLanguage(const char* setting, const char* acceptLanguage);

// The language an Accept-Language value prefers, by its weights (RFC 9110): each range is
// matched by Lookup (RFC 4647: cut subtags off its end until it equals a language's tag, so
// "ja-JP-x-private" reaches "ja"; ASCII case ignored), and the language reached with the
// highest weight wins, the default on a tie. A range of weight 0 excludes what it reaches
// unless another range reaches it with a weight. When no range reaches a language: English
// if the header names some other language or excludes the default, else the default.
// Elements that are not a language range with at most a weight "q=" of 0 to 1 with up to
// three decimals are left out, and so is "*", which names no language; a header without any
// other element counts as none. Linear in the header's length.
Language PreferredLanguage(std::string_view acceptLanguage);
