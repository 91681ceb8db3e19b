// The response object: collects the whole CGI response of one request in memory and writes it
// to standard output in one go, and holds the request's decoded form table.
//
// All texts are NUL-terminated byte strings in code page 932, taken and written without any
// conversion. Every "\n" this object writes reaches standard output as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "html/messages.h"

// The head lines that make a page fit a phone: the viewport line and one style block. Below
// 800 CSS pixels of width the table's rows stack, text is at least 16 pixels, every button and
// text field at least 44 pixels high and the fields as wide as the screen; from 800 on, the
// page is laid out as without them.
extern const char* const kPhoneHeadLines;

// The head lines that name tunlet's icons (the tab's, the phone's home screen's) and its web
// app manifest, all answered by the program (app/icons.h); the manifest is fetched with the
// page's credentials, so that it passes the same password.
extern const char* const kIconHeadLines;

// The line of a page's head that names the page's character set, since browsers that guess it
// read Japanese names (or a page of English texts with a few of them) as noise.
extern const char* const kCharsetHeadLine;

// The header line every response carries (without its line end), so that no page of another
// origin may embed one of ours: an <IMG> of the cover would tell that page what plays.
extern const char* const kResourcePolicyHeaderLine;

class CHtmlOut {
public:
    // Growth step of the body block; capacities are whole steps less one (24575, 49151, ...).
    // The interface defines both the step and the sizes.
    static constexpr int32_t kBodyStep = 24576;
    // At most this many name/value pairs are decoded from one request body.
    static constexpr int kMaxFormPairs = 32;
    // The largest request body that is read. The page's forms stay far below it (a full
    // selection of 31 long Japanese names, percent-encoded, fits); a larger one is refused
    // without being read whole, so no request can make the program hold much memory.
    static constexpr int kMaxBodyBytes = 32768;

    // Allocation seam for the body block and the form's buffers: tests replace it to make an
    // allocation fail. Same contract as realloc(3).
    using ReallocFunction = void* (*)(void* block, std::size_t size);
    static ReallocFunction s_realloc;

    CHtmlOut();
    virtual ~CHtmlOut();
    CHtmlOut(const CHtmlOut&) = delete;
    CHtmlOut& operator=(const CHtmlOut&) = delete;

    // Releases the body, empties the header block and the three texts, then stores each
    // argument that is not null. The form side is not touched. Returns 0.
    // The banner and the body attributes belong to the page frame's published interface,
    // though this program passes neither: they are kept for the callers that interface allows.
    int Setup(const char* programName, const char* banner, const char* bodyAttributes);

    // Appends `line` and "\n" to the header block. Returns 0.
    int AddHeader(const char* line);
    // Appends "Content-type: text/html\n" to the header block. Returns 0.
    int AddContentType();

    // The language of the response's texts (Setup makes it the default). In any other
    // language Flush and the error page add "Content-Language: TAG" and "Vary: Accept-Language"
    // to the header lines, and the page frame's <HTML> tag carries lang="TAG".
    void SetLanguage(Language language) { m_language = language; }
    Language GetLanguage() const { return m_language; }
    // The text of `message` in the response's language.
    const char* Text(Message message) const { return MessageText(message, m_language); }

    // Appends `text` (null appends nothing) to the body, growing the block one step at a time.
    // When the block cannot grow, writes the error page and ends the process with exit code 1
    // through the normal exit, so program-wide objects are destroyed and stdout is flushed.
    // Returns 0.
    int Write(const char* text);
    // As Write, for a text that is not NUL-terminated (a NUL inside it is written as is).
    int Write(const char* text, std::size_t length);
    int Write(const std::string& text) { return Write(text.data(), text.size()); }

    // Writes the header block, the language's lines, kResourcePolicyHeaderLine, the empty line
    // and the body to standard output. Returns 0.
    int Flush();

    // Writes a complete error page (with its own content-type line and
    // kResourcePolicyHeaderLine) straight to standard
    // output; `source` null names "CHtmlOut". Needs no heap memory of the object's. Returns 0.
    int PrintError(const char* source, const char* message);

    // The one answer to memory that cannot be had: the error page with the out-of-memory
    // message, then exit code 1 through the normal exit. Allocates nothing.
    [[noreturn]] void ExitOutOfMemory();

    // Page frame: the opening of an HTML page (with a Pragma no-cache line when `noCache` is
    // not 0, then kCharsetHeadLine, then `headLines` as given, when not null, just before the
    // head ends) and its closing, each appended to the body, their texts in the response's
    // language. The default language's page names no language unless `namesLanguage` (a page
    // of tunlet's own, not the control page kept as it has always been); every other
    // language's always does. Both return 0.
    int PrintHead(const char* title, int noCache, const char* headLines = nullptr,
                  bool namesLanguage = false);
    // The foot links the contact name to a mail address when `contactAddress` is not empty;
    // the interface defines the link, though the control page gives no address.
    int PrintFoot(const char* contactName, const char* contactAddress, const char* programName,
                  const char* version, const char* rightsHolder);

    // Form side. Reads the urlencoded request body once, at most CONTENT_LENGTH bytes of
    // standard input (fewer when the input ends early), with each CR LF taken as LF, decodes it
    // into the form table and disarms every server-side include opener in the values. Returns
    // -1 when CONTENT_LENGTH is not set, -2 when it is negative, -3 when the buffers cannot be
    // had (a length above kMaxBodyBytes counts so, and nothing is allocated or read for it),
    // otherwise the pair
    // count. On a negative result the table is left as it was (empty in the program).
    int ReadForm();
    // Whether CONTENT_LENGTH announces a body above kMaxBodyBytes (a length beyond the range
    // of int included). Reads nothing.
    static bool BodyTooLarge();
    // Reads and discards the announced body, at most kMaxBodyBytes of it, through a small
    // buffer, so that a web server still writing it is not cut off when the program ends
    // without having wanted it. Nothing without CONTENT_LENGTH, or with a negative one.
    static void DrainBody();
    // After a refusal whose answer is out (standard output closed): reads and drops the
    // announced body, at most kMaxDrainBytes of it and for at most kDrainSeconds, so that a web
    // server still writing it hands the refusal on rather than resetting the connection. At the
    // deadline the process ends (exit code 0); past the byte bound it is left unread, and such a
    // client may see the reset. Nothing without CONTENT_LENGTH, or with a negative one.
    static void DrainRefusedBody();
    static constexpr int kMaxDrainBytes = 64 * 1024 * 1024;
    static constexpr int kDrainSeconds = 10;
    // Decodes `body` into `decodeBuffer` (at least strlen(body) + 1 bytes), fills the form
    // table and numbers runs of equal names. Returns the pair count (at most 32), which is
    // also the table's count. The names and values point into `decodeBuffer` or, for a
    // numbered name, into text of this object's; the caller keeps `decodeBuffer` alive.
    int ParseForm(const char* body, char* decodeBuffer);
    // The value of one hexadecimal digit; any other byte gives 0.
    static int HexDigit(int c);
    // The byte that a "%" escape stands for, read leniently from `p`, which points just after
    // the "%" and is moved past the two bytes taken (fewer where the text ends): a byte that is
    // no hexadecimal digit counts as 0, and so does a digit the text ends before.
    static char DecodeEscape(const char*& p);
    // Turns every "<!--#" in `text` into "<!-- ". Returns 1 when one was turned, else 0.
    static int DisarmSsi(char* text);
    // The value of the first pair whose name equals `name` byte for byte, or null.
    const char* GetFormValue(const char* name) const;

    // Observers for tests and benchmarks.
    int32_t BodyLength() const { return m_bodyLength; }
    int32_t BodyCapacity() const { return m_bodyCapacity; }
    const char* Body() const { return m_body ? m_body.get() : ""; }
    const std::string& HeaderBlock() const { return m_header; }
    int FormPairCount() const { return m_formCount; }
    const char* FormName(int i) const { return m_formName[i]; }
    const char* FormValue(int i) const { return m_formValue[i]; }

private:
    struct FreeDeleter {
        void operator()(char* p) const;
    };

    std::string m_programName;
    // Both empty in this program (its Setup gives neither); see Setup.
    std::string m_bodyAttributes;
    std::string m_banner;
    int32_t m_bodyLength = 0;
    int32_t m_bodyCapacity = -1;
    std::unique_ptr<char, FreeDeleter> m_body;
    std::string m_header;
    Language m_language = kDefaultLanguage;

    // Form table: values (and names that were not renumbered) point into m_decode; a
    // renumbered name points into its own text in m_numberedName.
    std::unique_ptr<char, FreeDeleter> m_decode;
    const char* m_formName[kMaxFormPairs] = {};
    const char* m_formValue[kMaxFormPairs] = {};
    std::string m_numberedName[kMaxFormPairs];
    int m_formCount = 0;
};
